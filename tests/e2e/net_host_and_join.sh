#!/usr/bin/env bash
# Two programs on one machine play a network game started from the command
# line: one hosts ("-host"), the other joins the first game it finds
# ("-join"); both get the two-player list and run their race to its bounded end.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
copy_installation "$prog"
mkdir "$tmp/host"
mv "$tmp"/roadmangler2 "$tmp"/*.so "$tmp/Zandrix.ini" "$tmp/DATA" "$tmp/host/"
cp -r "$tmp/host" "$tmp/join"
# A socket number (and so a port range) of this run's own.
socket=$(printf '%X' $((0x6000 + ($$ % 1000) * 8)))
for who in host join; do printf '[Network]\nIPXSocket=%s\n' "$socket" > "$tmp/$who/NETWORK.INI"; done

export ROADMANGLER_LOG=1 ROADMANGLER_FRAMES=60
(cd "$tmp/host" && timeout 90 ./roadmangler2 -host > out 2>&1; echo "exit $?" >> out) &
host=$!
sleep 0.5
(cd "$tmp/join" && timeout 90 ./roadmangler2 -join > out 2>&1; echo "exit $?" >> out)
wait "$host"
fail=0
for who in host join; do
  grep -q '^exit 0$' "$tmp/$who/out" || { echo "$who did not end well:"; tail -20 "$tmp/$who/out"; fail=1; }
done
grep -q 'Network: hosting, 2 players' "$tmp/host/out" || { echo "the host had no second player"; fail=1; }
grep -q 'Network: joined, 2 players, we are player 1' "$tmp/join/out" || { echo "the joiner did not join"; fail=1; }
exit $fail
