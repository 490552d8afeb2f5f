#!/usr/bin/env bash
# Save game in the in-race menu does nothing: no screen of its own, no slot
# file written; the menu closes and the screen it was opened from comes back.
# A player opens a new game, backs out of the start-race screen with Escape
# into the in-race menu, goes down to Save game (past the choices that are
# off before a race) and confirms it; the start-race screen shows again, and
# Ctrl+Q with Yes quits. Each screen's first picture is kept and checked.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
unset ROADMANGLER_NO_WAITS
mkdir -p "$tmp/shots"

{
  tap 1000 Return # the introduction picture
  tap 3000 Return # new game
  tap 5000 Return # the driver: open the name
  tap 5500 Return # keep it, go on
  tap 7000 Return # difficulty: medium
  tap 9000 Escape # out of the start-race screen: the in-race menu
  tap 11000 Down # Options (Recover and Abandon are off before the race)
  tap 11300 Down # Load game
  tap 11600 Down # Save game
  tap 13000 Return # Save game: nothing, the start-race screen again
  printf '17000 key down Left Ctrl\n17100 key down Q\n17200 key up Q\n17300 key up Left Ctrl\n'
  tap 19000 Return # Yes
  for t in $(seq 21000 1000 30000); do tap $t Return; done # the closing pictures
} | sort -n -s -k1,1 > "$tmp/keys.txt"

env -u ROADMANGLER_FRAMES ROADMANGLER_FRAME_MS=1000 ROADMANGLER_SEED=1 \
  ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_SCREEN_SHOTS="$tmp/shots" \
  timeout -k 30 300 "$prog" -nocutscenes > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "exited $rc:"; tail -n 20 "$tmp/out"; exit 1; fi

# The pictures in order: 1 main menu, 2 driver, 3 difficulty, 4 start race,
# 5 in-race menu, 6 start race again, 7 quit, then the closing pictures.
shot() { printf '%s/shots/screen%02d.bmp' "$tmp" "$1"; }
fail=0
# The menus are 320x200 pictures shown doubled below a 40-pixel band: a menu
# point (x, y) is the screen's (2x, 2y + 40). The start-race screen's start
# button stands at about (150, 162).
for point in "300 365" "100 100" "600 300"; do
  read -r x y <<<"$point"
  [ "$(pixel_rgb "$(shot 4)" "$x" "$y")" = "$(pixel_rgb "$(shot 6)" "$x" "$y")" ] ||
    { echo "after Save game the start-race screen did not come back (at $x, $y)"; fail=1; }
done
if ls "$tmp/DATA/SAVEGAME"/* > /dev/null 2>&1; then echo "a slot file was written: $(ls "$tmp/DATA/SAVEGAME")"; fail=1; fi
if [ -n "${RM_KEEP_SHOTS:-}" ]; then mkdir -p "$RM_KEEP_SHOTS" && cp "$tmp"/shots/*.bmp "$RM_KEEP_SHOTS"/; fi
exit $fail
