#!/usr/bin/env bash
# A drone path made in the game's own editor and made two-way there, copied
# into the track file as the editor writes it, loads and the van drives it.
# In a first race with the edit keys allowed and no traffic on the track, the
# player drives the two laps' way (support/two_laps.keys) to the far end and,
# in "AI Cars", drops a node at the camera at its foot, stretches the path
# over two more nodes up the far end and ends it at a fourth; the two-way key
# then turns the chain two-way, which leaves its first node a section without
# a link and its last node's first section without one (-1). The file the
# editor wrote becomes the track's drone path section, a van on its second
# node; in a second race the player drives the same way, and as it comes near
# the van drives along the chain, on its line, from node to node.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
track="$tmp/DATA/RACES/TRACK1/TRACK1.TXT"

# No nodes at first: the editor's file then holds the new chain alone.
awk '/^START OF DRONE PATHS$/ { print; print 1; print 0; skip = 1; next } /^END OF DRONE PATHS$/ { skip = 0 } !skip' \
  "$track" > "$track.new" && mv "$track.new" "$track"

# The sample key map in "AI Cars" (L four times from the start): M shows the
# paths, O a new node stretching a band, P a node on the band stretching on, S
# a node ending the band, F11 the two-way path. The race's first frame is at
# about 2.2 s; the player's car drives up the far end (x near 20) from z -12
# at 24 s to z 4 at 30.6 s, the camera a unit behind it.
{
  for t in 3000 3400 3800 4200; do tap $t L; done
  tap 4600 M
  tap 25000 O
  tap 27000 P
  tap 29000 P
  tap 30600 S
  tap 30800 F11
  awk '!/^#/ && NF && $1 < 31000' "$e2e_support/two_laps.keys"
} | sort -n -s -k1,1 > "$tmp/edit.keys"

# run NAME KEYS FRAMES [VAR=VALUE ...]: a race, its trace in $tmp/NAME.trace.
run() {
  local name="$1" keys="$2" frames="$3"
  shift 3
  env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_FRAMES="$frames" ROADMANGLER_LOG=1 \
    ROADMANGLER_INPUT_SCRIPT="$keys" ROADMANGLER_TRACE="$tmp/$name.trace" "$@" timeout -k 30 300 "$prog" \
    > "$tmp/$name.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc in the $name race:"; tail -n 20 "$tmp/$name.out"; exit 1; fi
}
run edit "$tmp/edit.keys" 750 ROADMANGLER_EDIT_KEYS=1

paths="$tmp/DATA/DPATH000.TXT"
[ -s "$paths" ] || { echo "the editor wrote no drone path file"; exit 1; }
# The chain as written: four nodes, all two-way, each with two sections; the
# first node's second section and the last node's first have no link.
awk '/^\t-?[0-9]+\.[0-9]+, / { n++ }
     /^\t\t/ { s++; link[n, s] = $1 + 0 } /^\t[0-9]+$/ { s = 0 }
     /^\t[-0-9]+, [0-9]+, [-0-9]+$/ { if ($2 + 0 != 1) one_way = 1 }
     END {
       if (n != 4 || one_way || link[1, 2] != -1 || link[4, 1] != -1 || link[2, 1] != 2 || link[3, 2] != 1) {
         print "the editor did not write a two-way chain of four nodes:"; exit 1
       }
     }' "$paths" || { cat "$paths"; exit 1; }

# The editor's file as the track's drone path section, a van on node 1.
awk -v paths="$paths" '
  /^START OF DRONE PATHS$/ {
    while ((getline line < paths) > 0) { if (line ~ /^\/\/ 1:$/) van = 1; if (van && line == "\tNONE") { line = "\tVAN"; van = 0 } print line }
    skip = 1; next
  }
  /^END OF DRONE PATHS$/ { skip = 0; next }
  !skip' "$track" > "$track.new" && mv "$track.new" "$track"
grep -q '^	VAN$' "$track" || { echo "no van was put on the chain"; exit 1; }

run drive "$e2e_support/two_laps.keys" 800

# The chain's nodes (x y z), then the van's places from the trace ("drone 0 x
# y z state s shown k"): it drives (state 2) at least 1 unit from its node,
# never more than 0.05 off the chain's line between two of its nodes.
nodes=$(awk '/^\t-?[0-9]+\.[0-9]+, / { gsub(",", ""); printf "%s %s %s ", $1, $2, $3 }' "$paths")
awk -v nodes="$nodes" '
  BEGIN { n = split(nodes, c, " ") / 3; for (i = 0; i < n; i++) { x[i] = c[3 * i + 1]; y[i] = c[3 * i + 2]; z[i] = c[3 * i + 3] } }
  # off(px, py, pz): the distance from the point to the nearest section.
  function off(px, py, pz,   i, dx, dy, dz, l, t, ex, ey, ez, d, best) {
    best = 1e9
    for (i = 0; i + 1 < n; i++) {
      dx = x[i + 1] - x[i]; dy = y[i + 1] - y[i]; dz = z[i + 1] - z[i]; l = dx * dx + dy * dy + dz * dz
      t = l > 0 ? ((px - x[i]) * dx + (py - y[i]) * dy + (pz - z[i]) * dz) / l : 0
      t = t < 0 ? 0 : t > 1 ? 1 : t
      ex = px - x[i] - t * dx; ey = py - y[i] - t * dy; ez = pz - z[i] - t * dz; d = sqrt(ex * ex + ey * ey + ez * ez)
      if (d < best) best = d
    }
    return best
  }
  {
    for (f = 1; f <= NF; f++) if ($f == "drone") { vx = $(f + 2); vy = $(f + 3); vz = $(f + 4); s = $(f + 6); seen = 1 }
    if (s != 2) next
    driving = 1
    if (off(vx, vy, vz) > 0.05) { printf "the van is %.3f off its path at frame %d: %s %s %s\n", off(vx, vy, vz), $2, vx, vy, vz; bad = 1; exit 1 }
    d = sqrt((vx - x[1]) ^ 2 + (vz - z[1]) ^ 2); if (d > far) far = d
  }
  END {
    if (bad) exit 1
    if (!seen) { print "the race has no van"; exit 1 }
    if (!driving) { print "the van never drove"; exit 1 }
    if (far < 1) { printf "the van drove only %.2f from its node\n", far; exit 1 }
    printf "the van drove %.2f from its node along the two-way chain\n", far
  }' "$tmp/drive.trace"
