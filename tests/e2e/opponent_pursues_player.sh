#!/usr/bin/env bash
# A ram sets off nothing: the player drives into the rival ahead on the start
# straight, which comes back for the player, and no opponent's grudge rises,
# none is held (status 7) once the race has started, and none turns to
# pursuing. A pursuit begins by the opponents' own choices; a dared opponent
# (ROADMANGLER_DARE: Pinky, definition 3, on the grid beside the player)
# pursues from its first choice. With the player standing on the grid it
# shows status 6 and 7 until the start, then 1; it drives straight at a
# point by the player's car (pursuit state 2 on its private section 10000),
# keeping within 3 units (hovering close); it rams the standing car again and again, which
# leaves no mark (a ram of a standing quarry would back it off within 3 s),
# and backs off (pursuit state 3) only once it has hovered close for 7 s of
# the race clock; it chooses again once the pursuit is 10 s old, and on
# choosing again (its grudge rising) pursues on, backing off 7 s into that
# pursuit. A second run of the same race moves the opponents the same way.
# The race path runs both ways in the test's copies (two_way_race_path), so
# that the rivals can turn back towards the player.
#
# What the dared run draws from the race's random numbers no longer decides
# it (keen_pinky), but the order of the grid is drawn too: the run holds on
# seeds that put Pinky beside the player or behind (1, 2, 5, 7 and 8 of the
# first eight; ROADMANGLER_SEED, CTest runs seed 1); two places ahead, her
# second pursuit strays past 3 units.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
use_temp_dir
here="$(cd "$(dirname "$0")" && pwd)"
seed="${ROADMANGLER_SEED:-1}"
printf '# The player stands on the grid.\n' > "$tmp/still.keys"

# keen_pinky DATA_DIR: Pinky's strength (3 as shipped) is 14 in this copy,
# so that her aggressiveness (1.25) makes her spotting of the player a
# certain pursuit while her grudge is at least 83: the dared grudge of 90
# less what it decays. When her first pursuit has run its 10 s she sees the player
# beside her and pursues again at once, rather than at a spotting drawn from
# the race's random numbers after she has driven off (a second pursuit from
# the far side of the straight meets the wall beyond the player and struggles
# there).
keen_pinky() {
  local file="$1/OPPONENT.TXT"
  awk '$0 == "Pinky" { n = 3 } n && !--n { if ($0 != 3) exit 1; $0 = 14 } { print }' "$file" > "$file.new" &&
    mv "$file.new" "$file" || { echo "no strength of Pinky's to change in $file"; exit 1; }
}

