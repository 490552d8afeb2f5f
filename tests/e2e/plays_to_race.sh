#!/usr/bin/env bash
# The program runs the game's flow as a player sees it: the introduction
# picture until a key, the loading screens, the loading picture until a key,
# the race on the sample track; Ctrl+Q quits from the race, a key skips each
# closing picture, and OPTIONS.TXT is written again. No test hook shortens
# the waits here: the scripted keys pass them. The program runs on the
# stepped clock, so that the keys meet the same pictures and screens however
# slowly a loaded machine runs it; the pictures' waits take their time on it.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
copy_installation "$prog"
rm -f "$tmp/DATA/OPTIONS.TXT"
unset ROADMANGLER_FRAMES ROADMANGLER_NO_WAITS
stepped_clock

# Return tapped every 0.6 s passes each picture and screen as it comes (the
# main menu's new game, the driver, whose name one Return opens and the next
# keeps, the difficulty, the start-race screen and the grid); Ctrl+Q held for a
# second at 20 s quits the race (it races from about 12 s); the taps go on
# through the closing pictures.
{
  for t in $(seq 1000 600 40000); do echo "$t key down Return"; echo "$((t + 300)) key up Return"; done
  echo "20000 key down Left Ctrl"; echo "20000 key down Q"; echo "21000 key up Q"; echo "21000 key up Left Ctrl"
} | sort -n -s -k1,1 > "$tmp/keys.txt"

ROADMANGLER_LOG=1 ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_SCREENSHOT="$tmp/race.bmp" \
  ROADMANGLER_TRACE="$tmp/race.trace" timeout -k 30 600 "$tmp/roadmangler2" > "$tmp/out" 2>&1
rc=$?
fail=0
if [ "$rc" -ne 0 ]; then echo "exited $rc:"; cat "$tmp/out"; fail=1; fi
# Without the taps the introduction picture would hold the program until
# 11 s (the clock starts at 1 s) before the title film, the loading picture
# 20 s before the race, and each closing picture 3 s or more.
film=$(sed -n 's/^Cut-scene LOGO.SMK starts at \([0-9]*\) ms$/\1/p' "$tmp/out")
if [ -z "$film" ] || [ "$film" -ge 11000 ]; then echo "the keys did not pass the introduction picture: the film began at ${film:-no} ms"; fail=1; fi
first=$(awk '$1 == "frame" && $2 == 0 { print $4 }' "$tmp/race.trace" 2> /dev/null)
if [ -z "$first" ] || [ "$first" -ge 21000 ]; then echo "the keys did not pass the loading picture: the race began at ${first:-no} ms"; fail=1; fi
held=$(sed -n 's/^Closing picture held \([0-9]*\) ms$/\1/p' "$tmp/out")
if [ "$(wc -w <<<"$held")" -ne 6 ] || [ "$(printf '%s\n' $held | sort -n | tail -1)" -ge 3000 ]; then
  echo "the keys did not pass the closing pictures; held (ms):" $held; fail=1
fi
if ! grep -q '^PlayerName 0$' "$tmp/DATA/OPTIONS.TXT" 2> /dev/null; then echo "OPTIONS.TXT not written"; fail=1; fi
# The screenshot is the last race frame before the closing pictures.
check_track_shown "$tmp/race.bmp" || fail=1
exit $fail
