#!/usr/bin/env bash
# The physics benchmarks beside the other library's programs for the same
# scenes, run one after the other on one core so that the ratios come from
# one run side by side: the boxes, the tower and the car scene. Builds the
# other library's programs from their sources (with g++ and its headers in
# /usr/include/bullet) into a temporary folder; prints each of its lines,
# ours, and for the cars both motions' circles and sliding beside the times.
#   tests/bench/physics_side_by_side.sh [BUILD [SOURCES]]
#     (build; bench/bullet of the shared folder beside the tree, else of /work/shared)
# PHYSICS_BENCHMARK_CPU picks the core (0).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "${1:-build}")"
beside="$here/../../../shared/bench/bullet"
[ -d "$beside" ] || beside=/work/shared/bench/bullet
sources="$(realpath "${2:-$beside}")"
cpu="${PHYSICS_BENCHMARK_CPU:-0}"
if [ ! -d /usr/include/bullet ]; then echo "the other library's headers are missing (/usr/include/bullet)"; exit 1; fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for scene in boxes tower vehicles; do
  g++ -O2 -I/usr/include/bullet "$sources/$scene.cpp" -lBulletDynamics -lBulletCollision -lLinearMath \
    -o "$tmp/$scene" &
done
wait

# us LINE: the first "N us/step" figure of a line.
us() { sed -n 's/.*: \([0-9.]*\) us\/step.*/\1/p' <<<"$1" | head -n 1; }

theirs=$(taskset -c "$cpu" "$tmp/boxes")
tower=$(taskset -c "$cpu" "$tmp/tower")
echo "$theirs"
echo "$tower"
taskset -c "$cpu" "$build/bench/physics_benchmark" --vs-boxes "$(us "$theirs")" --vs-tower "$(us "$tower")"

cars=$(taskset -c "$cpu" "$tmp/vehicles")
echo "$cars" | head -n 2
taskset -c "$cpu" "$build/bench/vehicles_benchmark" --vs "$(us "$cars")" | tee "$tmp/ours.txt" | head -n 2
tail -n 1 "$tmp/ours.txt"
their_car=$(sed -n 2p <<<"$cars")
our_car=$(sed -n 2p "$tmp/ours.txt")
printf 'car 0 circle: theirs r %s, ours r %s; sliding: theirs %s wheel-steps, ours %s wheel-steps\n' \
  "$(sed -n 's/.* r \([0-9.]*\),.*/\1/p' <<<"$their_car")" "$(sed -n 's/.*circle r \([0-9.]*\) .*/\1/p' <<<"$our_car")" \
  "$(sed -n 's/.*sliding on \([0-9]*\) wheel-steps.*/\1/p' <<<"$their_car")" \
  "$(sed -n 's/.*sliding steps [0-9]* (\([0-9]*\) wheel-steps);.*/\1/p' <<<"$our_car")"
