#!/usr/bin/env bash
# A player goes through every screen with the keyboard: Ctrl+Q on the main
# menu and No on the quit screen it opens; the options with the graphics
# rows, Escape back to the main menu, the options again with the controls
# and their Help, Escape back to the main menu; the main menu's new game, the driver's name typed in place,
# the difficulty, the start-race screen (the race list, where Down keeps the
# race shown; the race's second information page, the car from the chooser), the grid,
# the race (played until its clock runs out), after which the program ends
# through its closing pictures with no screen between. Each screen's first
# picture is kept (ROADMANGLER_SCREEN_SHOTS) and checked: the quit screen, a
# value beside every graphics row, the main menu after Escape, the controls'
# font, Help's text, the race's description inside its panel, the six closing pictures
# last. The name typed reaches OPTIONS.TXT.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
# The player stands idle through the race; a rival that spots the car may come
# to shove it. Its copy is five times as tough, so that they cannot end the
# race early by wasting it.
set_damage_multiplier "$tmp/DATA/CARS/EAGLE3/EAGLE3.TXT" 0.2
unset ROADMANGLER_NO_WAITS
mkdir -p "$tmp/shots"

# On the game's own clock (the waits take no real time): every step comes
# well after the screen it is for has opened. Race frames of a second run the
# race's clock out within about 165 frames, at about 217 s of the game's time.
{
  tap 1000 Return            # the introduction picture
  printf '3000 key down Left Ctrl\n3100 key down Q\n3200 key up Q\n3300 key up Left Ctrl\n'   # the quit screen
  tap 5000 Right; tap 5300 Return                  # No: the main menu goes on
  tap 7000 Down; tap 7300 Down; tap 7600 Return    # options
  tap 9000 Return            # graphics
  tap 11000 Escape           # back to the main menu
  tap 12000 Down; tap 12300 Down; tap 12600 Return # options again
  tap 13600 Down; tap 13900 Return                 # controls
  tap 14700 Right; tap 15300 Return                # Help, 3 s, the controls again
  tap 21000 Escape           # back to the main menu
  tap 25000 Return           # new game
  tap 27000 Return           # the driver: open the name
  t=27500
  for _ in $(seq 14); do tap $t Backspace; t=$((t + 200)); done
  for k in Z E D; do tap $t $k; t=$((t + 200)); done
  tap 32000 Return           # keep the name, go on
  tap 34000 Return           # difficulty: medium
  tap 36000 Up; tap 36200 Up; tap 36400 Up; tap 36600 Up   # start race: 4 -> 3 -> 2 -> 1 -> 0
  tap 37000 Return           # the race list
  tap 38000 Down             # the race shown stays the race chosen
  tap 38500 Return           # done
  tap 40000 Up; tap 40200 Up; tap 40400 Up; tap 40600 Return   # start race again: 4 -> 3 -> 2 -> 1, the second page
  tap 41000 Down; tap 41200 Down; tap 41500 Return   # 1 -> 2 -> 3: the car
  tap 44000 Return           # the car chooser: done
  tap 46000 Return           # start the race
  tap 50000 Return           # the loading picture
  tap 54000 Return           # the grid
  for t in $(seq 226000 1000 240000); do tap $t Return; done   # the closing pictures
} | sort -n -s -k1,1 > "$tmp/keys.txt"

env -u ROADMANGLER_FRAMES ROADMANGLER_FRAME_MS=1000 ROADMANGLER_SEED=1 ROADMANGLER_LOG=1 \
  ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_SCREEN_SHOTS="$tmp/shots" ROADMANGLER_TRACE="$tmp/trace" \
  timeout -k 30 850 "$prog" -nocutscenes > "$tmp/out" 2>&1
rc=$?
fail=0
if [ "$rc" -ne 0 ]; then echo "exited $rc:"; tail -n 20 "$tmp/out"; fail=1; fi
grep -q '^Race chosen: Ford Loop$' "$tmp/out" || { echo "the race list did not keep the race it showed:"; grep '^Race chosen' "$tmp/out"; fail=1; }
tail -n 1 "$tmp/trace" | grep -q ' reason 4 ' || { echo "the race did not run its clock out"; fail=1; }
grep -q '^PlayerName 0$' "$tmp/DATA/OPTIONS.TXT" && grep -A1 '^PlayerName 0$' "$tmp/DATA/OPTIONS.TXT" | grep -qx 'zed' ||
  { echo "the typed name did not reach OPTIONS.TXT:"; grep -A1 PlayerName "$tmp/DATA/OPTIONS.TXT"; fail=1; }

