#!/usr/bin/env bash
# The player drives the sample race's two laps with a scripted input: through
# the track's three checkpoints in order on each lap, and the race ends
# finished (race-over reason 0) with exit code 0; run twice with the same
# frame period and seed it goes the same way frame for frame, lap times and
# all. The script keeps off the walls and round the rivals, who stand on the
# grid.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

# The keys, in game milliseconds from the start (race frame 0 is at 2181 ms
# with 40 ms frames); the race ends near frame 2410.
cat > "$tmp/laps.txt" <<'KEYS'
# Throttle from just before the start; round the rival ahead on the wall side.
8000   key down Up
9400   key down Left
10000  key up Left
10000  key down Right
10300  key up Right
# Straight on down the start straight.
12821  key down Right
13221  key up Right
# The far end: brake, turn right, on up the end with the ford.
18941  key up Up
18941  key down Down
19981  key up Down
21181  key down Right
23741  key up Right
23741  key down Up
# The far corner: brake, turn right, back along the far straight.
30861  key up Up
30861  key down Down
31701  key up Down
32981  key down Right
35501  key up Right
35501  key down Up
# The near corner: brake, turn right, down the near end.
45781  key up Up
45781  key down Down
47141  key up Down
48941  key down Right
51181  key up Right
51181  key down Up
# Onto the start straight inside the rivals on the grid, then straighten.
57261  key up Up
57261  key down Down
57821  key up Down
61381  key down Right
64341  key up Right
64341  key down Up
65421  key down Right
65821  key up Right
# Second lap: the far end as before.
75941  key up Up
75941  key down Down
77341  key up Down
78061  key down Right
80421  key up Right
80421  key down Up
# The far corner, then the far straight's checkpoint ends the race.
86341  key up Up
86341  key down Down
86981  key up Down
88621  key down Right
90981  key up Right
90981  key down Up
# Let go of the throttle once the race is over.
110000 key up Up
KEYS

# run NAME: the race to frame 2500, its trace in $tmp/NAME.trace.
run() {
  env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_FRAMES=2500 \
    ROADMANGLER_INPUT_SCRIPT="$tmp/laps.txt" ROADMANGLER_TRACE="$tmp/$1.trace" timeout 400 "$prog" > "$tmp/$1.out" 2>&1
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

run second
if ! cmp -s "$tmp/first.trace" "$tmp/second.trace"; then
  echo "two runs of the same script went differently:"
  diff "$tmp/first.trace" "$tmp/second.trace" | head -n 5
  exit 1
fi
