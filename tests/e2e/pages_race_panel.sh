#!/usr/bin/env bash
# A player looks through the start-race screen's information panel with the
# keyboard: the race's picture on its first page, the race's information
# picture with its description on the second, then the first rival's
# portrait; Right takes the arrows beside the panel, Down shows the second
# rival, the third and the first again, Up the third. Change car shows the
# car's portrait. Escape
# then cancels the start, the in-race menu's Quit and Yes end the program
# through its closing pictures. The pictures (ROADMANGLER_SCREEN_SHOTS) are
# checked: each page's picture in the panel, the rivals told apart by their
# jackets, the car's red body.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
unset ROADMANGLER_NO_WAITS
mkdir -p "$tmp/shots"

# On the game's own clock: every step comes well after its screen opened.
{
  tap 1000 Return                                # the introduction picture
  tap 3000 Return                                # main menu: new game
  tap 5000 Return; tap 5500 Return               # the driver: its name kept
  tap 7000 Return                                # difficulty
  tap 9000 Up; tap 9200 Up; tap 9400 Up          # start race: 4 -> 3 -> 2 -> 1
  tap 10000 Return                               # the race's second page
  tap 11000 Return                               # the rivals' page
  tap 12000 Right                                # the arrows
  tap 13000 Down; tap 14000 Down; tap 15000 Down # the second, the third, the first
  tap 16000 Up                                   # the third again
  tap 17000 Left; tap 17300 Down; tap 17600 Down # the buttons: 1 -> 2 -> 3
  tap 18500 Return                               # change car
  tap 20000 Return                               # the car chooser: done
  tap 22000 Escape                               # cancel the start: the in-race menu
  tap 24000 Up; tap 24500 Return                 # quit
  tap 26000 Return                               # yes
  for t in $(seq 28000 1000 40000); do tap $t Return; done   # the closing pictures
} | sort -n -s -k1,1 > "$tmp/keys.txt"

env -u ROADMANGLER_FRAMES ROADMANGLER_FRAME_MS=1000 ROADMANGLER_SEED=1 ROADMANGLER_LOG=1 \
  ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_SCREEN_SHOTS="$tmp/shots" \
  timeout -k 30 300 "$prog" -nocutscenes > "$tmp/out" 2>&1
rc=$?
fail=0
if [ "$rc" -ne 0 ]; then echo "exited $rc:"; tail -n 20 "$tmp/out"; fail=1; fi

# The pictures in order: 1 main menu, 2 driver, 3 difficulty, 4 start race,
# 5 its second page, 6-10 the rivals (first, second, third, first, third),
# 11 the car chooser, 12 start race, 13 the in-race menu, 14 quit, 15-20 the
# closing pictures.
shot() { printf '%s/shots/screen%02d.bmp' "$tmp" "$1"; }
shots=$(ls "$tmp/shots" | wc -l)
if [ "$shots" -ne 20 ]; then echo "$shots pictures were kept, not 20: $(ls "$tmp/shots" | tr '\n' ' ')"; fail=1; fi
# A menu point (x, y) is the screen's (2x, 2y + 40). The panel's top left is
# at (168, 36).
at() { pixel_rgb "$1" $((2 * $2)) $((2 * $3 + 40)); }
# is R G B TEST: whether the colour passes TEST, an awk condition on r, g and b.
is() { awk -v r="$1" -v g="$2" -v b="$3" "BEGIN { exit !($4) }"; }
# The first page: the circuit's grass at the panel's corner; the second: the
# plan's dark blue ground there.
read -r r g b < <(at "$(shot 4)" 170 38)
is "$r" "$g" "$b" "g > 2 * r && g > 2 * b" || { echo "the race's first page shows no circuit: $r $g $b"; fail=1; }
read -r r g b < <(at "$(shot 5)" 171 39)
is "$r" "$g" "$b" "b > r && b > g" || { echo "the race's second page shows no plan: $r $g $b"; fail=1; }
# A rival's jacket at the bottom middle of the portrait (128 x 96): the
# three rivals in green, magenta and yellow. Down from the third shows the
# first: the race has three rivals, not its seven grid rows.
green="g > r + 40 && g > b + 40" magenta="r > g + 40 && b > g + 40" yellow="r > b + 40 && g > b + 40"
n=6
for rival in "first:$green" "second:$magenta" "third:$yellow" "first:$green" "third:$yellow"; do
  read -r r g b < <(at "$(shot $n)" 232 128)
  is "$r" "$g" "$b" "${rival#*:}" || { echo "picture $n does not show the ${rival%%:*} rival: $r $g $b"; fail=1; }
  n=$((n + 1))
done
# The car chooser: the car's red body in the middle of its portrait (at 172,
# 40, 128 x 72).
read -r r g b < <(at "$(shot 11)" 236 80)
is "$r" "$g" "$b" "r > g + 60 && r > b + 60" || { echo "the car chooser shows no car: $r $g $b"; fail=1; }
if [ -n "${RM_KEEP_SHOTS:-}" ]; then mkdir -p "$RM_KEEP_SHOTS" && cp "$tmp"/shots/*.bmp "$RM_KEEP_SHOTS"/; fi
exit $fail
