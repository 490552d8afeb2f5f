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

# A pressed for a second and a half every two seconds, so that a slow
# start-up (which reads no input) still sees a press, then the window closes.
for t in 0 2000 4000 6000 8000 10000 12000 14000; do
  printf '%d key down A\n%d key up A\n' $t $((t + 1500))
done >"$dir/hold.txt"
echo "16000 window close" >>"$dir/hold.txt"
ROADMANGLER_INPUT_SCRIPT="$dir/hold.txt" timeout 60 "$prog" 2>"$dir/hold.log"
rc=$?
if [ "$rc" -ne 0 ]; then echo "the scripted close ended with $rc"; cat "$dir/hold.log"; exit 1; fi
if ! grep -q "^key slot 21 down$" "$dir/hold.log"; then echo "slot 21 never saw A"; cat "$dir/hold.log"; exit 1; fi
if ! grep -q "^key slot 21 up$" "$dir/hold.log"; then echo "slot 21 never saw A released"; cat "$dir/hold.log"; exit 1; fi

# Ctrl+Q pressed for three seconds every four, so that a slow start-up (a
# sanitizer build on a busy machine) still sees one press; the quit comes when
# the keys are let go.
for t in 0 4000 8000 12000 16000 20000; do
  printf '%d key down Left Ctrl\n%d key down Q\n%d key up Q\n%d key up Left Ctrl\n' $t $t $((t + 3000)) $((t + 3000))
done >"$dir/quit.txt"
echo "45000 window close" >>"$dir/quit.txt"
start=$SECONDS
ROADMANGLER_INPUT_SCRIPT="$dir/quit.txt" timeout 60 "$prog" 2>"$dir/quit.log"
rc=$?
if [ "$rc" -ne 0 ]; then echo "the quit keys ended with $rc"; cat "$dir/quit.log"; exit 1; fi
if [ $((SECONDS - start)) -ge 35 ]; then echo "the quit keys did not quit"; exit 1; fi
if ! grep -q "^key slot 37 down$" "$dir/quit.log"; then echo "slot 37 never saw Q"; cat "$dir/quit.log"; exit 1; fi
exit 0
