#!/usr/bin/env bash
# The player drives the two-lap script (support/two_laps.keys) while the three
# rivals race, seeded and on the stepped clock, on several seeds: each race ends
# with both laps done (race-over reason 0), no rival stands still (within 1
# unit of one place) for more than 5 s while its objective is to race
# (objective 1), and each drives more than 100 units, most of a lap, before
# the race ends. Prints a table, a row a seed.
#
# The seed also sets the grid: the rivals' places and so the player's. The
# script is written for the player's place at the back on the wall side
# (-10.4, -13), behind the three rivals; the first five seeds that put the
# player there are 1, 6, 8, 11 and 14. It runs the seeds in
# RIVAL_RACE_SEEDS: CI's default is 1 (the race benchmark's) and 8, the two
# whose races showed each fault mended (rivals wedged nose-in at a corner for
# 10 and 28 s, the player never finishing); a race takes about 15 s, minutes
# under the sanitizers. RIVAL_RACE_SEEDS="1 6 8 11 14" runs the full table.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
quiet_ford "$tmp/DATA"
laps="$(cd "$(dirname "$0")" && pwd)/support/two_laps.keys"

printf '%-5s %-7s %-6s %-6s %-26s %s\n' seed reason frame lap "longest stand racing (s)" "driven by each rival"
bad=0
for seed in ${RIVAL_RACE_SEEDS:-1 8}; do
  env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=$seed ROADMANGLER_FRAMES=3100 \
    ROADMANGLER_INPUT_SCRIPT="$laps" ROADMANGLER_TRACE="$tmp/$seed.trace" timeout -k 30 400 "$prog" > "$tmp/$seed.out" 2>&1
  rc=$?
  if [ "$rc" -ne 0 ]; then echo "seed $seed: roadmangler2 exited $rc:"; tail -n 20 "$tmp/$seed.out"; exit 1; fi
  # The trace's fields: $2 frame, $4 game time, $10 the start countdown, $14
  # the race-over reason, $16 the lap, $26 $28 the player's car; from $33 on,
  # 19 fields an opponent: "opponent i x y z physics p cheating c objective o
  # grudge g status s pursuit p section c".
  awk -v seed="$seed" '
    NR == 1 && !($26 + 10.4 < 0.01 && $26 + 10.4 > -0.01 && $28 + 13 < 0.01 && $28 + 13 > -0.01) {
      printf "seed %d puts the player at %s %s on the grid, not where the script starts\n", seed, $26, $28; wrong = 1
    }
    {
      racing = $10 == 0 && $14 == -1
      for (f = 33; f + 18 <= NF && $f == "opponent"; f += 19) {
        i = $(f + 1); x = $(f + 2); z = $(f + 4); o = $(f + 10)
        if (!racing) { delete at[i]; continue }
        if (i in px) driven[i] += sqrt((x - px[i]) ^ 2 + (z - pz[i]) ^ 2)
        px[i] = x; pz[i] = z
        # A stand lasts while the rival stays within 1 unit of where it began;
        # its time counts while the rival races.
        if (!(i in at) || (x - ax[i]) ^ 2 + (z - az[i]) ^ 2 > 1) { at[i] = $4; ax[i] = x; az[i] = z; stood[i] = 0 }
        else if (o == 1) stood[i] += $4 - last[i]
        last[i] = $4
        if (stood[i] > longest[i]) { longest[i] = stood[i]; where[i] = sprintf("%.1f,%.1f at frame %d", x, z, $2) }
      }
      if ($14 != -1 && reason == "") { reason = $14; frame = $2; lap = $16 }
    }
    END {
      if (reason == "") { reason = "none"; frame = "-"; lap = $16 }
      stands = ""; drives = ""
      for (i = 0; i < 3; ++i) {
        stands = stands sprintf("%s%.1f", i ? " " : "", longest[i] / 1000)
        drives = drives sprintf("%s%.0f", i ? " " : "", driven[i])
      }
      printf "%-5s %-7s %-6s %-6s %-26s %s\n", seed, reason, frame, lap, stands, drives
      if (reason != 0) { printf "seed %d: the race did not end with both laps done\n", seed; wrong = 1 }
      for (i = 0; i < 3; ++i) {
        if (longest[i] > 5000) { printf "seed %d: rival %d stood %.1f s racing, at %s\n", seed, i, longest[i] / 1000, where[i]; wrong = 1 }
        if (driven[i] < 100) { printf "seed %d: rival %d drove only %.1f\n", seed, i, driven[i]; wrong = 1 }
      }
      exit wrong
    }' "$tmp/$seed.trace" || bad=1
done
exit $bad
