#!/usr/bin/env bash
# A pursuer out of sight of the player follows the player's trail. The rival
# dared at the start (ROADMANGLER_DARE: definition 4, the yellow car) pursues
# the player from its first choice; the player drives the sample race's laps
# (two_laps.keys). At the foot of the far end the pursuer falls behind; with
# the player over the top and along the back straight, out of its sight, it
# follows the player's trail (pursuit state 1 on the trail's sections, 15000
# on) up the far end: it moves along the points the player drove through,
# off the straight line to the player. Up a straight the trail is one
# segment (a point is committed only where the car turned or the way was
# blocked), so the pursuer stays on one section code there.
#
# Who pursues again 10 s into a pursuit, and so where the pursuer is when it
# loses sight of the player, hangs on the random numbers the race draws: the
# seed (3, which also orders the grid) is one with which the pursuer falls
# behind at the foot of the far end. A change to the random numbers the race
# draws may lose that, and the pursuer then keeps the player in sight.
#
# The opponents' own sight distance (45 units at the least) is more than the
# small sample circuit allows; the test cuts it to 25 units
# (ROADMANGLER_AI_SIGHT), as an opponent out of sight for 3 s stops being
# simulated. The race path runs both ways in the test's copy, so that the
# pursuer can turn back towards the player; the copy has no van and nobody on
# the pavement, whose bodies would steer the route, and a quiet ford.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
two_way_race_path "$tmp/DATA"
no_traffic "$tmp/DATA"
no_people "$tmp/DATA"
quiet_ford "$tmp/DATA"
keys="$(cd "$(dirname "$0")" && pwd)/support/two_laps.keys"

env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=3 ROADMANGLER_FRAMES=1340 ROADMANGLER_AI_SIGHT=25 ROADMANGLER_DARE=4 \
  ROADMANGLER_INPUT_SCRIPT="$keys" ROADMANGLER_TRACE="$tmp/race.trace" timeout -k 30 300 "$prog" > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/out"; exit 1; fi

# $2 frame, $26 $28 the player's car; from $33 on, 19 fields an opponent:
# "opponent i x y z physics p cheating c objective o grudge g status s pursuit
# p section c".
awk '
  # The distance in the ground plane from (x, z) to the segment a-b.
  function to_segment(x, z, ax, az, bx, bz,   dx, dz, l2, t) {
    dx = bx - ax; dz = bz - az; l2 = dx * dx + dz * dz
    t = l2 > 0 ? ((x - ax) * dx + (z - az) * dz) / l2 : 0
    t = t < 0 ? 0 : t > 1 ? 1 : t
    return sqrt((ax + t * dx - x) ^ 2 + (az + t * dz - z) ^ 2)
  }
  # The distance from (x, z) to the way the player has driven.
  function to_path(x, z,   k, d, best) {
    best = 1e9
    for (k = 1; k < frames; ++k) if ((d = to_segment(x, z, px[k], pz[k], px[k + 1], pz[k + 1])) < best) best = d
    return best
  }
  {
    ++frames; px[frames] = $26; pz[frames] = $28
    for (f = 33; f + 18 <= NF && $f == "opponent"; f += 19) {
      i = $(f + 1); x = $(f + 2); z = $(f + 4); o = $(f + 10); p = $(f + 16); c = $(f + 18)
      if (!(i in chased)) {
        if (o == 2) {
          if ($2 != 0) { printf "opponent %d pursues from frame %d, not from its first choice\n", i, $2; bad = 1 }
          chased[i] = $2
        }
      } else if (!(i in left)) {
        if (o == 2 && p == 1 && c >= 15000 && c < 20000) {
          # The first spell on the trail.
          if (!(i in on)) { on[i] = $2; sx[i] = x; sz[i] = z; first[i] = c; path[i] = line[i] = 0 }
          # It goes first to the nearest point of its segment, then along the trail.
          if ((d = to_path(x, z)) <= 0.1) joined[i] = 1
          if ((i in joined) && d > path[i]) path[i] = d
          if ((d = to_segment(x, z, sx[i], sz[i], $26, $28)) > line[i]) line[i] = d
          moved[i] = sqrt((x - sx[i]) ^ 2 + (z - sz[i]) ^ 2); last[i] = c; till[i] = $2
        } else if (i in on) {
          left[i] = $2
        }
      }
    }
  }
  END {
    for (i in chased) {
      ++n
      if (!(i in on)) { printf "opponent %d, pursuing from frame %d, never followed the trail\n", i, chased[i]; bad = 1; continue }
      if (!(i in joined)) { printf "opponent %d never came onto the way the player drove\n", i; bad = 1 }
      printf "opponent %d: pursuing from frame %d, on the trail at frames %d-%d (sections %d-%d): moved %.2f, ", i, chased[i], on[i], till[i], first[i], last[i], moved[i]
      printf "at most %.3f off the way the player drove, up to %.2f off the straight line to the player\n", path[i], line[i]
      if (moved[i] < 5) { printf "opponent %d moved only %.2f along the trail\n", i, moved[i]; bad = 1 }
      if (path[i] > 0.5) { printf "opponent %d strayed %.3f from the way the player drove\n", i, path[i]; bad = 1 }
      if (line[i] < 1) { printf "opponent %d kept within %.2f of the straight line to the player\n", i, line[i]; bad = 1 }
    }
    if (n != 1) { printf "%d opponents pursued the player, not 1\n", n; bad = 1 }
    exit bad
  }' "$tmp/race.trace"
