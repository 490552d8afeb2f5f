#!/usr/bin/env bash
# The first lap shows what the game does: a player driving the two-lap script
# (support/two_laps.keys) with the rivals racing, seeded and on the stepped
# clock, meets the van of traffic and passes people before the lap counter
# reaches lap 2. From the trace, while the first lap is raced: the van is
# shown on the screen, the player's car comes within 1 unit (about 7 m,
# centre to centre: a few metres between their sides) of it, and while they
# are within 2 units one passes the other (the van first ahead of the car,
# then behind, or the other way); and some person with a figure in the world
# stands within 2 units of the car (the people keep to their pavement, whose
# edge lies 1.45 units from the car's line along the far straight). The seed
# also sets the grid, and the script is written for the player's place at
# the back on the wall side (-10.4, -13), which seeds 1, 6, 8, 11 and 14 give. FIRST_LAP_SEEDS lists the
# seeds to run: 6 by default, whose rivals leave the player's line clear
# round the far end; FIRST_LAP_SEEDS="1 6 8 11 14" runs them all.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

bad=0
for seed in ${FIRST_LAP_SEEDS:-6}; do
  run_on_laps "lap$seed" 1030 ROADMANGLER_SEED=$seed
  # The trace's fields: $26 $28 the player's car on the grid, then by name:
  # "lap n/2", "countdown c", "reason r", "car x y z", "drone i x y z state s
  # shown k", "ped i x y z" for each person with a figure and, last, "heading
  # x z", the way the player's car faces.
  awk -v seed="$seed" '
    NR == 1 && !($26 + 10.4 < 0.01 && $26 + 10.4 > -0.01 && $28 + 13 < 0.01 && $28 + 13 > -0.01) {
      printf "seed %d puts the player at %s %s on the grid, not where the script starts\n", seed, $26, $28
      wrong = 1; exit 1
    }
    {
      van = ""; near_ped = 99
      for (f = 1; f <= NF; f++) {
        if ($f == "lap") lap = $(f + 1)
        else if ($f == "countdown") countdown = $(f + 1)
        else if ($f == "reason") reason = $(f + 1)
        else if ($f == "car") { cx = $(f + 1); cz = $(f + 3) }
        else if ($f == "drone" && $(f + 1) == 0) { van = 1; vx = $(f + 2); vz = $(f + 4); shown = $(f + 8) }
        else if ($f == "ped") { d = sqrt(($(f + 2) - cx) ^ 2 + ($(f + 4) - cz) ^ 2); if (d < near_ped) near_ped = d }
        else if ($f == "heading") { hx = $(f + 1); hz = $(f + 2) }
      }
      if (lap != "1/2" || countdown != 0 || reason != -1) next
      last = $2
      if (near_ped < closest_ped) { closest_ped = near_ped; ped_frame = $2 }
      if (van == "") next
      d = sqrt((vx - cx) ^ 2 + (vz - cz) ^ 2)
      if (shown && d < closest_van) { closest_van = d; van_frame = $2 }
      # Ahead (1) or behind (-1) the car, counted while they are close.
      if (d < 2) {
        side = (vx - cx) * hx + (vz - cz) * hz > 0 ? 1 : -1
        if (was && side != was) passed = $2
        was = side
      } else {
        was = 0
      }
    }
    BEGIN { closest_van = 99; closest_ped = 99 }
    END {
      if (wrong) exit 1
      printf "seed %d: first lap to frame %d; the van shown %.2f from the car at frame %d, passed at frame %s; a person %.2f from it at frame %d\n",
        seed, last, closest_van, van_frame, passed ? passed : "-", closest_ped, ped_frame
      if (last < 900) { print "the first lap was not raced"; exit 1 }
      if (closest_van >= 1) { print "the player never met the van on the first lap"; exit 1 }
      if (!passed) { print "neither the player nor the van passed the other on the first lap"; exit 1 }
      if (closest_ped >= 2) { print "the player passed no person on the first lap"; exit 1 }
    }' "$tmp/lap$seed.trace" || bad=1
done
exit $bad
