#!/usr/bin/env bash
# An opponent out of the player's sight for 3 s loses its physics and moves
# along the path (straight onto it first when it was off it); coming near again it is put back on the road with its
# physics on and drives on. The player stands on the grid, and the AI's
# out-of-sight distance is cut to 8 units (ROADMANGLER_AI_SIGHT) so that the
# sample circuit has room to be out of sight.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_FRAMES=1500 ROADMANGLER_AI_SIGHT=8 \
  ROADMANGLER_TRACE="$tmp/race.trace" timeout -k 30 300 "$prog" > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/out"; exit 1; fi

# From $33 on, 19 fields an opponent: "opponent i x y z physics p cheating c
# objective o grudge g status s pursuit p section c".
# The path runs round the centre line of the road: x = +-20, z = +-12.
awk '
  function off_path(x, z,   dx, dz) {
    dx = x < 0 ? -x : x; dz = z < 0 ? -z : z
    dx = dx - 20; dz = dz - 12
    if (dx < 0) dx = -dx
    if (dz < 0) dz = -dz
    return dx < dz ? dx : dz
  }
  function on_road(x, z) {
    if (x < 0) x = -x
    if (z < 0) z = -z
    return x <= 22 && z <= 14 && !(x < 18 && z < 10)
  }
  {
    for (f = 33; f + 18 <= NF && $f == "opponent"; f += 19) {
      i = $(f + 1); x = $(f + 2); y = $(f + 3); z = $(f + 4); p = $(f + 6); c = $(f + 18)
      if (p == 0) {
        if (!(i in lost)) lost[i] = $2
        # Losing its physics off the path, a car first moves straight to the
        # nearest point of its section: until it is there it must close in
        # on the path every frame, and after that stay on it. A pursuer
        # drives at its quarry or along its trail, not on the path.
        d = off_path(x, z)
        if (!(i in spell)) { spell[i] = 1; reached[i] = 0; last_d[i] = d + 1 }
        if (d <= 0.6) reached[i] = 1
        else if ((c < 10000 || c >= 20000) && (reached[i] || d >= last_d[i])) { printf "opponent %d without physics left the path at frame %d: %.2f %.2f\n", i, $2, x, z; bad = 1 }
        last_d[i] = d
        if (i in lx) moved[i] += sqrt((x - lx[i]) ^ 2 + (z - lz[i]) ^ 2)
        lx[i] = x; lz[i] = z
      } else if (i in spell) {
        delete spell[i]
      }
      if (p == 1 && i in lost && !(i in back)) {
        back[i] = $2; bx[i] = x; bz[i] = z
      }
      if (i in back && $2 - back[i] <= 100) {
        if (p != 1 || !on_road(x, z) || y < -0.5 || y > 1) {
          printf "opponent %d came back at frame %d but is at %.2f %.2f %.2f with physics %d at frame %d\n", i, back[i], x, y, z, p, $2; bad = 1
          delete back[i]
        }
        if ($2 - back[i] == 100) went[i] = sqrt((x - bx[i]) ^ 2 + (z - bz[i]) ^ 2)
      }
    }
  }
  END {
    for (i in back)
      if (moved[i] > 10 && went[i] > 2) ok = 1
      else printf "opponent %d without physics from frame %d moved %.1f along the path; back at frame %d it went %.1f\n", i, lost[i], moved[i], back[i], went[i]
    if (!ok) { print "no opponent lost its physics, moved along the path and drove on the road again"; bad = 1 }
    exit bad
  }' "$tmp/race.trace"
