#!/usr/bin/env bash
# A player gives Accelerate a new key in the options' key mapping (Home for
# Up), quits through the quit screen, starts again and drives with the new
# key: the car moves with Home held and no longer with Up.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
unset ROADMANGLER_NO_WAITS

{
  tap 1000 Return                  # the introduction picture
  tap 3000 Down; tap 3300 Down     # main menu: options
  tap 3600 Return
  tap 5000 Down; tap 5300 Return   # options: controls
  tap 7000 Down; tap 7300 Down     # the actions: steer right, then accelerate
  tap 7600 Return                  # wait for its key
  tap 8500 Home
  tap 9500 Up; tap 9800 Up         # back to the buttons: accept
  tap 10100 Return                 # back on the options
  tap 11000 Escape                 # the main menu
  tap 12000 Escape                 # main menu: quit
  tap 14000 Return                 # yes
  for t in $(seq 15000 1000 30000); do tap $t Return; done   # the closing pictures
} | sort -n -s -k1,1 > "$tmp/keys.txt"

env ROADMANGLER_FRAME_MS=40 ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" timeout 300 "$prog" -nocutscenes > "$tmp/out" 2>&1
rc=$?
fail=0
if [ "$rc" -ne 0 ]; then echo "exited $rc:"; tail -n 20 "$tmp/out"; exit 1; fi
# Command 49 (Accelerate) is the 50th line: Home is key-state slot 66.
accelerate=$(sed -n '50p' "$tmp/DATA/KEYMAP_0.TXT" | tr -d '\r')
[ "$accelerate" = 66 ] || { echo "KEYMAP_0.TXT gives Accelerate $accelerate, not Home (66)"; fail=1; }

drive() {  # drive KEY: how far the car goes with KEY held from 2 s to 12 s
  printf '2000 key down %s\n12000 key up %s\n' "$1" "$1" > "$tmp/hold.txt"
  env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_FRAMES=400 \
    ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_INPUT_SCRIPT="$tmp/hold.txt" ROADMANGLER_TRACE="$tmp/$1.trace" \
    timeout 300 "$prog" > /dev/null 2>&1 || { echo "the race with $1 held failed"; exit 1; }
  awk '{ for (i = 1; i <= NF; ++i) if ($i == "car") { x = $(i + 1); z = $(i + 3) } }
       NR == 1 { x0 = x; z0 = z } END { printf "%d\n", sqrt((x - x0) ^ 2 + (z - z0) ^ 2) }' "$tmp/$1.trace"
}
home=$(drive Home)
up=$(drive Up)
[ "$home" -ge 5 ] || { echo "with Home held the car went only $home units"; fail=1; }
[ "$up" -lt 2 ] || { echo "Up still drives the car ($up units)"; fail=1; }
exit $fail
