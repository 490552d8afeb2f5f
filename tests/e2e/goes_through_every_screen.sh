#!/usr/bin/env bash
# A player goes through every screen with the keyboard: the main menu's new
# game, the driver's name typed in place, the difficulty, the start-race
# screen (the second race from the race list, the car from the chooser), the
# grid, the race (played until its clock runs out), the line-up, and the quit through
# the main menu and its confirmation. Each screen's first picture is kept
# (ROADMANGLER_SCREEN_SHOTS) and the name typed reaches OPTIONS.TXT.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
unset ROADMANGLER_NO_WAITS
mkdir -p "$tmp/shots"

# On the game's own clock (the waits take no real time): every step comes
# well after the screen it is for has opened. Race frames of a second run the
# race's clock out within about 165 frames, at about 193 s of the game's time.
tap() { printf '%d key down %s\n%d key up %s\n' "$1" "$2" $(($1 + 100)) "$2"; }
{
  tap 1000 Return            # the introduction picture
  tap 3000 Return            # main menu: new game
  tap 5000 Return            # the driver: open the name
  t=5500
  for _ in $(seq 14); do tap $t Backspace; t=$((t + 200)); done
  for k in Z E D; do tap $t $k; t=$((t + 200)); done
  tap 10000 Return           # keep the name, go on
  tap 12000 Return           # difficulty: medium
  tap 14000 Up; tap 14300 Up; tap 14600 Up   # start race: 4 -> 3 -> 1 (2 is off) -> 0
  tap 15000 Return           # the race list
  tap 16000 Down             # the second race
  tap 16500 Return           # done
  tap 18000 Up               # start race again: the car
  tap 18500 Return
  tap 20000 Return           # the car chooser: done
  tap 22000 Return           # start the race
  tap 26000 Return           # the loading picture
  tap 30000 Return           # the grid
  tap 200000 Escape          # the line-up (or the main menu, should it have timed out)
  tap 202000 Return          # the main menu: quit (the only choice left but the options)
  tap 204000 Return          # yes
  for t in $(seq 206000 1000 220000); do tap $t Return; done   # the closing pictures
} | sort -n -s -k1,1 > "$tmp/keys.txt"

env -u ROADMANGLER_FRAMES ROADMANGLER_FRAME_MS=1000 ROADMANGLER_SEED=1 ROADMANGLER_LOG=1 \
  ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_SCREEN_SHOTS="$tmp/shots" ROADMANGLER_TRACE="$tmp/trace" \
  timeout 850 "$prog" -nocutscenes > "$tmp/out" 2>&1
rc=$?
fail=0
if [ "$rc" -ne 0 ]; then echo "exited $rc:"; tail -n 20 "$tmp/out"; fail=1; fi
grep -q '^Race chosen: Ford Loop Sprint$' "$tmp/out" || { echo "the second race was not chosen"; fail=1; }
tail -n 1 "$tmp/trace" | grep -q ' reason 4 ' || { echo "the race did not run its clock out"; fail=1; }
grep -q '^PlayerName 0$' "$tmp/DATA/OPTIONS.TXT" && grep -A1 '^PlayerName 0$' "$tmp/DATA/OPTIONS.TXT" | grep -qx 'zed' ||
  { echo "the typed name did not reach OPTIONS.TXT:"; grep -A1 PlayerName "$tmp/DATA/OPTIONS.TXT"; fail=1; }
# Main menu, driver, difficulty, start race, race list, start race, car
# chooser, start race, grid, line-up, main menu, quit: twelve screens.
shots=$(ls "$tmp/shots" | wc -l)
if [ "$shots" -lt 12 ]; then echo "only $shots screens were shown"; fail=1; fi
# The mouse rests at the screen's top left: the pointer's tip is there, the
# menu's ground beside it (the pointer is no solid block).
main="$tmp/shots/screen01.bmp"
read -r r g b < <(pixel_rgb "$main" 2 52)
[ "$g" -gt 100 ] && [ "$g" -gt "$r" ] || { echo "no pointer at the mouse: $r $g $b"; fail=1; }
[ "$(pixel_rgb "$main" 24 46)" = "$(pixel_rgb "$main" 600 300)" ] ||
  { echo "the pointer covers the ground beside its tip: $(pixel_rgb "$main" 24 46)"; fail=1; }
if [ -n "${RM_KEEP_SHOTS:-}" ]; then mkdir -p "$RM_KEEP_SHOTS" && cp "$tmp"/shots/*.bmp "$RM_KEEP_SHOTS"/; fi
exit $fail
