#!/usr/bin/env bash
# A hosting game with one joined player takes a flood of malformed and random
# datagrams from a third process: neither game crashes, the host's players,
# statuses and car choices are as they were, and the joiner is still in the
# game (and the host still hears it) when the flood ends.
#   flood.sh NET_GAME NET_FLOOD [COUNT]
set -u
. "$(dirname "$0")/../support/test_ports.sh"
game="$1"
flood="$2"
count="${3:-1000000}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$out" || exit 1
# A port range that no other test uses meanwhile.
take_port_range || exit 1
base=$port_base
timeout -k 10 500 "$game" host "$base" 8 "$out/stop" 400000 > host.out 2>&1 &
host=$!
sleep 0.2  # the host binds the first port of the range
timeout -k 10 500 "$game" join "$base" 8 "$out/stop" 400000 > join.out 2>&1 &
join=$!
for _ in $(seq 100); do grep -q "joined state" host.out && break; sleep 0.1; done
grep -q "joined state" host.out || { cat host.out join.out; echo "the joiner did not join"; kill "$host" "$join"; exit 1; }
# Impersonate both players too: their ids are in their first lines.
ids=$(sed -n 's/^\(host\|join\) \([0-9a-f]*\):.*/\2/p' host.out join.out)
start=$SECONDS
timeout -k 10 400 "$flood" "$base" "$count" 7 $ids || { echo "the flood did not run"; kill "$host" "$join"; exit 1; }
echo "flood of $count datagrams: $((SECONDS - start)) s"
sleep 1.5  # the host works through what is still queued; the joiner's status arrives
touch "$out/stop"
wait "$join"
join_status=$?
wait "$host"
host_status=$?
cat host.out join.out
[ "$host_status" -eq 0 ] || { echo "host failed ($host_status)"; exit 1; }
[ "$join_status" -eq 0 ] || { echo "joiner failed ($join_status)"; exit 1; }
before=$(sed -n 's/^host: joined state //p' host.out)
after=$(sed -n 's/^host: state //p' host.out)
[ -n "$before" ] && [ "$before" = "$after" ] || { echo "the host's state changed: '$before' -> '$after'"; exit 1; }
heard=$(sed -n 's/^host: joiner last heard \([0-9]*\) ms ago.*/\1/p' host.out)
[ -n "$heard" ] && [ "$heard" -lt 3000 ] || { echo "the host no longer hears the joiner ($heard ms)"; exit 1; }
echo "flood: ok"
