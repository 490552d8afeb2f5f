#!/usr/bin/env bash
# Two programs on one machine play a network game started from the command
# line: one hosts ("-host"), the other joins the first game it finds
# ("-join"); both get the two-player list and race on the sample track, each
# driving its car down the start straight, and each sees the other's car
# move in the car states it receives. The host takes the joiner's states into
# its simulation. Once both have seen the other car move (or time is up),
# both are told to quit, as closing the window does, and must end well.
# The joiner's options file names another game type than the host's: the
# game it joins is the host's type, as each logs.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
network_pair "$prog"
pulsed_drive "$tmp/drive.txt"
printf 'NETGAMETYPE 3\n' > "$tmp/join/DATA/OPTIONS.TXT"

# The frame bound only caps a run that is never told to quit.
export ROADMANGLER_LOG=1 ROADMANGLER_FRAMES=200000 ROADMANGLER_INPUT_SCRIPT="$tmp/drive.txt" ROADMANGLER_NO_WAITS=1
limit=300
(cd "$tmp/host" && exec timeout --foreground -k 30 $((limit + 60)) ./roadmangler2 -host > out 2>&1) &
host=$!
sleep 0.5
(cd "$tmp/join" && exec timeout --foreground -k 30 $((limit + 60)) ./roadmangler2 -join > out 2>&1) &
join=$!

race_pair "$limit"
# The host steps the joiner's car by the states it receives, each at the
# physics step it is stamped with.
taken=$(grep -c "^Network: state of player 1's car taken at" "$tmp/host/out")
received=$(grep -c '^Network: car of player 1 at' "$tmp/host/out")
if [ "$taken" -lt $((received / 4 + 1)) ]; then
  echo "the host took $taken of the $received states it received of the joiner's car"
  fail=1
fi
host_type=$(sed -n 's/^Network: hosting, .*, game type //p' "$tmp/host/out")
join_type=$(sed -n 's/^Network: joined, .*, game type //p' "$tmp/join/out")
if [ -z "$host_type" ] || [ "$host_type" = 3 ] || [ "$join_type" != "$host_type" ]; then
  echo "the joiner played game type ${join_type:-none}, the host ${host_type:-none}"
  fail=1
fi
exit $fail
