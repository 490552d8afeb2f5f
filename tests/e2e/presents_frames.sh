#!/usr/bin/env bash
# The program starts on the sample data (a full installation), opens its
# 640x480 screen through the screen-device driver image, presents a bounded run
# of frames of the race headless and ends normally, silently; the last frame
# shows the race's scene.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
stepped_clock

ROADMANGLER_FRAMES=30 ROADMANGLER_SCREENSHOT="$tmp/frame.bmp" timeout -k 30 300 "$prog" > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; cat "$tmp/out"; exit 1; fi
if [ -s "$tmp/out" ]; then echo "roadmangler2 wrote output without ROADMANGLER_LOG:"; cat "$tmp/out"; exit 1; fi
check_scene_shown "$tmp/frame.bmp"
