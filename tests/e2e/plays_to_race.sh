#!/usr/bin/env bash
# The program runs the game's flow as a player sees it: the introduction
# picture until a key, the loading screens, the loading picture until a key,
# the race on the sample track; Ctrl+Q quits from the race, a key skips each
# closing picture, and OPTIONS.TXT is written again. No test hook shortens
# the waits here: the scripted keys pass them.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
copy_installation "$prog"
rm -f "$tmp/DATA/OPTIONS.TXT"
unset ROADMANGLER_FRAMES ROADMANGLER_NO_WAITS

# Return tapped every 0.6 s passes each picture and screen as it comes (the
# main menu's new game, the driver, whose name one Return opens and the next
# keeps, the difficulty, the start-race screen and the grid); Ctrl+Q held for a
# second at 20 s quits the race (the quit keys also work during the pictures,
# so they come late enough for a slow machine to be racing by then: a
# sanitizer build on a busy machine races from about 7 s, and the screens
# add a few seconds more), and again at 30 s
# should the first press be missed; the taps go on through the closing
# pictures.
{
  for t in $(seq 1000 600 40000); do echo "$t key down Return"; echo "$((t + 300)) key up Return"; done
  for t in 20000 30000; do
    echo "$t key down Left Ctrl"; echo "$t key down Q"; echo "$((t + 1000)) key up Q"; echo "$((t + 1000)) key up Left Ctrl"
  done
} | sort -n -s -k1,1 > "$tmp/keys.txt"

start=$SECONDS
ROADMANGLER_LOG=1 ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_SCREENSHOT="$tmp/race.bmp" \
  timeout 90 "$tmp/roadmangler2" > "$tmp/out" 2>&1
rc=$?
fail=0
if [ "$rc" -ne 0 ]; then echo "exited $rc:"; cat "$tmp/out"; fail=1; fi
# Without the taps the introduction and loading pictures would hold the
# program until the quit at 20 s and the closing pictures 21 s more.
if [ $((SECONDS - start)) -ge 40 ]; then echo "the keys did not pass the pictures ($((SECONDS - start)) s)"; fail=1; fi
if ! grep -q '^PlayerName 0$' "$tmp/DATA/OPTIONS.TXT" 2> /dev/null; then echo "OPTIONS.TXT not written"; fail=1; fi
# The screenshot is the last race frame before the closing pictures.
check_track_shown "$tmp/race.bmp" || fail=1
exit $fail
