#!/usr/bin/env bash
# A player gives Accelerate a new key in the options' key mapping (Home for
# Up), quits through the quit screen, starts again and drives with the new
# key: the car moves with Home held and no longer with Up. Before that, a
# player who switches key maps and cancels keeps the map switched to.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
unset ROADMANGLER_NO_WAITS

# mapping_keys FILE ...: the taps into the options' key mapping (controls),
# then the further script lines given (from 7 s), which end back on the main
# menu, then quitting through the quit screen and its closing pictures.
mapping_keys() {
  local file="$1"
  shift
  {
    tap 1000 Return                  # the introduction picture
    tap 3000 Down; tap 3300 Down     # main menu: options
    tap 3600 Return
    tap 5000 Down; tap 5300 Return   # options: controls
    printf '%s\n' "$@"
    tap 12000 Escape                 # main menu: quit
    tap 14000 Return                 # yes
    for t in $(seq 15000 1000 30000); do tap $t Return; done   # the closing pictures
  } | sort -n -s -k1,1 > "$file"
}
# run_mapping FILE: the program through those keys; a failed run ends the script.
run_mapping() {
  env ROADMANGLER_FRAME_MS=40 ROADMANGLER_INPUT_SCRIPT="$1" timeout -k 30 300 "$prog" -nocutscenes > "$tmp/out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "exited $rc:"; tail -n 20 "$tmp/out"; exit 1; fi
}

# Switching from key map 0 to key map 1 on the key-map row and cancelling:
# the switch wrote map 0 to its file and loaded map 1, so the cancel keeps
# map 1 in force, and the options file the quit writes names it.
mapping_keys "$tmp/switch.txt" "$(tap 7000 Up)" "$(tap 7600 Right)" "$(tap 9000 Escape)"
run_mapping "$tmp/switch.txt"
fail=0
index=$(awk '$1 == "KeyMapIndex" { print $2 }' "$tmp/DATA/OPTIONS.TXT" | tr -d '\r')
[ "$index" = 1 ] || { echo "OPTIONS.TXT names key map '$index', not the map switched to (1)"; fail=1; }
sed -i 's/^KeyMapIndex .*/KeyMapIndex 0/' "$tmp/DATA/OPTIONS.TXT"

# Accelerate (the actions: steer right, then accelerate) waits for its key;
# Home given; back to the buttons, accept, back on the main menu.
mapping_keys "$tmp/keys.txt" "$(tap 7000 Down; tap 7300 Down; tap 7600 Return; tap 8500 Home)" \
  "$(tap 9500 Up; tap 9800 Up; tap 10100 Return)"
run_mapping "$tmp/keys.txt"
# Command 49 (Accelerate) is the 50th line: Home is key-state slot 66.
accelerate=$(sed -n '50p' "$tmp/DATA/KEYMAP_0.TXT" | tr -d '\r')
[ "$accelerate" = 66 ] || { echo "KEYMAP_0.TXT gives Accelerate $accelerate, not Home (66)"; fail=1; }

drive() {  # drive KEY: how far the car goes with KEY held from 2 s to 12 s
  printf '2000 key down %s\n12000 key up %s\n' "$1" "$1" > "$tmp/hold.txt"
  env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_FRAMES=400 \
    ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_INPUT_SCRIPT="$tmp/hold.txt" ROADMANGLER_TRACE="$tmp/$1.trace" \
    timeout -k 30 300 "$prog" > /dev/null 2>&1 || { echo "the race with $1 held failed"; exit 1; }
  awk '{ for (i = 1; i <= NF; ++i) if ($i == "car") { x = $(i + 1); z = $(i + 3) } }
       NR == 1 { x0 = x; z0 = z } END { printf "%d\n", sqrt((x - x0) ^ 2 + (z - z0) ^ 2) }' "$tmp/$1.trace"
}
home=$(drive Home)
up=$(drive Up)
[ "$home" -ge 5 ] || { echo "with Home held the car went only $home units"; fail=1; }
[ "$up" -lt 2 ] || { echo "Up still drives the car ($up units)"; fail=1; }
exit $fail
