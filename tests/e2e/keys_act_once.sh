#!/usr/bin/env bash
# A press acts once and a held key repeats every 300 ms, on the game's own
# clock with race frames of a second: Return held 450 ms on the main menu
# starts a new game and does not repeat into the driver screen (where Return
# opens the name for typing); there Return opens the name, Backspace held
# 950 ms deletes four letters (at 0, 300, 600 and 900 ms), x and e held 250 ms
# type one letter each, and Return keeps the name. OPTIONS.TXT keeps "KRUNxe".
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
unset ROADMANGLER_NO_WAITS

{
  tap 1000 Return # the introduction picture
  printf '3000 key down Return\n3450 key up Return\n'
  tap 5000 Return # the driver: open the name
  printf '5500 key down Backspace\n6450 key up Backspace\n'
  printf '7000 key down X\n7250 key up X\n7500 key down E\n7750 key up E\n'
  tap 9000 Return   # keep the name: the difficulty
  tap 11000 Escape  # back to the driver
  echo '13000 window quit'
} | sort -n -s -k1,1 > "$tmp/keys.txt"
env -u ROADMANGLER_FRAMES ROADMANGLER_FRAME_MS=1000 ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" \
  timeout -k 30 300 "$prog" -nocutscenes > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "exited $rc:"; tail -n 20 "$tmp/out"; exit 1; fi
name=$(grep -A1 '^PlayerName 0$' "$tmp/DATA/OPTIONS.TXT" | tail -n 1)
if [ "$name" != "KRUNxe" ]; then echo "the name is \"$name\", expected \"KRUNxe\""; exit 1; fi
