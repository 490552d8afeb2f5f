#!/usr/bin/env bash
# Without the scene files (DATA/MODELS and DATA/ACTORS) the program still runs
# and ends normally, showing the plain backdrop: the screenshot check sees the
# scene is missing, and with ROADMANGLER_LOG=1 the program says why.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
copy_installation "$prog"
rm -rf "$tmp/DATA/MODELS" "$tmp/DATA/ACTORS"
fail=0

ROADMANGLER_LOG=1 ROADMANGLER_FRAMES=30 ROADMANGLER_SCREENSHOT="$tmp/frame.bmp" timeout 60 "$tmp/roadmangler2" > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; cat "$tmp/out"; fail=1; fi
if ! grep -q "Title scene: .*SAMPLE.ACT.*plain backdrop" "$tmp/out"; then
  echo "no logged reason for the plain backdrop:"; cat "$tmp/out"; fail=1
fi
if check_scene_shown "$tmp/frame.bmp" > "$tmp/check"; then
  echo "the picture check passed without the scene files"; fail=1
elif ! grep -q "the scene is missing" "$tmp/check"; then
  echo "the picture check failed for another reason:"; cat "$tmp/check"; fail=1
fi
exit $fail
