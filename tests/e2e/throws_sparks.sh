#!/usr/bin/env bash
# The player's car, driven by script into the outer wall beside the grid (as
# in crashes_into_wall.sh), throws sparks and shrapnel where it strikes:
# streaks from red to yellow at the contact and dark fragments flying up
# against the wall, none of which shows before the crash.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

# The car strikes the wall at about frame 236 (40 ms frames).
cp "$e2e_support/into_the_wall.keys" "$tmp/crash.txt"

run() {  # run NAME FRAMES
  env ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_FRAMES="$2" ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 \
    ROADMANGLER_INPUT_SCRIPT="$tmp/crash.txt" ROADMANGLER_SCREENSHOT="$tmp/$1.bmp" timeout -k 30 300 "$prog" > "$tmp/$1.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$1.out"; exit 1; fi
}

sparks() { count_pixels "$tmp/$1.bmp" 180 90 200 460 'r >= 230 && g >= 120 && b <= 90'; }  # around the car's front
shrapnel() { count_pixels "$tmp/$1.bmp" 250 130 300 540 'r < 60 && g < 60 && b < 60'; }    # against the wall above it, right of the map

fail=0
run before 200
run after 244
for name in before after; do echo "$name: $(sparks $name) spark pixels, $(shrapnel $name) shrapnel pixels"; done
if [ "$(sparks before)" -ne 0 ] || [ "$(shrapnel before)" -ne 0 ]; then echo "sparks or shrapnel before the crash"; fail=1; fi
if [ "$(sparks after)" -lt 30 ]; then echo "no sparks where the car strikes the wall"; fail=1; fi
if [ "$(shrapnel after)" -lt 200 ]; then echo "no shrapnel flying from the crash"; fail=1; fi
exit $fail
