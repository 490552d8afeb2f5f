#!/usr/bin/env bash
# A single-player race on the sample track, run headless with nobody driving,
# counts down, runs its clock out (race-over reason 4), shows the time-up
# announcement, lets the race-over countdown pass and ends the program with
# exit code 0; run twice with the same frame period and seed it goes the same
# way frame for frame.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

# run NAME: the whole race, its trace in $tmp/NAME.trace. Frames of a second
# (the longest the hook allows) run the 150 s down in few frames.
run() {
  env -u ROADMANGLER_FRAMES ${frames:+ROADMANGLER_FRAMES=$frames} ROADMANGLER_FRAME_MS=1000 ROADMANGLER_SEED=1 ROADMANGLER_TRACE="$tmp/$1.trace" \
    timeout -k 30 300 "$prog" > "$tmp/$1.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; cat "$tmp/$1.out"; exit 1; fi
  if [ -s "$tmp/$1.out" ]; then echo "roadmangler2 wrote output without ROADMANGLER_LOG:"; cat "$tmp/$1.out"; exit 1; fi
}

run first
last=$(tail -n 1 "$tmp/first.trace")
case "$last" in
  *" left 0 "*" reason 4 "*) ;;
  *) echo "the race did not end by running out of time; its last frame: $last"; exit 1 ;;
esac
# The countdown ran to go, and the clock from the track's 150 s down to 0.
grep -q " countdown 0 " "$tmp/first.trace" || { echo "the start countdown never reached go"; exit 1; }
grep -q " left 150000 " "$tmp/first.trace" || { echo "the race clock did not start at 150 s"; exit 1; }

run second
if ! cmp -s "$tmp/first.trace" "$tmp/second.trace"; then
  echo "two runs with the same settings went differently:"
  diff "$tmp/first.trace" "$tmp/second.trace" | head -n 5
  exit 1
fi

# The frame after the clock ran out shows the time-up announcement: it
# changes when the announcement's picture is swapped for another.
# The trace's line n is frame n - 1: the clock ran out in frame over - 1.
over=$(grep -m 1 -n " reason 4 " "$tmp/first.trace" | cut -d: -f1)
ROADMANGLER_SCREENSHOT="$tmp/shown.bmp" frames=$((over + 1)) run shown
popups="$tmp/DATA/PIXELMAP/PIX16"
cp "$popups/RACEOVER.PIX" "$popups/TIMEUP.PIX"
ROADMANGLER_SCREENSHOT="$tmp/swapped.bmp" frames=$((over + 1)) run swapped
if cmp -s "$tmp/shown.bmp" "$tmp/swapped.bmp"; then
  echo "the time-up announcement is not shown in the frame after the clock ran out"
  exit 1
fi
