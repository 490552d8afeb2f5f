#!/usr/bin/env bash
# A bounded run that nobody answers: with only ROADMANGLER_FRAMES set, the
# program passes its pictures and screens by itself, races those frames and
# ends normally, well inside a minute, with the race on its last frame.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
unset ROADMANGLER_NO_WAITS ROADMANGLER_INPUT_SCRIPT ROADMANGLER_FRAME_MS

start=$(date +%s)
ROADMANGLER_FRAMES=120 ROADMANGLER_SCREENSHOT="$tmp/last.bmp" timeout -k 30 300 "$prog" > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc after $(($(date +%s) - start)) s:"; cat "$tmp/out"; exit 1; fi
check_scene_shown "$tmp/last.bmp" || exit 1