# The pictures in order: 1 main menu, 2 quit, 3 options, 4 graphics, 5
# main menu, 6 options, 7 controls, 8 Help, 9 controls, 10 main menu, 11
# driver, 12 difficulty, 13 start race, 14 race list, 15 start race, 16 its
# second page, 17 car chooser, 18 start race, 19 grid, 20-25 the closing
# pictures, and no screen after them.
shot() { printf '%s/shots/screen%02d.bmp' "$tmp" "$1"; }
shots=$(ls "$tmp/shots" | wc -l)
if [ "$shots" -ne 25 ]; then echo "$shots pictures were kept, not 25: $(ls "$tmp/shots" | tr '\n' ' ')"; fail=1; fi
# The mouse rests at the screen's top left: the pointer's tip is there, the
# menu's ground beside it (the pointer is no solid block).
main=$(shot 1)
read -r r g b < <(pixel_rgb "$main" 2 52)
[ "$g" -gt 100 ] && [ "$g" -gt "$r" ] || { echo "no pointer at the mouse: $r $g $b"; fail=1; }
[ "$(pixel_rgb "$main" 24 46)" = "$(pixel_rgb "$main" 600 300)" ] ||
  { echo "the pointer covers the ground beside its tip: $(pixel_rgb "$main" 24 46)"; fail=1; }

# The menus are 320x200 pictures shown doubled below a 40-pixel band: a
# menu point (x, y) is the screen's (2x, 2y + 40). ground is the menus'
# ground colour, lit a chosen button's face, the rest of a button's grey.
ground=$(pixel_rgb "$main" 600 300)
lit=$(pixel_rgb "$(shot 2)" 165 275)
# ink BMP X0 Y0 X1 Y1: the pixels of the screen rectangle (x0, y0) to (x1,
# y1), both excluded at the far end, not of the ground's colour.
ink() {
  local r0 g0 b0
  read -r r0 g0 b0 <<<"$ground"
  count_pixels "$1" $((480 - $5)) $(($5 - $3)) "$2" "$4" "!(r == $r0 && g == $g0 && b == $b0)"
}
# Ctrl+Q on the main menu opened the quit screen: Yes (at 80, 110) lit, No
# (at 170, 110) a grey button; on the main menu both places are ground.
[ "$lit" != "$ground" ] && [ "$(pixel_rgb "$(shot 2)" 345 275)" != "$ground" ] &&
  [ "$(pixel_rgb "$main" 165 275)" = "$ground" ] || { echo "Ctrl+Q on the main menu did not open the quit screen"; fail=1; }
# Every graphics row writes its value right of its marks (from x 268).
for y in 36 45 54 67 76 89 98 111 120 129 138 150; do
  n=$(ink "$(shot 4)" 536 $((2 * y + 40)) 636 $((2 * y + 58)))
  [ "$n" -gt 20 ] || { echo "the graphics row at $y shows no value ($n pixels)"; fail=1; }
done
# The options open on Graphics (at 110, 76) lit, with nothing at the main
# menu's buttons' left edge (at 100); Escape on an options screen goes back
# to the main menu, which shows there as it did at first.
for s in 3 6; do
  [ "$(pixel_rgb "$(shot "$s")" 230 205)" = "$lit" ] && [ "$(pixel_rgb "$(shot "$s")" 200 205)" = "$ground" ] ||
    { echo "picture $s is not the options screen"; fail=1; }
done
# The sound choice (at 110, 56) is off, its picture over it: not the grey of
# the unlit Controls button below it (at 110, 96).
[ "$(pixel_rgb "$(shot 3)" 224 156)" != "$(pixel_rgb "$(shot 3)" 224 236)" ] ||
  { echo "the options' sound choice is not off"; fail=1; }
for s in 5 10; do
  [ "$(pixel_rgb "$(shot "$s")" 200 205)" = "$(pixel_rgb "$main" 200 205)" ] &&
    [ "$(pixel_rgb "$(shot "$s")" 200 205)" != "$ground" ] || { echo "picture $s is not the main menu"; fail=1; }
done
# The controls write the actions' names in the screen's own dark green font
# (the first at menu point 20, 34), not in the engine's pale labels.
n=$(count_pixels "$(shot 7)" $((480 - 128)) 20 40 200 "g > r + 40 && g > b + 40")
[ "$n" -gt 100 ] || { echo "the controls' first action is not in its green font ($n pixels)"; fail=1; }
# Help shows its text: many lit pixels in the middle of a black screen.
n=$(count_pixels "$(shot 8)" 140 200 0 640 "r + g + b > 300")
[ "$n" -gt 1000 ] || { echo "Help shows no text ($n pixels)"; fail=1; }
# The race's description stays in its panel (168, 36 to 308, 172): some
# text in it, none right of it or below it.
inside=$(ink "$(shot 16)" 336 112 616 384)
right=$(ink "$(shot 16)" 618 112 640 384)
below=$(ink "$(shot 16)" 336 386 640 440)
[ "$inside" -gt 500 ] || { echo "the race's second page shows no text ($inside pixels)"; fail=1; }
[ "$right" -eq 0 ] && [ "$below" -eq 0 ] ||
  { echo "the race's description runs out of its panel: $right pixels right of it, $below below it"; fail=1; }
# The closing pictures: none of them black.
for s in 20 21 22 23 24 25; do
  n=$(count_pixels "$(shot $s)" 40 400 0 640 "r + g + b > 60")
  [ "$n" -gt 10000 ] || { echo "closing picture $((s - 19)) is black"; fail=1; }
done
if [ -n "${RM_KEEP_SHOTS:-}" ]; then mkdir -p "$RM_KEEP_SHOTS" && cp "$tmp"/shots/*.bmp "$RM_KEEP_SHOTS"/; fi
exit $fail
