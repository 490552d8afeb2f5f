#!/usr/bin/env bash
# The player's car, driven by script off the grid with the accelerator held
# and steered right for 2 s, hits the sign standing in the start straight's
# inner lane: the sign goes, a flash of explosion frames shows above it, its
# three chunks fly as objects and come to rest on the road, and the player is
# paid the sign's 500 credits.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

# The accelerator is let go for 100 ms every 2 s (see crashes_into_cone.sh).
{
  printf '8000 key down Right\n'
  for t in $(seq 8000 2000 26000); do printf '%d key down Up\n%d key up Up\n' $t $((t + 1900)); done
} | sort -n -s -k1,1 > "$tmp/drive.txt"
sed -i 's/^9900 key up Up$/9900 key up Up\n10000 key up Right/' "$tmp/drive.txt"
run() {  # run NAME FRAMES
  env ROADMANGLER_FRAMES="$2" ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_LOG=1 \
    ROADMANGLER_TRACE="$tmp/$1.trace" ROADMANGLER_INPUT_SCRIPT="$tmp/drive.txt" \
    ROADMANGLER_SCREENSHOT="$tmp/$1.bmp" timeout -k 30 500 "$prog" > "$tmp/$1.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$1.out"; exit 1; fi
}

run whole 650
fail=0
smash=$(sed -n 's/^Smashed &SIGN|00.ACT at .*, \([0-9]*\) ms$/\1/p' "$tmp/whole.out" | head -n 1)
if [ -z "$smash" ]; then echo "the sign was never smashed:"; grep -v '^key' "$tmp/whole.out" | tail -n 5; exit 1; fi
# The frame of the smash, and the credits before and after it (trace fields:
# $2 frame, $4 game time, $20 credits).
read -r frame before after < <(awk -v t="$smash" '!f && $4 >= t { f = $2; b = c } { c = $20 } f && $2 == f + 1 { a = $20 }
                                    END { print f + 0, b + 0, a + 0 }' "$tmp/whole.trace")
if [ $((after - before)) -lt 500 ]; then echo "the smash paid $((after - before)) credits, not 500"; fail=1; fi
# Three chunks become objects; each comes to rest on the road (its height at
# the ground, within the outer walls and outside the 36 x 20 infield); the
# car may carry one along.
made=$(grep -c '^Non-car &10!.* is physical' "$tmp/whole.out")
if [ "$made" -ne 3 ]; then echo "$made chunks became objects, not 3"; fail=1; fi
rests=$(sed -n 's/^Non-car &10!\([0-9]*\).ACT rests at \([-0-9.]*\) \([-0-9.]*\) \([-0-9.]*\)$/\1 \2 \3 \4/p' "$tmp/whole.out" |
  awk '{ last[$1] = $0 } END { for (k in last) print last[k] }')
if [ "$(printf '%s\n' "$rests" | grep -c .)" -ne 3 ]; then echo "not every chunk came to rest: $rests"; fail=1; fi
while read -r n x y z; do
  [ -z "$n" ] && continue
  if ! awk -v x="$x" -v y="$y" -v z="$z" 'function abs(v) { return v < 0 ? -v : v }
       BEGIN { exit !(y > -0.1 && y < 0.1 && abs(x) < 22 && abs(z) < 14 && (abs(x) > 18 || abs(z) > 10)) }'; then
    echo "chunk $n rests off the road at $x $y $z"; fail=1
  fi
done <<< "$rests"
# The sign is gone: the crossing's smash is the only one.
if [ "$(grep -c '^Smashed &SIGN' "$tmp/whole.out")" -ne 1 ]; then echo "the sign was smashed more than once"; fail=1; fi

# The flash: a race ending 4 frames after the smash shows the explosion's
# frames (pale yellow to orange, 255 240 128 and 255 192 64) in the middle
# of the screen, above the car.
run flash $((frame + 4))
flash=$(od -An -v -tu1 -w1920 -j$((54 + 200 * 1920)) -N$((200 * 1920)) "$tmp/flash.bmp" |
  awk '{ for (x = 160; x < 480; ++x) { b = $(3 * x + 1); g = $(3 * x + 2); r = $(3 * x + 3)
                                       if (r >= 240 && g >= 180 && g <= 250 && b >= 50 && b <= 150) n++ } }
       END { print n + 0 }')
if [ "$flash" -lt 2000 ]; then echo "no flash on the screen after the smash ($flash pixels of its colours)"; fail=1; fi
exit $fail
