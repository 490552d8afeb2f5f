#!/usr/bin/env bash
# The player's car, driven by script down the start straight with the
# accelerator held, runs into the cone standing on the road ahead of the grid
# and on into the outer wall, and is damaged. The cone becomes a physical
# object when the car comes near, is knocked along, comes to rest and goes
# back into its cell. Once the car stands at the wall the recovery key puts it
# back on the road at an earlier place, and it drives on: the race carries on.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

# The script's clock is the race's own in the race (40 ms a frame), whose
# first frame comes a few seconds after start-up and whose countdown ends
# 6.6 s later. The accelerator is let go for 100 ms every 2 s, so that a
# slow start-up that still waits for no key held goes on all the same. The
# car stands at the wall from about 26 s; the recovery key (Insert) at 28 s;
# then the accelerator for 1.9 s.
{
  for t in $(seq 8000 2000 26000); do printf '%d key down Up\n%d key up Up\n' $t $((t + 1900)); done
  printf '28000 key down Insert\n28100 key up Insert\n'
  printf '30000 key down Up\n31900 key up Up\n'
} > "$tmp/drive.txt"
frames=760
env ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_FRAMES=$frames ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_LOG=1 \
  ROADMANGLER_TRACE="$tmp/race.trace" ROADMANGLER_INPUT_SCRIPT="$tmp/drive.txt" \
  timeout -k 30 500 "$prog" > "$tmp/race.out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/race.out"; exit 1; fi

fail=0
# The cone on the road is number 0002 ('!' marks it knocked).
grep -q "^Non-car &00!0002 is physical" "$tmp/race.out" || { echo "the cone never became physical"; fail=1; }
rest=$(sed -n 's/^Non-car &00!0002 rests at \([-0-9.]*\) .*/\1/p' "$tmp/race.out" | tail -n 1)
if [ -z "$rest" ]; then
  echo "the cone never came to rest"; fail=1
elif ! awk -v x="$rest" 'BEGIN { exit !(x > -1) }'; then
  echo "the cone came to rest at x = $rest, not pushed along from x = -2"; fail=1
fi

# The trace's fields: $2 frame, $26-$28 the car's position, $32 the car's
# damage (all its units' levels added). The recovery is the one frame where
# the car goes back more than 3 units at once.
read -r jump far left before after damage < <(awk '
  NR > 1 && !jump && $26 < x - 3 { jump = $2; before = x; after = $26; damage = d }
  !jump { if ($26 > far) far = $26; if ($28 < left) left = $28 }
  { x = $26; d = $32 }
  END { print jump + 0, far + 0, left + 0, before + 0, after + 0, damage + 0 }' "$tmp/race.trace")
# The car went into the outer wall: the one beside the straight (z = -14) or
# the one at its end (x = 22).
if ! awk -v x="$far" -v z="$left" 'BEGIN { exit !(x > 21.5 || z < -13.7) }'; then
  echo "the car never reached the outer wall: it got to x = $far and z = $left"; fail=1
fi
if [ "$damage" -le 0 ]; then echo "the car took no damage from the crashes"; fail=1; fi
if [ "$jump" -eq 0 ]; then
  echo "the recovery key never put the car back"; fail=1
else
  # Stood still at the wall for the second before; on four wheels on the
  # road after (y at ride height, z between the straight's walls).
  still=$(awk -v j="$jump" '$2 >= j - 25 && $2 < j { if ($26 < lo || lo == "") lo = $26; if ($26 > hi) hi = $26 }
                            END { print hi - lo }' "$tmp/race.trace")
  awk -v s="$still" 'BEGIN { exit !(s < 0.05) }' || { echo "the car still moved ($still) when recovered"; fail=1; }
  read -r y z < <(awk -v j="$jump" '$2 == j + 25 { print $27, $28 }' "$tmp/race.trace")
  if ! awk -v y="$y" -v z="$z" 'BEGIN { exit !(y > 0.09 && y < 0.11 && z > -13.9 && z < -10.1) }'; then
    echo "after the recovery (x $before -> $after) the car is not on the road: y = $y, z = $z"; fail=1
  fi
fi
last=$(tail -n 1 "$tmp/race.trace")
case "$last" in
  "frame $((frames - 1)) "*" over 0 reason -1 "*) ;;
  *) echo "the race did not carry on to frame $((frames - 1)): $last"; fail=1 ;;
esac
end=$(awk '{ x = $26 } END { print x }' "$tmp/race.trace")
if [ "$jump" -ne 0 ] && ! awk -v a="$after" -v e="$end" 'BEGIN { exit !(e > a + 1) }'; then
  echo "the car did not drive on after the recovery: from x = $after to $end"; fail=1
fi
exit $fail
