#!/usr/bin/env bash
# Scripted input reaches the key-state slots of the running program: a held key
# shows in the slot log, a scripted window close ends the program cleanly, and
# Ctrl+Q (the default quit keys) quits it.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
dir="$tmp"
export ROADMANGLER_FRAMES=100000 ROADMANGLER_LOG_KEYS=1
# The script's times are then the game's own (40 ms a race frame), however
# fast the machine draws, rather than real time spent drawing flat out.
stepped_clock

# A pressed for a second and a half every two seconds, so that a press comes
# after start-up, which reads no input (the race's first frame comes at about
# 2.2 s of the game's time), then the window closes.
for t in 0 2000 4000 6000; do
  printf '%d key down A\n%d key up A\n' $t $((t + 1500))
done >"$dir/hold.txt"
echo "8000 window close" >>"$dir/hold.txt"
ROADMANGLER_INPUT_SCRIPT="$dir/hold.txt" timeout -k 30 300 "$prog" 2>"$dir/hold.log"
rc=$?
if [ "$rc" -ne 0 ]; then echo "the scripted close ended with $rc"; cat "$dir/hold.log"; exit 1; fi
if ! grep -q "^key slot 21 down$" "$dir/hold.log"; then echo "slot 21 never saw A"; cat "$dir/hold.log"; exit 1; fi
if ! grep -q "^key slot 21 up$" "$dir/hold.log"; then echo "slot 21 never saw A released"; cat "$dir/hold.log"; exit 1; fi

# Ctrl+Q pressed for three seconds every four, so that a press comes however
# long start-up reads no input; the quit comes when the keys are let go.
# Nothing else in the script ends the program; without the quit the race
# would run its 150 s out, so its last frame (if it began) must come before
# the last press is let go at 23 s.
for t in 0 4000 8000 12000 16000 20000; do
  printf '%d key down Left Ctrl\n%d key down Q\n%d key up Q\n%d key up Left Ctrl\n' $t $t $((t + 3000)) $((t + 3000))
done >"$dir/quit.txt"
ROADMANGLER_INPUT_SCRIPT="$dir/quit.txt" ROADMANGLER_TRACE="$dir/quit.trace" timeout -k 30 300 "$prog" 2>"$dir/quit.log"
rc=$?
if [ "$rc" -ne 0 ]; then echo "the quit keys ended with $rc"; cat "$dir/quit.log"; exit 1; fi
last=$(tail -n 1 "$dir/quit.trace" 2>/dev/null | awk '{ print $4 }')
if [ -n "$last" ] && [ "$last" -ge 23500 ]; then echo "the quit keys did not quit: the race ran to $last ms"; exit 1; fi
if ! grep -q "^key slot 37 down$" "$dir/quit.log"; then echo "slot 37 never saw Q"; cat "$dir/quit.log"; exit 1; fi

# A script whose last step holds the throttle down: the race runs its clock
# out (one-second frames make that quick), and the waits for the keys to come
# up after it end, since nothing is left in the script to release them.
echo "8000 key down Up" >"$dir/held.txt"
ROADMANGLER_INPUT_SCRIPT="$dir/held.txt" ROADMANGLER_FRAME_MS=1000 ROADMANGLER_TRACE="$dir/held.trace" \
  timeout -k 30 300 "$prog" 2>"$dir/held.log"
rc=$?
if [ "$rc" -ne 0 ]; then echo "the race with the key left held ended with $rc"; tail -n 5 "$dir/held.log"; exit 1; fi
if ! tail -n 1 "$dir/held.trace" | grep -q " reason 4 "; then echo "the race did not run out of time"; exit 1; fi

# A script with a mistake, or one that is missing, is refused: the run ends
# at once with code 2 and the reason, never as a run without input.
echo "500 key dwn A" >"$dir/typo.txt"
for script in "$dir/typo.txt" "$dir/missing.txt"; do
  ROADMANGLER_INPUT_SCRIPT="$script" timeout -k 30 300 "$prog" 2>"$dir/bad.log"
  rc=$?
  if [ "$rc" -ne 2 ]; then echo "the script $script ended with $rc"; cat "$dir/bad.log"; exit 1; fi
  if ! grep -q "Refusing to run without the input script" "$dir/bad.log"; then cat "$dir/bad.log"; exit 1; fi
done
exit 0
