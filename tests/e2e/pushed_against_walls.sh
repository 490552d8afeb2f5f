#!/usr/bin/env bash
# A car pushed by another at full throttle against each straight's outer wall
# for 20 s stays on the track side of every wall. Each row puts the grid on
# one straight, the wall on the cars' right, heading 10 degrees into it: a
# parked rival (grid slot 0) 1 unit from the wall, a second parked rival
# beside the grid, and the player 4.4 units behind and 1 unit left of the
# first. The player's car holds full throttle from 8800 ms, turns right for
# 750 ms into the first rival's lane and drives it into the wall and along
# it, then pushes on to 30000 ms. Checked from the trace's car bodies
# (support/car_bodies.awk's wall_depth): no car's hull goes more than 0.1 past
# a wall's plane in any frame (a hard hit leaves a few hundredths for a frame,
# a car going through goes its half-width and more), nor ends past one, and
# the rival was moved.
set -u
prog="$1"
here="$(dirname "$0")"
. "$here/support/e2e.sh"
own_installation "$prog"
track="$tmp/DATA/RACES/TRACK1/TRACK1.TXT"
cp "$track" "$tmp/track.txt"

# Two opponents on the grid, the first of them in slot 0 at the start point.
sed -i '/^# Opponents on the grid/,/^#/{/^-\?[0-9]/s/.*/-1/}' "$tmp/DATA/GENERAL.TXT"
sed -i '/^# Opponents on the grid/{n;s/.*/2/;n;s/.*/3/}' "$tmp/DATA/GENERAL.TXT"

printf '8800 key down Up\n8800 key down Right\n9550 key up Right\n30000 key up Up\n' > "$tmp/keys.txt"

# The cars' bodies against the walls, and the rival (body 0) moved from its place (rx, rz).
cat > "$tmp/check.awk" <<'CHECK'
{
  read_bodies()
  note_wall_depths()
  for (j = 1; j <= bodies; j++)
    if (body_id[j] == 0) moved = sqrt((body_m[j, 9] - rx) ^ 2 + (body_m[j, 11] - rz) ^ 2)
}
END {
  if (moved < 1) { printf "%s: the player never pushed the rival (it moved %.2f)\n", name, moved; bad = 1 }
  if (walls_crossed(name)) bad = 1
  exit bad
}
CHECK

fail=0
# Each straight: the rival's place (the start point) and the heading along
# the straight with the wall on the right, before the turn into the wall.
while read -r name x z heading; do
  { head -n 4 "$tmp/track.txt"; printf '%s, 0, %s\n%s\n' "$x" "$z" "$((heading - 10))"; tail -n +7 "$tmp/track.txt"; } \
    > "$track"
  env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAMES=740 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 \
    ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_TRACE="$tmp/$name.trace" \
    timeout -k 30 300 "$prog" > "$tmp/$name.out" 2>&1
  rc=$?
  if [ "$rc" -ne 0 ]; then echo "$name: roadmangler2 exited $rc:"; tail -n 20 "$tmp/$name.out"; exit 1; fi
  awk -v name="$name" -v rx="$x" -v rz="$z" -f "$here/support/car_bodies.awk" -f "$tmp/check.awk" "$tmp/$name.trace" ||
    fail=1
done <<'ROWS'
near -3 -13 90
far-end 21 -3 360
back 3 13 270
near-end -21 3 180
ROWS
exit $fail
