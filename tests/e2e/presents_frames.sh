#!/usr/bin/env bash
# The program opens its 640x480 screen through the screen-device driver image
# and presents a bounded run of frames, headless, then ends normally.
set -u
prog="$1"
out=$(ROADMANGLER_FRAMES=30 timeout 60 "$prog" 2>&1)
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc: $out"; exit 1; fi