# run NAME KEYS [VAR=VALUE...]: the race to frame 640 from a fresh copy of the
# installation in $tmp/NAME, its trace in $tmp/NAME.trace. Every run's copy
# has a path of the same length and starts without the files a run writes
# beside itself.
run() {
  local name="$1" keys="$2" bin
  shift 2
  bin="$(dirname "$prog")"
  mkdir "$tmp/$name" && cp "$prog" "$bin"/*.so "$bin/Zandrix.ini" "$tmp/$name/" && cp -r "$bin/DATA" "$tmp/$name/DATA" || exit 1
  two_way_race_path "$tmp/$name/DATA"
  [ "$name" = ram ] || keen_pinky "$tmp/$name/DATA"
  env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED="$seed" ROADMANGLER_FRAMES=640 "$@" \
    ROADMANGLER_INPUT_SCRIPT="$keys" ROADMANGLER_TRACE="$tmp/$name.trace" timeout -k 30 300 "$tmp/$name/roadmangler2" \
    > "$tmp/$name.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$name.out"; exit 1; fi
}

# $2 frame, $4 game time, $26 $28 the player's car; from $33 on, 19 fields an
# opponent: "opponent i x y z physics p cheating c objective o grudge g status
# s pursuit p section c".
run ram "$here/support/ram.keys"
awk '
  {
    for (f = 33; f + 18 <= NF && $f == "opponent"; f += 19) {
      i = $(f + 1); o = $(f + 10); g = $(f + 12); s = $(f + 14)
      d = sqrt(($(f + 2) - $26) ^ 2 + ($(f + 4) - $28) ^ 2)
      if (s != 6 && s != 7) started = 1
      if (started && d < 1.5 && !(i in touched)) { touched[i] = $2; printf "the player touches opponent %d at frame %d\n", i, $2 }
      if ((i in grudge) && g > grudge[i]) { printf "opponent %d: grudge %d then %d at frame %d\n", i, grudge[i], g, $2; bad = 1 }
      if (started && s == 7) { printf "opponent %d held at frame %d\n", i, $2; bad = 1 }
      if (o == 2) { printf "opponent %d pursues at frame %d\n", i, $2; bad = 1 }
      grudge[i] = g
    }
  }
  END {
    if (length(touched) == 0) { print "the player touched no opponent"; bad = 1 }
    exit bad
  }' "$tmp/ram.trace" || exit 1

run first "$tmp/still.keys" ROADMANGLER_DARE=3
awk '
  {
    for (f = 33; f + 18 <= NF && $f == "opponent"; f += 19) {
      i = $(f + 1); o = $(f + 10); g = $(f + 12); s = $(f + 14); p = $(f + 16); c = $(f + 18)
      d = sqrt(($(f + 2) - $26) ^ 2 + ($(f + 4) - $28) ^ 2)
      if (o == 2 && !(i in chasing)) {
        # A pursuit begins: from the race start (the dare), else with the grudge raised.
        if (!(i in pursuits) && $2 != 0) { printf "opponent %d first pursues at frame %d, not from the start\n", i, $2; bad = 1 }
        if ((i in pursuits) && g <= grudge[i]) { printf "opponent %d pursues again with its grudge at %d\n", i, g; bad = 1 }
        chasing[i] = 1; since[i] = $4; ++pursuits[i]; backed[i, pursuits[i]] = -1
      } else if (o != 2 && (i in chasing)) {
        delete chasing[i]; chose[i, pursuits[i]] = $4 - since[i]
      }
      if ((i in chasing) && s != 6 && s != 7) {
        # The first pursuit runs from the race clock start; the player stands still.
        if (s != 1) { printf "opponent %d pursues with status %d at frame %d\n", i, s, $2; bad = 1 }
        if (p == 2 && c != 10000) { printf "opponent %d follows section %d in sight of its quarry\n", i, c; bad = 1 }
        if (p == 2 && d > 3 && pursuits[i] <= 2) { printf "opponent %d %.1f from the standing player at frame %d\n", i, d, $2; bad = 1 }
        if (p == 3 && backed[i, pursuits[i]] < 0) backed[i, pursuits[i]] = $4 - since[i]
        if (pursuits[i] == 1 && s == 1 && seen_status[i] != 1 && seen_status[i] != 7) { printf "opponent %d: status %d then 1\n", i, seen_status[i]; bad = 1 }
      }
      seen_status[i] = s; grudge[i] = g
    }
  }
  END {
    for (i in pursuits) {
      ++n
      for (k = 1; k <= pursuits[i]; ++k) {
        if (!((i, k) in chose)) continue
        printf "opponent %d, pursuit %d: backing off after %d ms, choosing again after %d ms\n", i, k, backed[i, k], chose[i, k]
        # The first pursuit, begun in the countdown, backs off at 10 s of the
        # race clock (its last back-off, none, counts from 0); later ones after
        # 7 s close to the player.
        lo = k == 1 ? 7800 : 7000; hi = k == 1 ? 7900 : 7500
        if (backed[i, k] < lo || backed[i, k] > hi) { printf "opponent %d did not back off %d-%d ms into pursuit %d\n", i, lo, hi, k; bad = 1 }
        if (chose[i, k] < 10000 || chose[i, k] > 10200) { printf "opponent %d did not choose again 10 s into pursuit %d\n", i, k; bad = 1 }
        ++done
      }
    }
    if (n != 1) { printf "%d opponents pursued the player, not 1\n", n; bad = 1 }
    if (done < 2) { printf "%d pursuits ran their 10 s, not 2\n", done; bad = 1 }
    exit bad
  }' "$tmp/first.trace" || exit 1

run again "$tmp/still.keys" ROADMANGLER_DARE=3
# The opponents' fields of both runs, frame by frame.
opponents() { awk '{ s = $2; for (f = 33; f <= NF; ++f) s = s " " $f; print s }' "$1"; }
if ! cmp -s <(opponents "$tmp/first.trace") <(opponents "$tmp/again.trace"); then
  echo "two runs of the same script moved the opponents differently:"
  diff <(opponents "$tmp/first.trace") <(opponents "$tmp/again.trace") | head -n 5
  exit 1
fi
