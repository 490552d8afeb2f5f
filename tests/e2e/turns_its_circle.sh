#!/usr/bin/env bash
# At walking pace with full lock the player's car drives the circle its car
# file gives (the turning radius, within 10%). The throttle is pressed for
# 350 ms of every second, so the car goes round at about 2 m/s; the rivals
# race away from the grid first.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

{
  echo "11000 key down Right"
  for t in $(seq 11000 1000 35000); do echo "$t key down Up"; echo "$((t + 350)) key up Up"; done
  echo "36000 key up Right"
} > "$tmp/circle.txt"
env ROADMANGLER_FRAMES=850 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_INPUT_SCRIPT="$tmp/circle.txt" \
  ROADMANGLER_TRACE="$tmp/circle.trace" timeout -k 30 300 "$prog" > "$tmp/circle.out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/circle.out"; exit 1; fi

radius=$(awk '/turning radius/ { print $1 + 0; exit }' "$tmp/DATA/CARS/EAGLE3/EAGLE3.TXT")
# The trace's $4 is the game time, $26 and $28 the car's x and z: the circle's
# half-widths along x and z from 20 s (a few laps in) to 36 s, and the pace.
awk -v file_radius="$radius" '
  $4 > 20000 && $4 < 36000 {
    if (!n++) { minx = maxx = $26; minz = maxz = $28 } else path += sqrt(($26 - px) ^ 2 + ($28 - pz) ^ 2)
    if ($26 < minx) minx = $26; if ($26 > maxx) maxx = $26
    if ($28 < minz) minz = $28; if ($28 > maxz) maxz = $28
    px = $26; pz = $28
  }
  END {
    rx = (maxx - minx) / 2; rz = (maxz - minz) / 2; pace = path / 16 * 6.9
    printf "turning circle: radius %.3f along x, %.3f along z at %.1f m/s; the car file gives %.3f\n", rx, rz, pace, file_radius
    bad = 0
    if (!(file_radius > 0)) { print "no turning radius in the car file"; bad = 1 }
    if (!(pace > 1 && pace < 3)) { printf "not at walking pace: %.1f m/s\n", pace; bad = 1 }
    for (i = 0; i < 2; ++i) {
      r = i ? rz : rx
      if (!(r > 0.9 * file_radius && r < 1.1 * file_radius)) { printf "radius %.3f is not within 10%% of %.3f\n", r, file_radius; bad = 1 }
    }
    exit bad
  }' "$tmp/circle.trace"
