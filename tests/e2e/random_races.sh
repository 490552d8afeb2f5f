#!/usr/bin/env bash
# Seeded races of 3 minutes (4500 frames of 40 ms, or to the race's end) with
# random player keys (support/random_keys.awk: driving, the handbrake, camera
# changes, the in-car view, the recovery key and visits to the action replay
# with its cameras), the rivals racing. In no frame does the camera end inside a car's
# body or nearer it than the near plane (the in-car view inside the car it
# follows aside), and no car's body goes into a wall or ends inside one; the
# checks read the trace's camera and car bodies.
#
# It runs the seeds in RANDOM_RACE_SEEDS. CI's default is seed 5, a race that
# once left the camera in a car both ways found (the replay's manual camera
# begun inside the car after the in-car view, and a car on its roof by a
# wall); a race takes about 15 s, a minute under the sanitizers.
# RANDOM_RACE_SEEDS="$(seq 1 20)" runs the full table of 20 races.
set -u
prog="$1"
here="$(dirname "$0")"
. "$here/support/e2e.sh"
use_temp_dir
seeds="${RANDOM_RACE_SEEDS:-5}"

# One frame of the trace: $22-$24 the camera; "view M V R" the mode it was
# placed in, the car it follows (numbered as the bodies) and whether the
# replay plays. A frame that leaves the replay drew the replay's cars but its
# line holds the race's, so it is not checked. `near` is the race camera's
# near plane (GENERAL.TXT's hither): a camera nearer a body shows its inside.
# The car bodies against the walls' planes (support/car_bodies.awk's
# wall_depth): no hull reaches more than 0.1 past a wall in any frame (a hard
# hit can leave a car a few hundredths into a wall for a frame; one going
# through it goes a car's half-width and more), and none ends the race past
# one.
near=0.05
cat > "$tmp/check.awk" <<'CHECK'
{
  mode = -1; viewed = -9; replay = 0
  for (f = 29; f <= NF; f++) if ($f == "view") { mode = $(f + 1); viewed = $(f + 2); replay = $(f + 3); break }
  left_replay = was_replay && !replay
  was_replay = replay
  frames++
  reason = $14
  read_bodies()
  if (!bodies) { print "seed " seed ": frame " $2 " traces no car bodies"; bad = 1; exit }
  if (left_replay) next
  note_wall_depths()
  for (j = 1; j <= bodies; j++) {
    if (mode == 8 && body_id[j] == viewed) continue
    if (!inside_body(j, $22, $23, $24, near)) continue
    if (++shown <= 5)
      printf "seed %s: frame %s (time %s, camera mode %s): the camera at %s %s %s is inside car %s at %.3f %.3f %.3f\n",
             seed, $2, $4, mode, $22, $23, $24, body_id[j], body_m[j, 9], body_m[j, 10], body_m[j, 11]
    bad = 1
  }
}
END {
  # A race may end sooner (the player's car wasted, say), not otherwise.
  if (frames < 4500 && reason < 0) { printf "seed %s: the program ended after %d frames, the race still on\n", seed, frames; bad = 1 }
  if (shown > 5) printf "seed %s: ... %d such frames in all\n", seed, shown
  if (walls_crossed("seed " seed)) bad = 1
  exit bad
}
CHECK

failed=0
for seed in $seeds; do
  # A fresh installation each race: the camera types a race writes to its
  # options would carry into the next.
  rm -rf "$tmp/install"
  mkdir "$tmp/install"
  bin="$(dirname "$prog")"
  cp "$prog" "$bin"/*.so "$bin/Zandrix.ini" "$tmp/install/" && cp -r "$bin/DATA" "$tmp/install/DATA"
  awk -v seed="$seed" -v from=2000 -v to=200000 -f "$here/support/random_keys.awk" > "$tmp/keys.txt"
  env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED="$seed" ROADMANGLER_FRAMES=4500 \
    ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_TRACE="$tmp/trace" timeout -k 30 1500 "$tmp/install/roadmangler2" \
    > "$tmp/out" 2>&1
  rc=$?
  if [ "$rc" -ne 0 ]; then echo "seed $seed: roadmangler2 exited $rc:"; tail -n 20 "$tmp/out"; exit 1; fi
  awk -v seed="$seed" -v near="$near" -f "$here/support/car_bodies.awk" -f "$tmp/check.awk" "$tmp/trace" || failed=1
done
[ "$failed" -eq 0 ] && echo "seeds $seeds: the camera kept out of every car and every car out of the walls"
exit "$failed"
