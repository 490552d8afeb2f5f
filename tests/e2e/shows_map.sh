#!/usr/bin/env bash
# The race's maps. On the head-up map the player's car is the yellow icon at
# the map's centre, with the red opponents' icons on the grid ahead of it; on
# the full-screen map (the 9 key) the cars' icons sit on the near straight of
# the circuit where the grid is, and the race's time left shows at the bottom left.
# Which map is shown does not change the race: it runs the same with either.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
stepped_clock
export ROADMANGLER_OPPONENTS_STOPPED=1  # the opponents stand on the grid

# count BMP X0 Y0 X1 Y1 KIND: pixels of the rectangle that are the player's
# yellow (KIND y) or an opponent's red (KIND r).
count() {
  local test='r > 200 && g < 90 && b < 90'
  [ "$6" = y ] && test='r > 200 && g > 200 && b < 120'
  count_pixels "$1" $((479 - $5)) $(($5 - $3 + 1)) "$2" $(($4 + 1)) "$test"
}

# run FRAMES KEYS BMP: the race's last picture in BMP, its trace in BMP.trace.
run() {
  ROADMANGLER_FRAMES=$1 ROADMANGLER_INPUT_SCRIPT="$2" ROADMANGLER_SCREENSHOT="$3" ROADMANGLER_TRACE="$3.trace" \
    timeout -k 30 300 "$prog" >"$tmp/out" 2>&1 ||
    { echo "roadmangler2 failed:"; cat "$tmp/out"; exit 1; }
}

# The head-up map (48 x 48 at 236,150 by the options' defaults) on the grid.
: >"$tmp/none.keys"
run 200 "$tmp/none.keys" "$tmp/headup.bmp"
yellow=$(count "$tmp/headup.bmp" 255 168 265 180 y)
red=$(count "$tmp/headup.bmp" 236 150 283 168 r)
if [ "$yellow" -lt 4 ]; then echo "no player's icon at the head-up map's centre ($yellow pixels)"; exit 1; fi
if [ "$red" -lt 4 ]; then echo "no opponents' icons ahead on the head-up map ($red pixels)"; exit 1; fi

# The full-screen map: the grid lies on the near straight (map rows 72..120).
printf '9000 key down 9\n9300 key up 9\n' >"$tmp/full.keys"
run 250 "$tmp/full.keys" "$tmp/full.bmp"
read -r r g b < <(pixel_rgb "$tmp/full.bmp" 320 240)
if [ "$g" -lt 90 ] || [ "$r" -gt 80 ]; then echo "the infield is not the map's green: $r $g $b"; exit 1; fi
on_straight=$(count "$tmp/full.bmp" 60 72 580 120 y)
elsewhere=$(count "$tmp/full.bmp" 60 130 540 370 y)  # not the checkpoint numbers
if [ "$on_straight" -lt 4 ] || [ "$elsewhere" -ne 0 ]; then
  echo "the player's icon is not on the near straight: $on_straight pixels there, $elsewhere elsewhere"; exit 1
fi
if [ "$(count "$tmp/full.bmp" 60 72 580 120 r)" -lt 8 ]; then echo "no opponents' icons on the near straight"; exit 1; fi
# The time left, in yellow digits on its black box at the layout's place.
if [ "$(count "$tmp/full.bmp" 16 452 80 476 y)" -lt 10 ]; then echo "no time left at the bottom left of the full map"; exit 1; fi
# The head-up map's opponent panel picks its status lines at random; with the
# full map shown from the countdown's end it picks none. The race's random
# numbers and the cars' places are the same frame for frame.
race() {
  awk '{ s = $4
         for (f = 1; f < NF; f++) {
           if ($f == "car") s = s " " $(f + 1) " " $(f + 2) " " $(f + 3)
           if ($f == "random") s = s " " $(f + 1)
           if ($f == "opponent") s = s " " $(f + 2) " " $(f + 3) " " $(f + 4)
         }
         print s }' "$1"
}
if ! cmp -s <(race "$tmp/headup.bmp.trace") <(race "$tmp/full.bmp.trace" | head -n 200); then
  echo "the race went differently with the full map shown:"
  diff <(race "$tmp/headup.bmp.trace") <(race "$tmp/full.bmp.trace" | head -n 200) | head -n 4
  exit 1
fi
