#!/usr/bin/env bash
# The player's car, made fragile in this test's own copy of its car file,
# strikes the wall at the end of the start straight flat out (the crash of
# dents_at_full_speed.sh). The blow takes its engine past the first level at
# which a damaged engine smokes, and grey smoke rises above the car. With
# smoke switched off in the options the same crash shows none. As there, the
# copy has no van.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
no_traffic "$tmp/DATA"

# Damage multiplier 1.5: the head-on blow puts the engine between 40 and 59.
set_damage_multiplier "$tmp/DATA/CARS/EAGLE3/EAGLE3.TXT" 1.5
printf '8800 key down Up\n9400 key down Right\n9800 key up Right\n10100 key down Left\n10460 key up Left\n24000 key up Up\n' \
  > "$tmp/crash.txt"

run() {  # run NAME
  env ROADMANGLER_FRAMES=600 ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 \
    ROADMANGLER_INPUT_SCRIPT="$tmp/crash.txt" ROADMANGLER_TRACE="$tmp/$1.trace" ROADMANGLER_SCREENSHOT="$tmp/$1.bmp" \
    timeout -k 30 500 "$prog" > "$tmp/$1.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$1.out"; exit 1; fi
}
# Grey over the red wall above the car, 100 frames after the crash (right of
# and below the panel of the rival the car glanced off on its way).
smoke() { count_pixels "$tmp/$1.bmp" 190 90 240 340 'g >= 70 && b >= 70 && r < 200 && g - b < 25 && b - g < 25'; }

run smoke
smoke_off
run plain
fail=0
damage=$(tail -n 1 "$tmp/smoke.trace" | awk '{ for (i = 1; i < NF; ++i) if ($i == "damage") print $(i + 1) }')
echo "damage $damage; smoke pixels $(smoke smoke) with smoke on, $(smoke plain) with it off"
if [ "${damage:-0}" -lt 40 ]; then echo "the crash did not damage the car enough to smoke"; fail=1; fi
if [ "$(smoke smoke)" -lt 500 ]; then echo "no smoke rises from the damaged car"; fail=1; fi
if [ "$(smoke plain)" -ne 0 ]; then echo "smoke shows with smoke switched off"; fail=1; fi
exit $fail
