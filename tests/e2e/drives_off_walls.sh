#!/usr/bin/env bash
# A car driven at full throttle into the start straight's outer wall (z = -14,
# on its left as it faces +x) at 0, 15, 30, 45, 60 and 90 degrees between its
# heading and the wall, then steered away (right) with the throttle held,
# drives off within 3 s with its four wheels on the ground. At 0 degrees it
# runs along the wall with the wheels turned into it first. Square on (90
# degrees) its flat nose lies flush with the wall, and the car backs off
# first, as a driver does: reversing with the wheels turned left for 2.5 s
# swings the nose towards the way out; then throttle and right steering take
# it off. (Turning while flush would take the box's centre away from the wall:
# a car driven by its rear wheels cannot do that moving forwards.) Each row
# places the player alone on the grid (its own copy of TRACK1.TXT's start
# point and heading, no opponents), with the nose 1.2 units from the wall
# along its heading (at 0 degrees its side 0.06 from it); the throttle goes
# down at 8800 ms and the car meets the wall at about 10600 ms; the steering
# turns away at 10800 ms (at 90 degrees, after backing off, at 13300 ms).
# Checked from the trace's player body (matrix, box and wheels on the
# ground): the box reaches the wall and never goes into it, and within 3 s of
# steering away the car is a unit clear of the wall, moving forwards away
# from it, on four wheels.
#
# Then along the wall: at 0 degrees with the throttle and the steering into
# the wall held for 8 s, the car scrapes along it upright in every frame, its
# road-side wheels down (a wall-side wheel that took the wall for its ground
# had the car climb the wall and roll onto its roof within 4 s), and keeps
# going.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
track="$tmp/DATA/RACES/TRACK1/TRACK1.TXT"
general="$tmp/DATA/GENERAL.TXT"
cp "$track" "$tmp/track.txt"

# No opponents on the grid: the player's car alone.
sed -i '/^# Opponents on the grid/,/^#/{/^-\?[0-9]/s/.*/-1/}' "$general"
grep -A7 '^# Opponents on the grid' "$general" | grep -q '^[0-9]' && { echo "opponents left on the grid"; exit 1; }

# place ANGLE: the start point and heading that put the player's car (at the
# start point plus (-1, 0, 4.4) turned by the heading) at x = -10 facing +x
# turned ANGLE degrees towards the wall.
place() {
  awk -v a="$1" 'BEGIN {
    pi = atan2(0, -1); r = a * pi / 180; th = (270 + a) * pi / 180
    z = a == 0 ? -13.81 : -14 + (1.2 + 0.31) * sin(r) + 0.16 * cos(r)
    ox = -1 * cos(th) + 4.4 * sin(th); oz = 1 * sin(th) + 4.4 * cos(th)
    printf "%.4f, 0, %.4f\n%.3f\n", -10 - ox, z - oz, 270 + a
  }'
}

fail=0
for angle in 0 15 30 45 60 90; do
  { head -n 4 "$tmp/track.txt"; place "$angle"; tail -n +7 "$tmp/track.txt"; } > "$track"
  steer=10800
  {
    echo "8800 key down Up"
    if [ "$angle" -eq 0 ]; then echo "8800 key down Left"; echo "10800 key up Left"; fi
    if [ "$angle" -eq 90 ]; then
      steer=13300
      printf '%s\n' "10800 key up Up" "10800 key down Down" "10800 key down Left" \
        "$steer key up Down" "$steer key up Left" "$steer key down Up"
    fi
    echo "$steer key down Right"
  } > "$tmp/keys.txt"
  env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAMES=$(( (steer + 1000) / 40 )) ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 \
    ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_TRACE="$tmp/$angle.trace" timeout -k 30 300 "$prog" \
    > "$tmp/$angle.out" 2>&1
  rc=$?
  if [ "$rc" -ne 0 ]; then echo "$angle degrees: roadmangler2 exited $rc:"; tail -n 20 "$tmp/$angle.out"; exit 1; fi
  # $4 the game time; the player's body: its matrix m[0..11] (axes, then
  # position), its box and its wheels on the ground.
  awk -v angle="$angle" -v steer="$steer" '
    {
      for (f = 29; f + 22 <= NF; f++) if ($f == "body" && $(f + 1) == -1 && $(f + 14) == "box") break
      if (f + 22 > NF) { printf "%s degrees: frame %s traces no player body\n", angle, $2; bad = 1; exit }
      for (i = 0; i < 12; i++) m[i] = $(f + 2 + i)
      for (i = 0; i < 6; i++) b[i] = $(f + 15 + i)
      wheels = $(f + 22)
      # The box corner nearest the wall (least z).
      low = 1e9
      for (c = 0; c < 8; c++) {
        z = m[11] + b[(c % 2) ? 3 : 0] * m[2] + b[(int(c / 2) % 2) ? 4 : 1] * m[5] + b[(c >= 4) ? 5 : 2] * m[8]
        if (z < low) low = z
      }
      if (low < deepest) deepest = low
      if ($4 < 10800 && low < -13.97) touched = 1
      # Moving forwards: the step from the last frame along the heading of the car
      # (its -z axis).
      forwards = -(m[9] - last_x) * m[6] - (m[11] - last_z) * m[8] > 0
      if ($4 >= steer && $4 <= steer + 3000 && !off) {
        if (m[11] > -13 && m[11] - last_z > 0.01 && forwards && wheels == 4) off = $4 - steer
      }
      last_x = m[9]; last_z = m[11]
    }
    END {
      if (bad) exit 1
      if (!touched) { printf "%s degrees: the car never reached the wall (nearest corner at z = %.3f)\n", angle, deepest; exit 1 }
      if (deepest < -14.02) { printf "%s degrees: the car went into the wall (a corner at z = %.3f)\n", angle, deepest; exit 1 }
      if (!off) { printf "%s degrees: the car did not drive off the wall within 3 s of steering away\n", angle; exit 1 }
      printf "%s degrees: off the wall %d ms after steering away\n", angle, off
    }' "$tmp/$angle.trace" || fail=1
done

{ head -n 4 "$tmp/track.txt"; place 0; tail -n +7 "$tmp/track.txt"; } > "$track"
printf '%s\n' "8800 key down Up" "8800 key down Left" > "$tmp/keys.txt"
env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAMES=370 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 \
  ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_TRACE="$tmp/along.trace" timeout -k 30 300 "$prog" > "$tmp/along.out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "along the wall: roadmangler2 exited $rc:"; tail -n 20 "$tmp/along.out"; exit 1; fi
# The player body: its up axis (m[3..5]), position and wheels on the ground.
awk '
  {
    for (f = 29; f + 22 <= NF; f++) if ($f == "body" && $(f + 1) == -1 && $(f + 14) == "box") break
    if (f + 22 > NF || $4 < 9000) next
    if (!start) start = $(f + 11)
    if ($(f + 22) < 2 || $(f + 6) < 0.9) { printf "along the wall: at %s ms the car has %s wheels down, its up axis at %s\n", $4, $(f + 22), $(f + 6); bad = 1; exit }
    x = $(f + 11); last = $4
  }
  END {
    if (bad) exit 1
    if (last < 16800 || x - start < 1) { printf "along the wall: the car went %.2f units by %s ms\n", x - start, last; exit 1 }
    printf "along the wall: %.2f units upright by %s ms\n", x - start, last
  }' "$tmp/along.trace" || fail=1
exit $fail
