#!/usr/bin/env bash
# The player's car, driven by script into the outer wall at the end of the
# start straight, loses its door, which falls and lies on the road. Backed
# into the infield's corner, the car is cut in two; the recovery key welds it
# whole again and the race goes on. In a copy of the installation the general
# settings let parts come off and cars be cut by lighter blows. The blow that
# cuts the car sets a damage unit smoking, at a fire point on the half the cut
# takes away: that fire goes out at once.
#
# The drive meets the same walls and corner whatever the seed: nobody else
# is on the track, no blow before the cut draws from the race's random
# numbers (none damages a unit, and each dents the car, below the crush
# file's twist threshold, rather than twist it at chance), and the grid is
# moved so that the car starts on the same spot wherever the draws for the
# grid place it. Any seed passes (ROADMANGLER_SEED; CTest runs seed 1).
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
copy_installation "$prog"
seed="${ROADMANGLER_SEED:-1}"

# GENERAL.TXT: the edge split factor (line 27) and the detach threshold
# (line 39), lowered from the shipped 4.5 and 0.8; the damage a cut does to
# every unit (lines 30 and 31) fixed at 50 instead of drawn from 20 to 60, so
# that the engine's unit, and it alone, starts a fire; and no rivals on the
# grid.
general="$tmp/DATA/GENERAL.TXT"
if [ "$(sed -n '27p;30p;31p;39p' "$general" | tr '\n' ' ')" != "4.5 20 60 0.8 " ]; then
  echo "GENERAL.TXT's split factor, split damage and detach threshold are not on lines 27, 30, 31 and 39"; exit 1
fi
sed -i '27s/.*/0.2/;30s/.*/50/;31s/.*/50/;39s/.*/0.001/' "$general"
awk '/^# Opponents on the grid/ { n = 7; print; next } n && n-- { $0 = -1 } { print }' "$general" > "$general.new" &&
  mv "$general.new" "$general"
no_traffic "$tmp/DATA"
# The car file: no damage from blows to any side. Whether a blow damages a
# unit is drawn from the race's random numbers, and a damaged engine,
# steering or wheel drives the car elsewhere. (The cut damages every unit
# itself.)
car="$tmp/DATA/CARS/EAGLE3/EAGLE3.TXT"
sed -i '/^\/\/ Damage clauses/,/grid images/ s/^\([a-z_]*\), [0-9.]*$/\1, 0/' "$car"
[ "$(sed -n '/^\/\/ Damage clauses/,/grid images/ p' "$car" | grep -c '^[a-z_]*, 0$')" -eq 31 ] ||
  { echo "no damage clauses to clear in $car"; exit 1; }
# The engine's fire point (vertex 0 as shipped): vertex 40 of the body, on
# the half the cut takes away.
sed -i '/^\/\/ Fire points/ { n; s/^0$/40/ }' "$car"
grep -A1 '^// Fire points' "$car" | grep -qx 40 || { echo "no engine fire point to move in $car"; exit 1; }

# race NAME FRAMES [VAR=VALUE ...]: a run on this seed and the stepped clock,
# with the log, its trace and output in $tmp/NAME.trace and NAME.out.
race() {
  local name="$1" frames="$2"
  shift 2
  env ROADMANGLER_FRAMES="$frames" ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED="$seed" ROADMANGLER_LOG=1 \
    ROADMANGLER_TRACE="$tmp/$name.trace" "$@" timeout -k 30 500 "$tmp/roadmangler2" > "$tmp/$name.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$name.out"; exit 1; fi
}
# The grid: the start point moves by how far the car's place on it lies from
# (-10, -12), where the drive was laid out.
race grid 1
read -r x z < <(awk '$1 == "frame" && $2 == 0 { for (i = 1; i < NF; ++i) if ($i == "car") { print $(i + 1), $(i + 3); exit } }' \
  "$tmp/grid.trace")
track="$tmp/DATA/RACES/TRACK1/TRACK1.TXT"
point=$(awk -v x="$x" -v z="$z" 'BEGIN { printf "%.4f, 0, %.4f", -6 + (-10 - x), -12 + (-12 - z) }')
sed -i "s#^-6, 0, -12\( *// start point\)\$#$point\1#" "$track"
grep -q "^$point .*// start point\$" "$track" || { echo "no start point to move in $track"; exit 1; }

