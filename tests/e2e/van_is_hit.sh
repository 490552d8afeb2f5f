#!/usr/bin/env bash
# The sample circuit's van. It waits at the foot of the far end; while the
# player drives the two laps it climbs the far end slowly, is overtaken there
# by the player and drives on along its loop (through the middles of its
# sections in order, at least up the far end and over onto the far straight),
# on the road and level, shown when near, untouched. In a second run the
# player's car runs into the back of it on the far end: the van becomes a
# free physics object and is shoved along while the player's car takes
# damage; once the player has driven on out of range it goes back to its
# first node, and when the player comes round again it drives off from there.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
keys="$(cd "$(dirname "$0")/support" && pwd)"

# run NAME KEYS FRAMES: the race, its trace in $tmp/NAME.trace.
run() {
  env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_FRAMES="$3" ROADMANGLER_OPPONENTS_STOPPED=1 \
    ROADMANGLER_INPUT_SCRIPT="$keys/$2" ROADMANGLER_TRACE="$tmp/$1.trace" timeout -k 30 800 "$prog" \
    > "$tmp/$1.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$1.out"; exit 1; fi
}
run laps two_laps.keys 2500
run crash van_crash.keys 2600

# The drone's fields: "drone 0 x y z state s shown k".
drone='{ for (f = 1; f <= NF; f++) if ($f == "drone") { x = $(f + 2); y = $(f + 3); z = $(f + 4); s = $(f + 6); k = $(f + 8) } }'

# The loop's nodes from the van's first one (node 5 of the track file).
nodes=(20.7,-13.1 20.7,12.8 6,10.9 -19.1,10.9 -19.1,-10.9 8,-10.9 14,-13.1)
awk -v nodes="${nodes[*]}" "$drone"'
  BEGIN {
    n = split(nodes, list, " ")
    for (i = 1; i <= n; i++) { split(list[i], p, ","); px[i - 1] = p[1]; pz[i - 1] = p[2] }
    for (i = 0; i < n; i++) { j = (i + 1) % n; mx[i] = (px[i] + px[j]) / 2; mz[i] = (pz[i] + pz[j]) / 2 }
    next_mid = 0
  }
  {
    ax = x < 0 ? -x : x; az = z < 0 ? -z : z
    if (!(ax < 22 && az < 14 && (ax > 18 || az > 10))) { printf "the van left the road at frame %d: %.2f %.2f\n", $2, x, z; bad = 1; exit 1 }
    if (y < -0.05 || y > 0.05) { printf "the van is at height %.3f at frame %d\n", y, $2; bad = 1; exit 1 }
    if (s != 2) { printf "the van went to state %d at frame %d\n", s, $2; bad = 1; exit 1 }
    if (k) shown = 1
    if (next_mid < n && (x - mx[next_mid]) ^ 2 + (z - mz[next_mid]) ^ 2 < 0.25 ^ 2) next_mid++
  }
  END {
    if (bad) exit 1
    if (next_mid < 2) { printf "the van passed the middles of only %d of its %d sections in order\n", next_mid, n; exit 1 }
    if (!shown) { print "the van was never shown"; exit 1 }
  }' "$tmp/laps.trace" || exit 1

awk "$drone"'
  {
    if (s == 3 && !hit) { hit = $2; hx = x; hz = z; hit_damage = $32 - damage }
    if (hit && $2 == hit + 20) shoved = sqrt((x - hx) ^ 2 + (z - hz) ^ 2)
    if (hit && s == 1 && !back) { back = $2; bx = x; bz = z }
    if (back && s == 2 && !went) { sx = x; sz = z; went = 1 }
    if (went) far = sqrt((x - sx) ^ 2 + (z - sz) ^ 2)
    damage = $32
  }
  END {
    if (!hit) { print "the player never hit the van"; exit 1 }
    if (hit_damage <= 0) { printf "the player hit the van at frame %d but took no damage\n", hit; exit 1 }
    if (shoved < 1) { printf "hit at frame %d, the van moved only %.2f in the next 20 frames\n", hit, shoved; exit 1 }
    if (!back || bx != 20.7 || bz != -13.1) { printf "the van did not go back to its first node (frame %d: %.2f %.2f)\n", back, bx, bz; exit 1 }
    if (far < 2) { printf "back at its first node at frame %d, the van drove only %.2f\n", back, far; exit 1 }
  }' "$tmp/crash.trace"
