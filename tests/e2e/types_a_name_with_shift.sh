#!/usr/bin/env bash
# A player names the driver "Ace" with Shift held for the capital: the new
# game's driver screen opens the name, Backspace clears it, Shift+A, C and E
# type it, Return keeps it; Escape on the difficulty screen goes back to the
# driver screen, where the name rolls in again, and the window's quit ends
# the program there. The last picture (ROADMANGLER_SCREENSHOT) shows "Ace":
# a capital and two small letters, then nothing (no repeated A, no letters
# left rolling after the name); OPTIONS.TXT keeps "Ace". A second run ends
# while Backspace is clearing the name: the places it emptied last roll their
# letters out down to the blank, and beyond the name nothing shows.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
unset ROADMANGLER_NO_WAITS

# On the game's own clock: every step comes well after its screen opened,
# and the letters have long settled (a drum rolls for at most 1.2 s).
{
  tap 1000 Return            # the introduction picture
  tap 3000 Return            # main menu: new game
  tap 5000 Return            # the driver: open the name
  t=5500
  for _ in $(seq 14); do tap $t Backspace; t=$((t + 200)); done
  printf '%d key down Left Shift\n' $t
  tap $((t + 100)) A         # held with Shift for 100 ms, Shift for 300
  printf '%d key up Left Shift\n' $((t + 300))
  tap $((t + 500)) C
  tap $((t + 700)) E
  tap 11000 Return           # keep the name: the difficulty
  tap 13000 Escape           # back to the driver
} | sort -n -s -k1,1 > "$tmp/keys.txt"

# run QUIT BMP: the keys before QUIT ms, the window's quit then, the last
# picture to BMP.
run() {
  { awk -v quit="$1" '$1 < quit' "$tmp/keys.txt"; printf '%d window quit\n' "$1"; } > "$tmp/keys_$1.txt"
  env -u ROADMANGLER_FRAMES ROADMANGLER_FRAME_MS=1000 ROADMANGLER_SEED=1 \
    ROADMANGLER_INPUT_SCRIPT="$tmp/keys_$1.txt" ROADMANGLER_SCREENSHOT="$2" \
    timeout -k 30 300 "$prog" -nocutscenes > "$tmp/out" 2>&1
}
run 6650 "$tmp/clearing.bmp"
rc=$?
if [ "$rc" -ne 0 ]; then echo "exited $rc while clearing the name:"; tail -n 20 "$tmp/out"; exit 1; fi
run 16000 "$tmp/last.bmp"
rc=$?
fail=0
if [ "$rc" -ne 0 ]; then echo "exited $rc:"; tail -n 20 "$tmp/out"; exit 1; fi
grep -A1 '^PlayerName 0$' "$tmp/DATA/OPTIONS.TXT" | tail -n 1 | grep -qx 'Ace' ||
  { echo "OPTIONS.TXT does not keep Ace:"; grep -A1 PlayerName "$tmp/DATA/OPTIONS.TXT"; fail=1; }

# The first driver's name stands at menu point (40, 150), a letter every 8
# points; on the screen (80, 340), 16 pixels a letter. A capital has ink in
# rows 348-351, where a small letter has none; small letters have theirs in
# rows 352-361.
ink() { count_pixels "${4:-$tmp/last.bmp}" $((479 - $3)) $(($3 - $2 + 1)) $((80 + 16 * $1)) $((96 + 16 * $1)) \
  "r > 200 && g > 200 && b > 200"; }
# Six Backspaces, the last at 6500 ms, left "KR" and the cursor at place 2;
# the last one emptied place 3 150 ms before, and its drum still rolls out
# through letters (a drum rolls for up to 1.2 s). The name never reached
# places 9 to 12. The prompt blinking under an open name starts at row 374.
for place in 0 1 3; do
  [ "$(ink $place 336 371 "$tmp/clearing.bmp")" -gt 0 ] || { echo "while clearing, place $((place + 1)) shows nothing"; fail=1; }
done
for place in $(seq 9 12); do
  n=$(ink $place 336 371 "$tmp/clearing.bmp")
  [ "$n" -eq 0 ] || { echo "while clearing, place $((place + 1)) past the name shows $n pixels"; fail=1; }
done
[ "$(ink 0 348 351)" -gt 0 ] || { echo "the first letter is no capital"; fail=1; }
for place in 1 2; do
  [ "$(ink $place 348 351)" -eq 0 ] && [ "$(ink $place 352 361)" -gt 0 ] ||
    { echo "letter $((place + 1)) is no small letter"; fail=1; }
done
for place in $(seq 3 12); do
  n=$(ink $place 336 380)
  [ "$n" -eq 0 ] || { echo "place $((place + 1)) after the name shows $n pixels"; fail=1; }
done
if [ -n "${RM_KEEP_SHOTS:-}" ]; then mkdir -p "$RM_KEEP_SHOTS" && cp "$tmp/last.bmp" "$tmp/clearing.bmp" "$RM_KEEP_SHOTS/"; fi
exit $fail
