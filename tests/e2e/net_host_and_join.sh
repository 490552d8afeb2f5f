#!/usr/bin/env bash
# Two programs on one machine play a network game started from the command
# line: one hosts ("-host"), the other joins the first game it finds
# ("-join"); both get the two-player list and race on the sample track, each
# driving its car down the start straight, and each sees the other's car
# move in the car states it receives. The host takes the joiner's states into
# its simulation. Once both have seen the other car move (or time is up),
# both are told to quit, as closing the window does, and must end well.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
network_pair "$prog" 0
# The accelerator held from 8 s on, let go for 600 ms every 2 s; the race's
# countdown holds the cars for its first seconds. The start-up waits until no
# key is held, reading the keys at most every half second, so a shorter
# let-go could be missed every time and hold a slow start-up for minutes;
# the pictures' waits are skipped so that start-up is over well before 8 s.
for t in $(seq 8000 2000 400000); do printf '%d key down Up\n%d key up Up\n' "$t" $((t + 1400)); done > "$tmp/drive.txt"

# The frame bound only caps a run that is never told to quit.
export ROADMANGLER_LOG=1 ROADMANGLER_FRAMES=200000 ROADMANGLER_INPUT_SCRIPT="$tmp/drive.txt" ROADMANGLER_NO_WAITS=1
limit=300
(cd "$tmp/host" && exec timeout --foreground -k 30 $((limit + 60)) ./roadmangler2 -host > out 2>&1) &
host=$!
sleep 0.5
(cd "$tmp/join" && exec timeout --foreground -k 30 $((limit + 60)) ./roadmangler2 -join > out 2>&1) &
join=$!

start=$SECONDS
while [ $((SECONDS - start)) -lt "$limit" ]; do
  kill -0 "$host" 2> /dev/null && kill -0 "$join" 2> /dev/null || break
  far_enough "$(moved "$tmp/host/out" 1)" && far_enough "$(moved "$tmp/join/out" 0)" && break
  sleep 1
done
quit_pair
grep -q 'Network: hosting, 2 players' "$tmp/host/out" || { echo "the host had no second player"; fail=1; }
grep -q 'Network: joined, 2 players, we are player 1' "$tmp/join/out" || { echo "the joiner did not join"; fail=1; }
d=$(moved "$tmp/host/out" 1)
far_enough "$d" || { echo "the host never saw the joiner's car move (it got $d from its first place)"; fail=1; }
d=$(moved "$tmp/join/out" 0)
far_enough "$d" || { echo "the joiner never saw the host's car move (it got $d from its first place)"; fail=1; }
# The host steps the joiner's car by the states it receives, each at the
# physics step it is stamped with.
taken=$(grep -c "^Network: state of player 1's car taken at" "$tmp/host/out")
received=$(grep -c '^Network: car of player 1 at' "$tmp/host/out")
if [ "$taken" -lt $((received / 4 + 1)) ]; then
  echo "the host took $taken of the $received states it received of the joiner's car"
  fail=1
fi
exit $fail
