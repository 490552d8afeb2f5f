#!/usr/bin/env bash
# The player drives the sample race's two laps with a scripted input: through
# the track's three checkpoints in order on each lap, each lap a whole round
# of the circuit from the grid (the second lap begins, and the race ends, on
# the start straight behind the grid), and the race ends finished (race-over
# reason 0) with exit code 0; run twice with the same frame period and seed it
# goes the same way frame for frame, lap times and all. The script keeps off
# the walls and round the rivals, who stand on the grid.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

laps="$(dirname "$0")/support/two_laps.keys"

# run NAME: the race to frame 3100, its trace in $tmp/NAME.trace.
run() {
  env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_FRAMES=3100 ROADMANGLER_OPPONENTS_STOPPED=1 \
    ROADMANGLER_INPUT_SCRIPT="$laps" ROADMANGLER_TRACE="$tmp/$1.trace" timeout -k 30 400 "$prog" > "$tmp/$1.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$1.out"; exit 1; fi
}

run first
# Each change of lap and next checkpoint, in order, and how the race ended.
progress=$(awk '{ s = $16 " " $18 " " $14 } s != last { print s; last = s }' "$tmp/first.trace" | tr '\n' ',')
expected="1/2 1/3 -1,1/2 2/3 -1,1/2 3/3 -1,2/2 1/3 -1,2/2 2/3 -1,2/2 3/3 -1,2/2 3/3 0,"
if [ "$progress" != "$expected" ]; then
  echo "the race went (lap, next checkpoint, race-over reason): $progress"
  echo "expected: $expected"
  exit 1
fi
# Where the player's car ($26, $28) is as the second lap begins and as the race
# ends: on the start straight (z -14 to -10) between the near end (x -18) and
# the grid's last slot (x -12.4).
ends=$(awk '$16 != lap || $14 != reason { if (NR > 1) print $26, $28; lap = $16; reason = $14 }' "$tmp/first.trace" |
  awk '{ printf "%s", ($1 > -18 && $1 < -12.4 && $2 > -14 && $2 < -10) ? "start-straight," : "elsewhere " $1 " " $2 "," }')
if [ "$ends" != "start-straight,start-straight," ]; then
  echo "the laps did not end on the start straight behind the grid: $ends"
  exit 1
fi

run second
if ! cmp -s "$tmp/first.trace" "$tmp/second.trace"; then
  echo "two runs of the same script went differently:"
  diff "$tmp/first.trace" "$tmp/second.trace" | head -n 5
  exit 1
fi
