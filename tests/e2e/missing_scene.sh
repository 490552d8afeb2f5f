#!/usr/bin/env bash
# The screenshot check sees a race that drew no frame: with no race frame the
# program still runs its flow and ends normally, and the last picture shown
# (the cleared screen after the loading picture) fails the check as missing
# the scene.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
stepped_clock
fail=0

ROADMANGLER_FRAMES=0 ROADMANGLER_SCREENSHOT="$tmp/frame.bmp" timeout -k 30 300 "$prog" > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; cat "$tmp/out"; fail=1; fi
if check_scene_shown "$tmp/frame.bmp" > "$tmp/check"; then
  echo "the picture check passed without a race frame"; fail=1
elif ! grep -q "the scene is missing" "$tmp/check"; then
  echo "the picture check failed for another reason:"; cat "$tmp/check"; fail=1
fi
exit $fail
