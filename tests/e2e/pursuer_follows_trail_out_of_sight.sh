#!/usr/bin/env bash
# A pursuer left behind follows the player's trail out of sight. In the
# test's copy one rival races the player, from the grid slot behind the
# player's, and it is bold enough (its strength, and so its aggressiveness,
# raised) to pursue the player (objective 2) as soon as it spots the player
# in the countdown. The player drives the sample race's laps
# (two_laps.keys), and the pickup on the start straight freezes the
# opponents for 20 s (objective 7: held where they stand): the pursuer is
# left behind on the start straight, and it takes up the pursuit again when
# the freeze ends, with the player round the far end and out of its sight.
# It then follows the player's trail (pursuit state 1 on the trail's
# sections, 15000 on) round the first corner and up the far end: it moves
# along the points the player drove through, off the straight line to the
# player, and on from one trail segment to the next.
#
# None of it hangs on the random numbers the race draws: with its
# aggressiveness the rival's spotting chance is above 100 percent (and its
# chance of running away below 0), the freeze starts when the player takes
# the pickup and ends 20 s later, and a pursuit is chosen again only once it
# is 10 s old: the first, begun in the countdown, is younger when the freeze
# begins, and the one taken up when it ends runs its 10 s with the player
# out of sight. (The grid is drawn as the race is set up: another seed puts
# the cars in other slots, and the player's keys then miss the pickup.)
#
# The opponents' own sight distance (45 units at the least) is more than the
# small sample circuit allows; the test cuts it to 25 units
# (ROADMANGLER_AI_SIGHT), so that the pursuer, out of sight for 3 s, moves
# along the trail without its physics, 6 units a second, and with them again
# once it is within 25 units of the player. The copy has no van, whose way
# is drawn at random and which the player might meet, and nobody on the
# pavement, whose bodies would steer the player's route.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
no_traffic "$tmp/DATA"
no_people "$tmp/DATA"
# The grid's fourth row alone holds an opponent (definition 4, Grim Gearbox):
# the slot behind the player's with the seeded race's grid.
awk '/^# Opponents on the grid/ { print; n = 7; next }
     n { print (--n == 3 ? 4 : -1); grid = 1; next }
     { print }
     END { exit !grid }' "$tmp/DATA/GENERAL.TXT" > "$tmp/general" && mv "$tmp/general" "$tmp/DATA/GENERAL.TXT" ||
  { echo "no grid to change in GENERAL.TXT"; exit 1; }
# Its strength (the fourth line of its definition) from 4 to 60.
awk '$0 == "Grim Gearbox" { n = 4 } n && !--n { $0 = 60; found = 1 } { print } END { exit !found }' \
  "$tmp/DATA/OPPONENT.TXT" > "$tmp/opponents" && mv "$tmp/opponents" "$tmp/DATA/OPPONENT.TXT" ||
  { echo "no Grim Gearbox in OPPONENT.TXT"; exit 1; }
# Handler 14 sets the opponents' speed factor: 0 freezes them.
pickup_gives "$tmp/DATA" "Opponents frozen" 20 14 0
keys="$(cd "$(dirname "$0")" && pwd)/support/two_laps.keys"

env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_FRAMES=1340 ROADMANGLER_AI_SIGHT=25 ROADMANGLER_LOG=1 \
  ROADMANGLER_INPUT_SCRIPT="$keys" ROADMANGLER_TRACE="$tmp/race.trace" timeout -k 30 300 "$prog" > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/out"; exit 1; fi
freeze=$(sed -n 's/^Power-up 1 (Opponents frozen) starts at \([0-9]*\) ms$/\1/p' "$tmp/out")
if [ -z "$freeze" ]; then echo "the player never took the pickup"; exit 1; fi

# $2 frame, $4 game time, $26 $28 the player's car; from $33 on, 19 fields an
# opponent: "opponent i x y z physics p cheating c objective o grudge g status
# s pursuit p section c". The race starts at frame 163.
awk -v freeze="$freeze" '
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
      i = $(f + 1); x = $(f + 2); z = $(f + 4); o = $(f + 10); s = $(f + 14); p = $(f + 16); c = $(f + 18)
      if (!(i in chased)) {
        if (o == 2) {
          if ($2 >= 163) { printf "opponent %d first pursues at frame %d, in the race, not in the countdown\n", i, $2; bad = 1 }
          chased[i] = $2
        }
      } else if (!(i in frozen)) {
        if (o != 2 && $4 < freeze) { printf "opponent %d gave up the pursuit at frame %d, before the freeze\n", i, $2; bad = 1 }
        if (o == 7) frozen[i] = $4
      } else if (!(i in thawed)) {
        if (o == 2) { thawed[i] = $4; tx[i] = x; tz[i] = z; away[i] = sqrt((x - $26) ^ 2 + (z - $28) ^ 2) }
        else if (o != 7 && !(i in strayed)) { strayed[i] = 1; printf "opponent %d: objective %d after the freeze\n", i, o; bad = 1 }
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
      printf "opponent %d: pursuing from frame %d, frozen at %d ms, pursuing again at %d ms %.1f from the player\n", i, chased[i], frozen[i], thawed[i], away[i]
      if (!(i in frozen) || frozen[i] - freeze > 100) { printf "opponent %d was not frozen as the player took the pickup at %d ms\n", i, freeze; bad = 1; continue }
      if (!(i in thawed) || thawed[i] - freeze < 20000 || thawed[i] - freeze > 20100) { printf "opponent %d did not pursue again 20 s after the freeze\n", i; bad = 1; continue }
      if (!(i in on)) { printf "opponent %d never followed the trail\n", i; bad = 1; continue }
      if (!(i in joined)) { printf "opponent %d never came onto the way the player drove\n", i; bad = 1 }
      printf "opponent %d: on the trail at frames %d-%d (sections %d-%d): moved %.2f, ", i, on[i], till[i], first[i], last[i], moved[i]
      printf "at most %.3f off the way the player drove, up to %.2f off the straight line to the player\n", path[i], line[i]
      if (moved[i] < 5) { printf "opponent %d moved only %.2f along the trail\n", i, moved[i]; bad = 1 }
      if (path[i] > 0.5) { printf "opponent %d strayed %.3f from the way the player drove\n", i, path[i]; bad = 1 }
      if (line[i] < 1) { printf "opponent %d kept within %.2f of the straight line to the player\n", i, line[i]; bad = 1 }
      if (last[i] <= first[i]) { printf "opponent %d stayed on trail segment %d\n", i, first[i]; bad = 1 }
    }
    if (n != 1) { printf "%d opponents pursued the player, not 1\n", n; bad = 1 }
    exit bad
  }' "$tmp/race.trace"
