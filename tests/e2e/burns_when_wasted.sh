#!/usr/bin/env bash
# The player's car pushes the rival parked in front of it down the start
# straight into the wall at its end. The rivals are made fragile in this
# test's own copy of their car files, so the push wastes that rival; the
# wreck burns: flames at its end and black smoke rising over the wall. With
# smoke (and flames) switched off in the options the same wreck does not.
# The copies also put the fire of every damage unit on one vertex at the
# wreck's end that faces the camera, so the fire shows whichever unit the
# wasting draws.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

for f in "$tmp"/DATA/CARS/RIVAL*/RIVAL?.TXT; do
  set_damage_multiplier "$f" 100
  awk '/^\/\/ Fire points/ { print; for (i = 0; i < 12; ++i) { getline; print 4 }; next } { print }' "$f" > "$tmp/car.txt" &&
    mv "$tmp/car.txt" "$f"
done
printf '8800 key down Up\n24000 key up Up\n' > "$tmp/push.txt"

# The push draws from the race's random numbers (how the wreck's damage
# falls and where it comes to rest): the seed is one with which the rival is
# wasted and its smoke rises in view.
run() {  # run NAME
  env ROADMANGLER_FRAMES=700 ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=58 \
    ROADMANGLER_INPUT_SCRIPT="$tmp/push.txt" ROADMANGLER_TRACE="$tmp/$1.trace" ROADMANGLER_SCREENSHOT="$tmp/$1.bmp" \
    timeout -k 30 500 "$prog" > "$tmp/$1.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$1.out"; exit 1; fi
}
# The wreck lies at the left of the picture: orange flames in
# the race view, black smoke above them left of the opponent panel.
flames() { count_pixels "$tmp/$1.bmp" 60 360 0 640 'r >= 220 && g >= 60 && g <= 170 && b <= 90'; }
smoke() { count_pixels "$tmp/$1.bmp" 200 160 0 80 'r < 70 && g < 60 && b < 60'; }
# The trace's status code of the rival pushed (8: wasted) in the last frame.
status() { tail -n 1 "$tmp/$1.trace" | awk '{ for (i = 1; i < NF; ++i) if ($i == "opponent" && $(i + 1) == 1) o = 1
                                                 else if (o && $i == "status") { print $(i + 1); exit } }'; }

run burning
smoke_off
run plain
fail=0
for name in burning plain; do
  echo "$name: rival status $(status $name), $(flames $name) flame pixels, $(smoke $name) smoke pixels"
  if [ "$(status $name)" != 8 ]; then echo "the rival was not wasted"; fail=1; fi
done
if [ "$(flames burning)" -lt 150 ]; then echo "no flames on the wreck"; fail=1; fi
if [ "$(smoke burning)" -lt 1000 ]; then echo "no smoke rising from the wreck"; fail=1; fi
if [ "$(flames plain)" -ne 0 ] || [ "$(smoke plain)" -ne 0 ]; then echo "the wreck burns with smoke switched off"; fail=1; fi
exit $fail
