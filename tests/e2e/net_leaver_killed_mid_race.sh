#!/usr/bin/env bash
# Two programs play a network game started from the command line; the
# joiner drives away from the host's car, which stays on its grid place (the
# two cars share a lane, and a host driving on could ram the joiner's car
# into the wall ahead and win the game before the joiner fell silent).
# Once the host has seen the joiner's car move, the joiner's program
# is killed, as a machine that drops off the network falls silent. The host
# races on: after 20 s of silence it drops the joiner and takes its car out of
# the race and of the physics world, then races on without it and ends well.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
. "$(dirname "$0")/support/net_through_screens.sh"
network_pair "$prog"
# The joiner's accelerator held from 8 s on, let go for 600 ms every 2 s
# (the loading picture waits until no key is held); the pictures' waits are
# skipped. The host presses no key.
hold Up 8000 400000 > "$tmp/drive.txt"
: > "$tmp/still.txt"

export ROADMANGLER_LOG=1 ROADMANGLER_FRAMES=200000 ROADMANGLER_NO_WAITS=1
limit=300
# --foreground: the quit at the end reaches the host once (see
# support/net_through_screens.sh).
(cd "$tmp/host" && ROADMANGLER_INPUT_SCRIPT="$tmp/still.txt" ROADMANGLER_TRACE="$tmp/host/trace" exec timeout --foreground -k 30 $((limit + 60)) ./roadmangler2 -host > out 2>&1) &
host=$!
sleep 0.5
# The joiner's own process, to kill (not a time-out's); it never outlives the test.
(cd "$tmp/join" && ROADMANGLER_INPUT_SCRIPT="$tmp/drive.txt" exec ./roadmangler2 -join > out 2>&1) &
join=$!
trap 'kill -KILL "$join" 2> /dev/null; rm -rf "$tmp"' EXIT

start=$SECONDS
until far_enough "$(moved_in_trace "$tmp/host/trace" 1)"; do
  [ $((SECONDS - start)) -lt "$limit" ] && kill -0 "$host" 2> /dev/null && kill -0 "$join" 2> /dev/null || break
  sleep 1
done
kill -KILL "$join" 2> /dev/null
wait "$join" 2> /dev/null
killed_at=$(wc -l < "$tmp/host/trace")
# The host drops the joiner after its silence limit (20 s), then races on.
until grep -q '^Network: .* left the game, 1 players$' "$tmp/host/out"; do
  [ $((SECONDS - start)) -lt "$limit" ] && kill -0 "$host" 2> /dev/null || break
  sleep 1
done
# Left alone, the host wins: its race ends and the program with it. It is
# told to quit only when it has not ended by the limit.
while kill -0 "$host" 2> /dev/null && [ $((SECONDS - start)) -lt "$limit" ]; do sleep 1; done
kill -TERM "$host" 2> /dev/null
wait "$host"
rc=$?
fail=0
[ "$rc" -eq 0 ] || { echo "the host exited $rc:"; grep -v '^Network: \(car\|state\) of' "$tmp/host/out" | tail -20; fail=1; }
[ "$killed_at" -gt 0 ] || { echo "the host never raced"; fail=1; }
grep -q '^Network: .* left the game, 1 players$' "$tmp/host/out" ||
  { echo "the host never dropped the silent joiner"; grep -v '^Network: \(car\|state\) of' "$tmp/host/out" | tail -20; fail=1; }
# Racing on: the frames after the last one with the joiner's car. Read from
# the whole trace once the host has ended, not from where the trace had got
# to when the drop was seen (a host that wins at once has written them all).
total=$(wc -l < "$tmp/host/trace")
last_with=$(grep -n ' net 1 ' "$tmp/host/trace" | tail -n 1 | cut -d: -f1)
after=$((total - ${last_with:-$total}))
echo "the host raced $after frames after dropping the joiner"
[ "$after" -gt 10 ] || { echo "the host did not race on after dropping the joiner ($after frames)"; fail=1; }
# The joiner's car was in the host's race, and is gone from it at the end.
grep -q ' net 1 ' "$tmp/host/trace" || { echo "the host never had the joiner's car in its race"; fail=1; }
if tail -n 10 "$tmp/host/trace" | grep -q ' net 1 '; then
  echo "the host still has the joiner's car after dropping it"; fail=1
fi
exit $fail
