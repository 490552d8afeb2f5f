#!/usr/bin/env bash
# The look of the sample track from behind the player's car on the grid: the
# car's shadow darkens the road under it (the road beside it stays lit), and
# the magenta blimp the track's groove carries round a circle over the road
# ahead stands somewhere else a second later, and the screen at the end of
# the straight plays its animation (a waving flag): its colours change.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

# centre BMP: "count x y" of the groove's magenta blimp above the horizon.
magenta_centre() {
  bmp_rows "$1" 60 199 200 439 |
    awk '{ for (i = 2; i + 2 <= NF; i += 3) { b = $i; g = $(i + 1); r = $(i + 2)
             if (r > 180 && b > 180 && g < 120) { n++; sx += 200 + (i - 2) / 3; sy += $1 } } }
         END { if (n) printf "%d %d %d\n", n, sx / n, sy / n; else print "0 0 0" }'
}

# screen BMP: "vivid checksum" of the screen's middle (columns 385 to 434, rows
# 168 to 185): how many pixels are strongly coloured, and a sum of them all.
screen() {
  bmp_rows "$1" 168 185 385 434 |
    awk '{ for (i = 2; i + 2 <= NF; i += 3) { b = $i; g = $(i + 1); r = $(i + 2)
             hi = r > g ? r : g; hi = hi > b ? hi : b; lo = r < g ? r : g; lo = lo < b ? lo : b
             if (hi - lo > 150) n++; s = (s * 31 + r * 65536 + g * 256 + b) % 1000000007 } }
         END { print n + 0, s + 0 }'
}

for frames in 60 85; do
  ROADMANGLER_FRAME_MS=40 ROADMANGLER_FRAMES=$frames ROADMANGLER_SCREENSHOT="$tmp/frame$frames.bmp" timeout -k 30 300 "$prog" \
    > "$tmp/out" 2>&1
  rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; cat "$tmp/out"; exit 1; fi
done

# The shadow: the road just behind the car's wheels is darker than beside it.
read -r r g b < <(pixel_rgb "$tmp/frame60.bmp" 320 415)
read -r r2 g2 b2 < <(pixel_rgb "$tmp/frame60.bmp" 120 415)
if [ $((r + g + b + 40)) -gt $((r2 + g2 + b2)) ]; then
  echo "no shadow under the car: $r $g $b there, $r2 $g2 $b2 beside it"; exit 1
fi

read -r n1 x1 y1 < <(magenta_centre "$tmp/frame60.bmp")
read -r n2 x2 y2 < <(magenta_centre "$tmp/frame85.bmp")
if [ "$n1" -lt 40 ] || [ "$n2" -lt 40 ]; then echo "the groove's blimp is missing: $n1 and $n2 pixels"; exit 1; fi
if [ $(((x1 - x2) ** 2 + (y1 - y2) ** 2)) -lt 100 ]; then
  echo "the groove's blimp did not move: at $x1,$y1 and then $x2,$y2"; exit 1
fi

read -r vivid1 sum1 < <(screen "$tmp/frame60.bmp")
read -r vivid2 sum2 < <(screen "$tmp/frame85.bmp")
# The animation is a red and white chequered flag: about half of it red.
if [ "$vivid1" -lt 200 ] || [ "$vivid2" -lt 200 ]; then
  echo "the screen's animation is missing: $vivid1 and $vivid2 of 900 pixels coloured"; exit 1
fi
if [ "$sum1" = "$sum2" ]; then echo "the screen's animation stands still"; exit 1; fi
