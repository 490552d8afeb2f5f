#!/usr/bin/env bash
# The player rams the rival ahead on the start straight: that opponent's
# grudge jumps, it turns to pursuing the player (objective 2) and its status
# code changes to 1. The player drives on round two corners, up the far end
# and along the back straight. The pursuer runs into the outer wall at the
# second corner and stays wedged there, and so falls behind. (The wall twists
# its car: its scrapes since the ram keep the player as the car that last hit
# it, so the twist's damage is doubled and paid to the player.) Once the
# player is along the back straight, out of the pursuer's sight, the
# pursuer follows the player's trail (pursuit state 1 on the trail's
# sections, 15000 on) up the far end: it moves along the points the player
# drove through, off the straight line to the player, and on from one
# trail segment to the next.
#
# A pursuit is chosen again once it is 10 s old: the wedged pursuer, which
# still sees the player, takes it up again only on its spotting chance (its
# grudge less 20, plus 30 times its aggressiveness, in percent: 34 at 10 s
# and 56 at 20 s here). The seeded race wins both draws (frames 623 and 875)
# with the turn at the top of the far end timed as the keys have it; a change
# to the random numbers the race draws before then may lose one, and the
# pursuer then races on and never takes the trail.
#
# The opponents' own sight distance (45 units at the least) is more than the
# small sample circuit allows: no car is that far from the player for the 3 s
# after which an opponent out of sight stops being simulated. The test cuts
# it to 25 units (ROADMANGLER_AI_SIGHT). Until the pursuer is left behind no
# car is 25 units from the player for 3 s, so the race runs as it does
# without the cut; then the pursuer, out of sight, moves along the trail
# without its physics, 6 units a second, and with them again once it is
# within 25 units of the player. As in opponent_pursues_player.sh, the race path runs both ways in
# the test's copy, so that the rival turns back towards the player and is
# rammed; and the copy has no van, which the pursuer would meet at the far
# end and then not fall behind, and nobody on the pavement: the player's car
# runs through the people of the back straight, and how their bodies fall
# would steer the route.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
two_way_race_path "$tmp/DATA"
no_traffic "$tmp/DATA"
no_people "$tmp/DATA"
quiet_ford "$tmp/DATA"
keys="$(cd "$(dirname "$0")" && pwd)/support/leave_pursuer_behind.keys"

env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_FRAMES=1340 ROADMANGLER_AI_SIGHT=25 \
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
      i = $(f + 1); x = $(f + 2); z = $(f + 4); o = $(f + 10); g = $(f + 12); s = $(f + 14); p = $(f + 16); c = $(f + 18)
      if (!(i in chased)) {
        d = sqrt((x - $26) ^ 2 + (z - $28) ^ 2)
        if ((i in grudge) && g >= grudge[i] + 10 && d < 1.5) rammed[i] = $2
        if (o == 2) {
          if (!(i in rammed) || $2 - rammed[i] > 5) { printf "opponent %d pursues at frame %d with no ram before\n", i, $2; bad = 1 }
          if (status[i] == 1 || s != 1) { printf "opponent %d: status %d then %d as it turns to pursuing\n", i, status[i], s; bad = 1 }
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
      grudge[i] = g; status[i] = s
    }
  }
  END {
    for (i in chased) {
      ++n
      if (!(i in on)) { printf "opponent %d, pursuing from frame %d, never followed the trail\n", i, chased[i]; bad = 1; continue }
      if (!(i in joined)) { printf "opponent %d never came onto the way the player drove\n", i; bad = 1 }
      printf "opponent %d: rammed at frame %d, pursuing from %d, on the trail at frames %d-%d (sections %d-%d): moved %.2f, ", i, rammed[i], chased[i], on[i], till[i], first[i], last[i], moved[i]
      printf "at most %.3f off the way the player drove, up to %.2f off the straight line to the player\n", path[i], line[i]
      if (moved[i] < 5) { printf "opponent %d moved only %.2f along the trail\n", i, moved[i]; bad = 1 }
      if (path[i] > 0.5) { printf "opponent %d strayed %.3f from the way the player drove\n", i, path[i]; bad = 1 }
      if (line[i] < 1) { printf "opponent %d kept within %.2f of the straight line to the player\n", i, line[i]; bad = 1 }
      if (last[i] <= first[i]) { printf "opponent %d stayed on trail segment %d\n", i, first[i]; bad = 1 }
    }
    if (n != 1) { printf "%d opponents pursued the player, not 1\n", n; bad = 1 }
    exit bad
  }' "$tmp/race.trace"
