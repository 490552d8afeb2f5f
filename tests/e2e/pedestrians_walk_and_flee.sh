#!/usr/bin/env bash
# The people on the pavement beside the far straight: they spawn, walk about
# on their feet without going through the walls (on the raised pavement round
# the far corner as on the rest), and those the player's car bears down on as
# it comes round the far corner at speed run away from it.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

# The first lap of the two-lap drive, to the far straight (about 40 s); the
# rivals stay on the grid, out of the people's way.
env ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_FRAMES=960 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_LOG=1 \
  ROADMANGLER_INPUT_SCRIPT="$(dirname "$0")/support/two_laps.keys" ROADMANGLER_SCREENSHOT="$tmp/last.bmp" \
  timeout -k 30 300 "$prog" > "$tmp/race.out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/race.out"; exit 1; fi

fail=0
spawned=$(sed -n 's/^Pedestrians: \([0-9]*\) spawned/\1/p' "$tmp/race.out" | tail -n 1)
if [ -z "$spawned" ] || [ "$spawned" -lt 10 ] || [ "$spawned" -gt 40 ]; then
  echo "expected 10 to 40 people on the pavement, got '$spawned'"; fail=1
fi

# The log's lines "Ped N time T at X Y Z state S", twice a second for each
# simulated person: nobody sinks below the ground (the root stays at its
# clearance above it) or leaves the walled road (inner wall z = 10, outer
# z = 14, ends x = +-22), and most of them move.
read -r lines low out moved people < <(awk '
  /^Ped [0-9]+ time [0-9]+ at / {
    n++; id = $2
    if ($7 < 0.1) low++
    if ($8 <= 10 || $8 >= 14 || $6 <= -22 || $6 >= 22) out++
    if (!(id in x0)) { x0[id] = $6; z0[id] = $8 }
    x1[id] = $6; z1[id] = $8
  }
  END {
    for (id in x0) { people++; if ((x1[id] - x0[id]) ^ 2 + (z1[id] - z0[id]) ^ 2 > 0.09) moved++ }
    print n + 0, low + 0, out + 0, moved + 0, people + 0
  }' "$tmp/race.out")
if [ "$lines" -eq 0 ]; then echo "no person was ever simulated"; fail=1; fi
if [ "$low" -ne 0 ]; then echo "$low positions are below the ground"; fail=1; fi
if [ "$out" -ne 0 ]; then echo "$out positions are through a wall"; fail=1; fi
if [ "$people" -eq 0 ] || [ $((moved * 10)) -lt $((people * 8)) ]; then
  echo "only $moved of $people people walked"; fail=1
fi

# The pavement round the far corner, from x = 18, stands 0.2 up: the people
# spawned there ("Ped N spawned on X Y Z, its root at height H") stand the
# clearance of their moves (0.145) above it as the rest do above the ground,
# and those walking there keep their roots above it.
read -r raised low_spawns walked sunk < <(awk '
  / spawned on / {
    ground = $5 > 18 ? 0.2 : 0
    if ($5 > 18) raised++
    if ($12 - ground < 0.14 || $12 - ground > 0.15) low_spawns++
  }
  /^Ped [0-9]+ time [0-9]+ at / && $6 > 18.05 && $6 < 21.95 && $8 > 13.15 && $10 == 0 {
    walked++
    if ($7 < 0.2 + 0.14) sunk++
  }
  END { print raised + 0, low_spawns + 0, walked + 0, sunk + 0 }' "$tmp/race.out")
if [ "$raised" -eq 0 ] || [ "$walked" -eq 0 ]; then
  echo "$raised people spawned on the raised pavement and $walked positions of people walking were seen there"; fail=1
fi
if [ "$low_spawns" -ne 0 ]; then echo "$low_spawns people spawned off the clearance above the ground under them"; fail=1; fi
if [ "$sunk" -ne 0 ]; then echo "$sunk positions of people walking on the raised pavement are below its top"; fail=1; fi

# "Ped N time T flees the player's car at CX CZ from PX PZ": each one that
# fled the car is farther from where the car was 1.5 s later.
read -r fled away < <(awk '
  /flees the player.s car/ { id = $2; t[id] = $4; cx[id] = $9; cz[id] = $10; d0[id] = ($12 - $9) ^ 2 + ($13 - $10) ^ 2 }
  /^Ped [0-9]+ time [0-9]+ at / {
    id = $2
    if ((id in t) && !(id in seen) && $4 >= t[id] + 1500) {
      seen[id] = 1
      if (($6 - cx[id]) ^ 2 + ($8 - cz[id]) ^ 2 > d0[id]) away++
    }
  }
  END { for (id in t) fled++; print fled + 0, away + 0 }' "$tmp/race.out")
if [ "$fled" -eq 0 ]; then echo "nobody fled the player's car as it went by"; fail=1; fi
if [ "$away" -ne "$fled" ]; then echo "of $fled people who fled the car only $away got away from it"; fail=1; fi
exit $fail
