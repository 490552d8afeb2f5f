#!/usr/bin/env bash
# Scripted input reaches the key-state slots of the running program: a held key
# shows in the slot log, a scripted window close ends the program cleanly, and
# Ctrl+Q (the default quit keys) quits it.
set -u
prog="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export ROADMANGLER_FRAMES=100000 ROADMANGLER_LOG_KEYS=1

cat >"$dir/hold.txt" <<'SCRIPT'
# A held from the start for a second and a half, then the window closes.
0 key down A
1500 key up A
2000 window close
SCRIPT
ROADMANGLER_INPUT_SCRIPT="$dir/hold.txt" timeout 60 "$prog" 2>"$dir/hold.log"
rc=$?
if [ "$rc" -ne 0 ]; then echo "the scripted close ended with $rc"; cat "$dir/hold.log"; exit 1; fi
if ! grep -q "^key slot 21 down$" "$dir/hold.log"; then echo "slot 21 never saw A"; cat "$dir/hold.log"; exit 1; fi
if ! grep -q "^key slot 21 up$" "$dir/hold.log"; then echo "slot 21 never saw A released"; cat "$dir/hold.log"; exit 1; fi

cat >"$dir/quit.txt" <<'SCRIPT'
0 key down Left Ctrl
0 key down Q
1200 key up Q
1200 key up Left Ctrl
30000 window close
SCRIPT
start=$SECONDS
ROADMANGLER_INPUT_SCRIPT="$dir/quit.txt" timeout 60 "$prog" 2>"$dir/quit.log"
rc=$?
if [ "$rc" -ne 0 ]; then echo "the quit keys ended with $rc"; cat "$dir/quit.log"; exit 1; fi
if [ $((SECONDS - start)) -ge 20 ]; then echo "the quit keys did not quit"; exit 1; fi
if ! grep -q "^key slot 37 down$" "$dir/quit.log"; then echo "slot 37 never saw Q"; cat "$dir/quit.log"; exit 1; fi
exit 0
