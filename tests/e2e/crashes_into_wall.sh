#!/usr/bin/env bash
# The player opens the car's door with the door key on the grid, then drives
# by script into the outer wall beside it: the car's models are dented at the
# front, where it struck, no vertex past its crush limits,
# the open door swings and the lamp on the roof cracks; the race goes on. The
# same run with the repair key held after the crash ends with every vertex
# back at its starting place, the door shut, the lamp mended and the car whole.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

# Game milliseconds (the countdown ends at about 8660 ms with 40 ms frames):
# throttle, Delete (the door key), turn left towards the wall 1 unit away and
# straighten; the car strikes the wall at about frame 240 and is held
# against it until the throttle is let go.
cat > "$tmp/crash.txt" <<'KEYS'
8800   key down Up
8900   key down Delete
9100   key up Delete
9300   key down Left
11400  key up Left
14000  key up Up
KEYS
# 3 is the repair key.
{ cat "$tmp/crash.txt"; printf '14000 key down 3\n26000 key up 3\n'; } > "$tmp/repair.txt"

# run NAME FRAMES: the race to FRAMES frames with the keys of NAME.txt; the
# crush report and log in NAME.out, the trace in NAME.trace.
run() {
  env ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_FRAMES=$2 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_CRUSH_DUMP=1 ROADMANGLER_LOG=1 \
    ROADMANGLER_INPUT_SCRIPT="$tmp/$1.txt" ROADMANGLER_TRACE="$tmp/$1.trace" timeout -k 30 300 "$prog" > "$tmp/$1.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$1.out"; exit 1; fi
}

# field NAME LINE-START KEY: KEY's value on the report line of NAME.out that begins so.
field() {
  grep "^$2" "$tmp/$1.out" | head -n 1 | tr ' ' '\n' | sed -n "s/^$3=//p"
}

fail=0
run crash 420
grep "^crush" "$tmp/crash.out"
# The car reached the wall (z = -14; the car's centre stops short of it).
read -r nearest < <(awk '{ if ($28 < z) z = $28 } END { print z + 0 }' "$tmp/crash.trace")
if ! awk -v z="$nearest" 'BEGIN { exit !(z < -13.6) }'; then echo "the car never reached the wall: z = $nearest"; fail=1; fi
case "$(tail -n 1 "$tmp/crash.trace")" in
  *" over 0 reason -1 "*) ;;
  *) echo "the race did not go on after the crash: $(tail -n 1 "$tmp/crash.trace")"; fail=1 ;;
esac
shell="crush part=EAGLE3.ACT level=0 "
moved=$(field crash "$shell" moved)
front=$(field crash "$shell" front)
if [ -z "$moved" ] || [ "$moved" -eq 0 ]; then echo "the car's shell is not dented"; fail=1; fi
if [ -n "$moved" ] && [ $((2 * ${front:-0})) -le "$moved" ]; then
  echo "the dents are not at the front, where the car struck: $front of $moved moved vertices"; fail=1
fi
if grep '^crush part=' "$tmp/crash.out" | grep -vq ' past_limit=0$'; then
  echo "vertices stand past their crush limits"; fail=1
fi
if [ "$(field crash "crush flap=RDOOR.ACT " open)" != 1 ]; then echo "the door key did not open the door"; fail=1; fi
if [ "$(field crash "crush flap=RDOOR.ACT " angle)" = 0 ]; then echo "the open door never swung"; fail=1; fi
if [ "$(field crash "crush car " pristine)" != 0 ]; then echo "the crashed car counts as pristine"; fail=1; fi
lamp() { grep -c "^Smashable EAGLE3LAMP of car EAGLE3.TXT goes to level $2, " "$tmp/$1.out"; }
if [ "$(lamp crash 1)" -ne 1 ]; then echo "the crash did not crack the roof lamp once"; fail=1; fi

run repair 700
grep "^crush" "$tmp/repair.out"
if [ "$(grep -c '^crush part=' "$tmp/repair.out")" -lt 6 ]; then echo "the repaired car's parts are missing from the report"; fail=1; fi
if grep '^crush part=' "$tmp/repair.out" | grep -vq ' moved=0 '; then echo "the repair left vertices away from their places"; fail=1; fi
if [ "$(field repair "crush flap=RDOOR.ACT " open)" != 0 ]; then echo "the repair left the door open"; fail=1; fi
if [ "$(lamp repair 0)" -ne 1 ]; then echo "the repair did not mend the roof lamp"; fail=1; fi
if [ "$(field repair "crush car " pristine)" != 1 ] || [ "$(field repair "crush car " twisted)" != 0 ]; then
  echo "the repaired car is not whole: $(grep '^crush car' "$tmp/repair.out")"; fail=1
fi
exit $fail
