#!/usr/bin/env bash
# Two games on one machine: a host and a joiner over loopback find each other
# and trade a message each way.
#   two_peers.sh NET_PEER
set -u
. "$(dirname "$0")/../support/test_ports.sh"
peer="$1"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$out" || exit 1
# A port range that no other test uses meanwhile.
take_port_range || exit 1
base=$port_base
timeout -k 10 40 "$peer" host "$base" 8 15000 > host.out 2>&1 &
host=$!
sleep 0.2  # the host binds first, so the first request finds it
timeout -k 10 40 "$peer" join "$base" 8 15000 > join.out 2>&1
join_status=$?
wait "$host"
host_status=$?
cat host.out join.out
[ "$join_status" -eq 0 ] || { echo "joiner failed ($join_status)"; exit 1; }
[ "$host_status" -eq 0 ] || { echo "host failed ($host_status)"; exit 1; }
grep -q "found game" join.out && grep -q "ping from" host.out && grep -q "pong from" join.out || exit 1
# Two games on one machine have two player ids.
host_id=$(sed -n 's/^host \([0-9a-f]*\):.*/\1/p' host.out)
join_id=$(sed -n 's/^join \([0-9a-f]*\):.*/\1/p' join.out)
[ -n "$host_id" ] && [ -n "$join_id" ] && [ "$host_id" != "$join_id" ] || { echo "ids not distinct"; exit 1; }
grep -q "found game $host_id" join.out || { echo "the game id is not the host's id"; exit 1; }
echo "two peers: ok"
