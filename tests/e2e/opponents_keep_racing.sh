#!/usr/bin/env bash
# The player parks on the outer side of the start straight and the three
# opponents keep racing until the race runs out of time (race-over reason 4,
# exit code 0): between racing and coming to look for the player they each
# drive more than a lap's length of road, pass the far end (checkpoint 2) on
# the way round, never leave the road and are neither wasted nor out of the
# race at the end.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
# Opponents that spot the parked car may come to shove it; its own copy is
# five times as tough, so that they cannot end the race early by wasting it.
set_damage_multiplier "$tmp/DATA/CARS/EAGLE3/EAGLE3.TXT" 0.2

env -u ROADMANGLER_FRAMES ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 \
  ROADMANGLER_INPUT_SCRIPT="$(dirname "$0")/support/parked.keys" ROADMANGLER_TRACE="$tmp/race.trace" \
  timeout -k 30 500 "$prog" > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/out"; exit 1; fi
last=$(tail -n 1 "$tmp/race.trace")
case "$last" in
  *" left 0 "*" reason 4 "*) ;;
  *) echo "the race did not run out of time; its last frame: ${last:0:200}"; exit 1 ;;
esac

# The trace's fields: $2 frame; from $33 on, 19 fields an opponent: "opponent
# i x y z physics p cheating c objective o grudge g status s pursuit p
# section c".
awk '
  function on_road(x, z) {
    if (x < 0) x = -x
    if (z < 0) z = -z
    return x <= 22 && z <= 14 && !(x < 18 && z < 10)
  }
  {
    for (f = 33; f + 18 <= NF && $f == "opponent"; f += 19) {
      i = $(f + 1); x = $(f + 2); y = $(f + 3); z = $(f + 4); s = $(f + 14)
      if ($(f + 6) == 1 && (!on_road(x, z) || y < -0.5 || y > 1)) {
        printf "opponent %d left the road at frame %d: %.2f %.2f %.2f\n", i, $2, x, y, z; bad = 1
      }
      if (s == 8 && !(i in wasted)) { printf "opponent %d was wasted at frame %d\n", i, $2; wasted[i] = 1; bad = 1 }
      if (i in px) {
        driven[i] += sqrt((x - px[i]) ^ 2 + (z - pz[i]) ^ 2)
        if (pz[i] < 0 && z >= 0 && x > 18 && x < 22) far_end[i] = 1
      }
      px[i] = x; pz[i] = z; seen[i] = $2
    }
    frame = $2
  }
  END {
    n = 0
    for (i in seen) {
      ++n
      if (seen[i] != frame) { printf "opponent %d left the race at frame %d\n", i, seen[i]; bad = 1 }
      if (driven[i] < 120) { printf "opponent %d drove only %.1f\n", i, driven[i]; bad = 1 }
      if (!(i in far_end)) { printf "opponent %d never passed the far end\n", i; bad = 1 }
    }
    if (n != 3) { printf "the trace shows %d opponents, not 3\n", n; bad = 1 }
    exit bad
  }' "$tmp/race.trace"
