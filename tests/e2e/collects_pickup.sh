#!/usr/bin/env bash
# The player's car, driven by script down the start straight on the wall
# side of the rivals, runs through the pickup standing there: its power-up
# (1, ten seconds of invulnerability) starts, its icon shows at the top of the
# head-up list, and it ends ten seconds later, the icon gone.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

# Game milliseconds (race frame 0 is at about 2181 ms with 40 ms frames):
# throttle, round the rival ahead on the wall side, straighten, and let go
# before the end (the race's end waits for no key held).
cat > "$tmp/keys.txt" <<'KEYS'
8000   key down Up
9400   key down Left
10000  key up Left
10000  key down Right
10300  key up Right
12821  key down Right
13221  key up Right
14000  key up Up
KEYS

# run NAME FRAMES: the race to FRAMES frames; log, trace and last frame in $tmp.
run() {
  env ROADMANGLER_FRAMES=$2 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_LOG=1 \
    ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_TRACE="$tmp/$1.trace" ROADMANGLER_SCREENSHOT="$tmp/$1.bmp" \
    timeout -k 30 200 "$prog" > "$tmp/$1.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$1.out"; exit 1; fi
}

# icon_pixels BMP: pixels of the icon's red (192, 32, 32 drawn; the walls are
# 176, 48, 48) where the head-up list's first icon goes (8, 144, 16 x 16),
# every second one each way. One read of the screen's rows 144 to 158 (stored
# bottom up, from row 479 - 158 = 321), blue, green, red a pixel.
icon_pixels() {
  od -An -v -tu1 -w1920 -j$((54 + 321 * 1920)) -N$((15 * 1920)) "$1" |
    awk '{ y = 159 - NR; if (y % 2) next
           for (x = 8; x <= 22; x += 2) if ($(3 * x + 3) >= 180 && $(3 * x + 2) <= 40 && $(3 * x + 1) <= 40) n++ }
         END { print n + 0 }'
}

run whole 600
start=$(sed -n 's/^Power-up 1 (Invulnerability) starts at \([0-9]*\) ms$/\1/p' "$tmp/whole.out")
end=$(sed -n 's/^Power-up 1 (Invulnerability) ends at \([0-9]*\) ms$/\1/p' "$tmp/whole.out")
if [ -z "$start" ]; then echo "the pickup's power-up never started:"; tail -n 5 "$tmp/whole.out"; exit 1; fi
if [ -z "$end" ]; then echo "the power-up started at $start ms and never ended"; exit 1; fi
# It ends at the first frame at or after its ten seconds.
if [ $((end - start)) -lt 10000 ] || [ $((end - start)) -ge 10040 ]; then
  echo "the power-up ran from $start to $end ms, not ten seconds"; exit 1
fi
fail=0
n=$(icon_pixels "$tmp/whole.bmp")
if [ "$n" -gt 4 ]; then echo "the icon still shows after the power-up ended ($n of 64 pixels)"; fail=1; fi

# The same run again, stopped 0.8 s after the pickup (the icon fades in over 0.4 s).
frame=$(awk -v t="$start" '$4 >= t { print $2; exit }' "$tmp/whole.trace")
run icon $((frame + 20))
n=$(icon_pixels "$tmp/icon.bmp")
if [ "$n" -lt 40 ]; then echo "the power-up's icon does not show 0.8 s after the pickup ($n of 64 pixels)"; fail=1; fi
exit $fail
