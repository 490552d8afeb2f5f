#!/usr/bin/env bash
# The player's car, driven by script into the outer wall at the end of the
# start straight, loses its door, which falls and lies on the road. Backed
# hard into the infield's corner, the car is cut in two; the recovery key
# welds it whole again and the race goes on. In a copy of the installation
# the general settings let parts come off and cars be cut by lighter blows.
# The blow that cuts the car sets a damage unit smoking, at a fire point on
# the half the cut takes away: that fire goes out at once.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
copy_installation "$prog"

# GENERAL.TXT: the edge split factor (line 27) and the detach threshold
# (line 39), lowered from the shipped 4.5 and 0.8.
general="$tmp/DATA/GENERAL.TXT"
if [ "$(sed -n '27p;39p' "$general" | tr '\n' ' ')" != "4.5 0.8 " ]; then
  echo "GENERAL.TXT's edge split factor and detach threshold are not on lines 27 and 39"; exit 1
fi
sed -i '27s/.*/0.2/;39s/.*/0.001/' "$general"
# The car's crush file: the impact factor of 1.0 that the script's path was
# laid out with (every blow of this run above 0.15 twists rather than dents).
crush="$tmp/DATA/CARS/EAGLE3/EAGLE3C.TXT"
sed -i 's|^[0-9.]* *// impact factor.*|1.0                             // impact factor|' "$crush"
grep -q '^1.0 .*// impact factor$' "$crush" || { echo "no impact factor line in $crush"; exit 1; }
# The car file: the engine's share of a blow to the front (both front
# clauses) that the path was laid out with; a more damaged engine pulls less
# and backs the car elsewhere.
car="$tmp/DATA/CARS/EAGLE3/EAGLE3.TXT"
sed -i 's/^engine, 0.8$/engine, 0.5/' "$car"
[ "$(grep -c '^engine, 0.5$' "$car")" -eq 2 ] || { echo "no front clauses' engine lines in $car"; exit 1; }

# Game milliseconds (race frame 0 at about 2181 ms, 40 ms frames): the
# accelerator in 1.9 s presses every 2 s (as in crashes_into_cone.sh) takes
# the car into the wall at the end of the straight (x = 22) at about 25.5 s:
# the crush reaches the door. Reversing from 27 s with 340 ms of right lock
# backs the car into the infield's corner (18, -10) at frame 726, its rear's
# middle against the corner's upright edge, which cuts the car along its
# length. Insert (the recovery key) at 33 s.
{
  for t in $(seq 8000 2000 24000); do printf '%d key down Up\n%d key up Up\n' $t $((t + 1900)); done
  printf '27000 key down Down\n27600 key down Right\n27940 key up Right\n32000 key up Down\n'
  printf '33000 key down Insert\n33100 key up Insert\n'
} > "$tmp/keys.txt"
# The blows draw from the race's random numbers (which crush and which part
# gives way): the seed is one with which the door comes off at the wall.
frames=800
env ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_FRAMES=$frames ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=21 ROADMANGLER_LOG=1 ROADMANGLER_CRUSH_DUMP=1 \
  ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_TRACE="$tmp/race.trace" timeout -k 30 500 "$tmp/roadmangler2" \
  > "$tmp/race.out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/race.out"; exit 1; fi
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
