#!/usr/bin/env bash
# The three opponents race the sample circuit while the player stands on the
# grid: each crosses the track's three checkpoints in order and completes a
# lap by following the path, none stands still for more than 5 s of race time
# once the start has released them, and none leaves the road.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_FRAMES=1700 \
  ROADMANGLER_TRACE="$tmp/race.trace" timeout 110 "$prog" > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/out"; exit 1; fi

# The trace's fields: $2 frame, $10 the start countdown; from $33 on, nine
# fields an opponent: "opponent i x y z physics p cheating c".
awk '
  function on_road(x, z) {
    if (x < 0) x = -x
    if (z < 0) z = -z
    return x <= 22 && z <= 14 && !(x < 18 && z < 10)
  }
  # Checkpoint k (1 the start line at x = 0 on the near straight, 2 the far
  # end at z = 0, 3 the far straight at x = 0) crossed between two positions.
  function crossed(px, pz, x, z) {
    if (px < 0 && x >= 0 && z < -10 && z > -14) return 1
    if (pz < 0 && z >= 0 && x > 18 && x < 22) return 2
    if (px > 0 && x <= 0 && z > 10 && z < 14) return 3
    return 0
  }
  {
    for (f = 33; f + 8 <= NF && $f == "opponent"; f += 9) {
      i = $(f + 1); x = $(f + 2); y = $(f + 3); z = $(f + 4)
      if (i in px) {
        k = crossed(px[i], pz[i], x, z)
        if (k) seq[i] = seq[i] k
      }
      if ($(f + 6) == 1 && (!on_road(x, z) || y < -0.5 || y > 1)) {
        printf "opponent %d left the road at frame %d: %.2f %.2f %.2f\n", i, $2, x, y, z; bad = 1
      }
      if ($10 == 0) {
        if (!(i in still_x) || (x - still_x[i]) ^ 2 + (z - still_z[i]) ^ 2 > 0.25) {
          still_x[i] = x; still_z[i] = z; still_from[i] = $2
        } else if ($2 - still_from[i] > 125 && !(i in stuck)) {
          printf "opponent %d stood at %.2f %.2f from frame %d to %d\n", i, x, z, still_from[i], $2; stuck[i] = 1; bad = 1
        }
      }
      px[i] = x; pz[i] = z; seen[i] = 1
    }
  }
  END {
    n = 0
    for (i in seen) {
      ++n
      if (seq[i] !~ /^1231/) { printf "opponent %d crossed the checkpoints %s, not 1, 2, 3 and 1 again\n", i, seq[i]; bad = 1 }
      else if (seq[i] !~ /^(123)+1?2?$/) { printf "opponent %d crossed the checkpoints out of order: %s\n", i, seq[i]; bad = 1 }
    }
    if (n != 3) { printf "the trace shows %d opponents, not 3\n", n; bad = 1 }
    exit bad
  }' "$tmp/race.trace"
