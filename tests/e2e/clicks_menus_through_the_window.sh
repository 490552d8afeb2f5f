#!/usr/bin/env bash
# The mouse picks the menu item under the pointer through the real window:
# on a virtual X display larger than the screen (the picture scaled by 1.6),
# the desktop pointer put on the main menu's Quit and clicked opens the quit
# question, and put on its OK and clicked quits: the closing pictures
# follow and the program ends with 0. A click anywhere else picks nothing.
# Needs Xvfb and xdotool (the test command installs them); without them
# there is no window to click and the test is skipped (77), never passed.
set -u
prog="$1"
for tool in Xvfb xdotool; do
  if ! command -v "$tool" > /dev/null; then echo "skipped: no $tool"; exit 77; fi
done
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
unset ROADMANGLER_FRAMES ROADMANGLER_NO_WAITS ROADMANGLER_FRAME_MS
# Under the sanitizer build the real video driver's system libraries leave
# blocks that are theirs.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
start_xvfb 1024x768x24 || exit 1
mkdir "$tmp/shots"

# desktop X Y: the desktop point over menu point (X, Y): the menu doubled
# below a band of 40 rows, the 640x480 screen scaled by 1.6.
desktop() { echo $(((2 * $1) * 16 / 10)) $(((2 * $2 + 40) * 16 / 10)); }
# click X Y: the pointer to the desktop point, the left button held 0.4 s.
click() { xdotool mousemove "$1" "$2" mousedown 1 sleep 0.4 mouseup 1; }
# await_shot N SECONDS: until the Nth screen picture is written.
await_shot() {
  for _ in $(seq $(($2 * 10))); do
    [ -e "$tmp/shots/screen$1.bmp" ] && return 0
    kill -0 "$game" 2> /dev/null || return 1
    sleep 0.1
  done
  return 1
}

env -u SDL_VIDEODRIVER ROADMANGLER_LOG=1 ROADMANGLER_SCREEN_SHOTS="$tmp/shots" \
  timeout -k 30 300 "$prog" -nocutscenes > "$tmp/out" 2>&1 &
game=$!
fail=0
# The introduction picture ends at a click (in a corner, over no menu item).
until [ -e "$tmp/shots/screen01.bmp" ] || ! kill -0 "$game" 2> /dev/null; do click 5 5; sleep 0.5; done
if ! await_shot 01 60; then echo "the main menu never showed"; fail=1; fi
sleep 1
# The main menu's Quit: its button spans menu points (96, 116) to (223, 128).
# The next screen comes well before the menu's 30 s without input run out.
[ $fail -eq 0 ] && click $(desktop 160 122)
if [ $fail -eq 0 ] && ! await_shot 02 15; then echo "a click on Quit opened nothing"; fail=1; fi
sleep 1
# The question's OK: (80, 110) to (149, 122).
[ $fail -eq 0 ] && click $(desktop 115 116)
# The closing pictures pass at clicks.
for _ in $(seq 60); do
  kill -0 "$game" 2> /dev/null && [ $fail -eq 0 ] || break
  click 5 5
  sleep 0.5
done
if kill -0 "$game" 2> /dev/null; then
  [ $fail -eq 0 ] && echo "a click on the question's OK did not quit"
  fail=1
  kill -TERM "$game" 2> /dev/null
fi
wait "$game"
rc=$?
if [ $fail -eq 0 ] && [ "$rc" -ne 0 ]; then echo "exited $rc"; fail=1; fi
held=$(grep -c '^Closing picture held' "$tmp/out")
if [ $fail -eq 0 ] && [ "$held" -ne 6 ]; then echo "$held closing pictures, expected 6"; fail=1; fi
[ $fail -eq 0 ] || tail -n 20 "$tmp/out"
exit $fail
