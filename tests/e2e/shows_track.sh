#!/usr/bin/env bash
# The program sets up the first race and its track and shows the world
# through the track's visible columns from behind the player's car once the
# start camera has come down (60 frames of 40 ms): the grey road ahead
# between the red walls, the track's blue sky above the horizon (nothing of
# the world there), and the head-up frame over it.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

ROADMANGLER_FRAME_MS=40 ROADMANGLER_FRAMES=60 ROADMANGLER_SCREENSHOT="$tmp/frame.bmp" timeout -k 30 300 "$prog" > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; cat "$tmp/out"; exit 1; fi
if [ -s "$tmp/out" ]; then echo "roadmangler2 wrote output without ROADMANGLER_LOG:"; cat "$tmp/out"; exit 1; fi
check_track_shown "$tmp/frame.bmp" && check_sky_clear "$tmp/frame.bmp" && check_sky_shown "$tmp/frame.bmp" &&
  check_headup_frame "$tmp/frame.bmp"