# Game milliseconds (race frame 0 at about 2181 ms, 40 ms frames): the
# accelerator from 8 s to 18 s and then in short presses takes the car into
# the wall at the end of the straight (x = 22) at about 22 s, slowly enough
# that it dents the car's front: the door comes off. Reversing from 24.5 s
# with right lock until 25.26 s backs the car into the infield's corner (18,
# -10) at about frame 650, its rear's middle against the corner's upright
# edge, which cuts the car along its length. Insert (the recovery key) at
# 30.5 s.
{
  printf '8000 key down Up\n18000 key up Up\n'
  for t in $(seq 20000 1000 23000); do printf '%d key down Up\n%d key up Up\n' $t $((t + 300)); done
  printf '24000 key down Right\n24500 key down Down\n25260 key up Right\n29500 key up Down\n'
  printf '30500 key down Insert\n30600 key up Insert\n'
} > "$tmp/keys.txt"
frames=800
race race $frames ROADMANGLER_CRUSH_DUMP=1 ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt"
grep -E "^(crush|Part|Car) " "$tmp/race.out"

fail=0
# The log in order while the race runs (the crush report comes at its end,
# before the cars are put away): a part comes off, then the car is cut, then
# welded.
order=$(sed -n -e '/^crush /q' -e 's/^Part .* of car EAGLE3\.TXT comes off$/off/p' \
  -e 's/^Car EAGLE3\.TXT is cut in two along [xyz] at .*/cut/p' -e 's/^Car EAGLE3\.TXT is welded whole$/welded/p' \
  "$tmp/race.out" | uniq | tr '\n' ' ')
case "$order" in
  "off cut welded "*) ;;
  *) echo "expected a part to come off, then the car to be cut in two, then welded; the log has: $order"; fail=1 ;;
esac

# The part that came off lies on the road: its lowest point at the road's
# height, on the ring between the outer walls (22, 14) and the infield (18, 10).
read -r x z low < <(sed -n 's/^crush loose=.* list=detached state=2 .* at=\([-0-9.e]*\),[-0-9.e]*,\([-0-9.e]*\) low=\([-0-9.e]*\)$/\1 \2 \3/p' \
  "$tmp/race.out" | head -n 1)
if [ -z "${low:-}" ]; then
  echo "no part of the car lies detached"; fail=1
elif ! awk -v x="$x" -v z="$z" -v l="$low" 'function abs(v) { return v < 0 ? -v : v }
       BEGIN { exit !(l > -0.03 && l < 0.03 && abs(x) < 22 && abs(z) < 14 && (abs(x) > 18 || abs(z) > 10)) }'; then
  echo "the part that came off does not lie on the road: at x = $x, z = $z, lowest point y = $low"; fail=1
fi

# Welded whole: not split, and each of the car's six parts (body, four
# wheels, door) on the car or hanging from it or lying loose (the cut-off
# half's parts are on neither until the weld).
car=$(grep '^crush car ' "$tmp/race.out")
case "$car" in
  *" split=0 "*) ;;
  *) echo "the car is not whole: $car"; fail=1 ;;
esac
parts=$(grep -c -E '^crush (part=[^ ]* level=0 |loose=)' "$tmp/race.out")
if [ "$parts" -ne 6 ]; then echo "the welded car has $parts of its 6 parts"; fail=1; fi

# The log's "Fire N time T starts on the player's car, ..." and "Fire N time
# T goes out on the player's car": between the cut and the weld a fire
# starts on the car, and each fire burning on it then goes out within two
# frames of the cut or of its start.
awk '
  $1 == "Fire" && / on the player.s car/ {
    slot = $2; t = $4
    if (cut && first == "") first = t
    if (/ starts /) { start[slot] = t; live[slot] = 1; if (cut) ++lit; next }
    if (cut) {
      from = start[slot] >= 0 ? start[slot] : first
      if (t - from > 80) { printf "fire %s burned on the cut car from %s ms to %s ms\n", slot, from, t; bad = 1 }
    }
    delete live[slot]
  }
  /^Car EAGLE3\.TXT is cut in two/ { cut = 1; for (s in live) start[s] = -1 }
  /^Car EAGLE3\.TXT is welded whole$/ { for (s in live) { printf "fire %s still burns at the weld\n", s; bad = 1 }; exit }
  END {
    printf "%d fires started on the cut car\n", lit
    exit bad || lit < 1
  }' "$tmp/race.out" || { echo "a fire on the cut-off half of the car burned on"; fail=1; }

last=$(tail -n 1 "$tmp/race.trace")
case "$last" in
  "frame $((frames - 1)) "*" over 0 reason -1 "*) ;;
  *) echo "the race did not carry on to frame $((frames - 1)): $last"; fail=1 ;;
esac
exit $fail
