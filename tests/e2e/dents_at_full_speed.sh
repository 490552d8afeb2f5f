#!/usr/bin/env bash
# The player's car driven flat out down the start straight into the wall at
# its end (about 100 km/h) is dented where it struck: the front of its shell
# moves in by more than 10 cm, no vertex past its crush limits, and its damage
# units take the blow: the engine's damage indicator on the head-up display
# turns from green to the next level's colour. The rivals stay on the grid
# (they would come back for the player): the car glances off the one ahead
# and runs down the straight's infield side to the far end's wall. The copy
# has no van: it climbs the far end from the foot of it, across that line.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
no_traffic "$tmp/DATA"

printf '8800 key down Up\n9400 key down Right\n9800 key up Right\n10100 key down Left\n10460 key up Left\n24000 key up Up\n' \
  > "$tmp/crash.txt"
run() {  # run NAME FRAMES
  env ROADMANGLER_FRAMES="$2" ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 \
    ROADMANGLER_CRUSH_DUMP=1 ROADMANGLER_INPUT_SCRIPT="$tmp/crash.txt" ROADMANGLER_TRACE="$tmp/$1.trace" \
    ROADMANGLER_SCREENSHOT="$tmp/$1.bmp" timeout -k 30 300 "$prog" > "$tmp/$1.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$1.out"; exit 1; fi
}
run before 200
run crash 600
grep "^crush part=EAGLE3.ACT " "$tmp/crash.out"

fail=0
# The trace's $4 is the game time, $26 the car's x, $32 its damage: the fastest
# 40 ms before the wall (x = 22), and the damage before and after.
awk '
  NR > 1 && $26 - px > fastest { fastest = $26 - px }
  $26 < 21 { before = $32 }
  { px = $26; after = $32; x = $26 }
  END {
    bad = 0
    speed = fastest / 0.04 * 6.9 * 3.6
    printf "struck the wall at %.0f km/h; damage %d before, %d after\n", speed, before, after
    if (x < 21.5) { printf "the car never reached the wall: x = %.2f\n", x; bad = 1 }
    if (speed < 80) { print "not at full speed"; bad = 1 }
    if (before != 0 || after < 20) { print "the damage units did not take the blow"; bad = 1 }
    exit bad
  }' "$tmp/crash.trace" || fail=1
# The shell's report: moved vertices, those in its front half, the largest move (units of 6.9 m).
read -r moved front largest past < <(sed -n 's/^crush part=EAGLE3.ACT level=0 .* moved=\([0-9]*\) front=\([0-9]*\) largest=\([0-9.e-]*\) past_limit=\([0-9]*\)$/\1 \2 \3 \4/p' "$tmp/crash.out")
if [ -z "${moved:-}" ]; then echo "no crush report for the shell"; exit 1; fi
if ! awk -v l="$largest" 'BEGIN { exit !(l * 6.9 > 0.1) }'; then echo "no visible dent: the largest move is $largest units"; fail=1; fi
if [ $((2 * front)) -le "$moved" ]; then echo "the dent is not at the front: $front of $moved moved vertices"; fail=1; fi
if [ "$past" -ne 0 ]; then echo "$past vertices stand past their crush limits"; fail=1; fi
# The engine's indicator: 8 x 8 pixels at 28, 50 in the armour area, the grey
# panel at the top right of the screen. Level 0 is green in both its flash
# states (red at most 32), every higher level has red in it.
green() { count_pixels "$tmp/$1.bmp" 422 8 604 612 'g >= 80 && r < 60'; }
reddened() { count_pixels "$tmp/$1.bmp" 422 8 604 612 'r >= 60'; }
echo "engine indicator: $(green before) green pixels before, $(reddened crash) reddened after"
if [ "$(green before)" -lt 48 ]; then echo "the engine's indicator is not green before the crash"; fail=1; fi
if [ "$(reddened crash)" -lt 48 ]; then echo "the engine's indicator did not change with the crash"; fail=1; fi
exit $fail
