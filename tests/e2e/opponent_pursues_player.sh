#!/usr/bin/env bash
# The player drives into the rival ahead on the start straight: that
# opponent's grudge jumps, it turns to pursuing the player (objective 2) and
# its status code changes to 1 on the way; it chases the player's car straight
# at a point ahead of it (pursuit state 2 on its private section 10000),
# keeping close, backs off after hovering close to its quarry for 7 s without
# ramming it (pursuit state 3), and chooses again once the pursuit is 10 s old.
# A second run of the same script moves the opponents the same way. The race
# path runs both ways in the test's copies (two_way_race_path), so that the
# rival turns back towards the player.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
use_temp_dir
keys="$(dirname "$0")/support/ram.keys"

# run NAME: the race to frame 640 from a fresh copy of the installation in
# $tmp/NAME, its trace in $tmp/NAME.trace. Both runs' copies have paths of
# the same length and start without the files a run writes beside itself.
run() {
  local bin
  bin="$(dirname "$prog")"
  mkdir "$tmp/$1" && cp "$prog" "$bin"/*.so "$bin/Zandrix.ini" "$tmp/$1/" && cp -r "$bin/DATA" "$tmp/$1/DATA" || exit 1
  two_way_race_path "$tmp/$1/DATA"
  env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_FRAMES=640 \
    ROADMANGLER_INPUT_SCRIPT="$keys" ROADMANGLER_TRACE="$tmp/$1.trace" timeout -k 30 300 "$tmp/$1/roadmangler2" > "$tmp/$1.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$1.out"; exit 1; fi
}

run first
# $2 frame, $4 game time, $26 $28 the player's car; from $33 on, 19 fields an
# opponent: "opponent i x y z physics p cheating c objective o grudge g status
# s pursuit p section c".
awk '
  {
    for (f = 33; f + 18 <= NF && $f == "opponent"; f += 19) {
      i = $(f + 1); o = $(f + 10); g = $(f + 12); s = $(f + 14); p = $(f + 16); c = $(f + 18)
      d = sqrt(($(f + 2) - $26) ^ 2 + ($(f + 4) - $28) ^ 2)
      if (!(i in chased)) {
        # Before the pursuit: the grudge jumps at a touch of the player.
        if ((i in grudge) && g >= grudge[i] + 10 && d < 1.5) rammed[i] = $4
        if (o == 2) {
          if (!(i in rammed) || $4 - rammed[i] > 200) { printf "opponent %d pursues at frame %d with no ram before\n", i, $2; bad = 1 }
          chased[i] = $4; before[i] = status[i]
        }
      } else if (!(i in chose)) {
        t = $4 - chased[i]
        if (o != 2) {
          chose[i] = t
        } else {
          if (s != 1) { printf "opponent %d pursues with status %d at frame %d\n", i, s, $2; bad = 1 }
          if (p == 2 && c != 10000) { printf "opponent %d follows section %d in sight of its quarry\n", i, c; bad = 1 }
          if (p == 2 && t < 5000 && d > 4) { printf "opponent %d fell %.1f behind at frame %d\n", i, d, $2; bad = 1 }
          if (p == 3 && !(i in backed)) backed[i] = t
        }
      }
      grudge[i] = g; status[i] = s
    }
  }
  END {
    for (i in chased) {
      printf "opponent %d: status %d then 1, pursuing for %d ms, backing off after %d ms\n", i, before[i], chose[i], backed[i]
      if (before[i] == 1) { printf "opponent %d had status 1 before it pursued\n", i; bad = 1 }
      if (!(i in backed) || backed[i] < 7000 || backed[i] > 7500) { printf "opponent %d did not back off 7 s into the pursuit\n", i; bad = 1 }
      if (!(i in chose) || chose[i] < 10000 || chose[i] > 10200) { printf "opponent %d did not choose again 10 s into the pursuit\n", i; bad = 1 }
      ++n
    }
    if (n != 1) { printf "%d opponents pursued the player, not 1\n", n; bad = 1 }
    exit bad
  }' "$tmp/first.trace" || exit 1

run again
# The opponents' fields of both runs, frame by frame.
opponents() { awk '{ s = $2; for (f = 33; f <= NF; ++f) s = s " " $f; print s }' "$1"; }
if ! cmp -s <(opponents "$tmp/first.trace") <(opponents "$tmp/again.trace"); then
  echo "two runs of the same script moved the opponents differently:"
  diff <(opponents "$tmp/first.trace") <(opponents "$tmp/again.trace") | head -n 5
  exit 1
fi
