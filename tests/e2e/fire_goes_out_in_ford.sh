#!/usr/bin/env bash
# The player's car burns from the start (the race benchmark's load of effects
# keeps two wreck fires alight on it while it is on dry land) and is driven
# round the sample circuit by the two-lap script into the ford at the far
# end, whose water has gravity below 1. Every fire burning on the car as it
# drives in goes out within 2 s.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

# The ford: the road's far end from x = 18 to 22, z from -4 to 4. The time of
# the first frame whose car position lies in it.
run_on_laps lap 760 ROADMANGLER_EFFECTS_IN_VIEW=1
entered=$(awk '{ for (i = 1; i < NF; ++i) if ($i == "car") { x = $(i + 1); z = $(i + 3) } }
               x > 18 && x < 22 && z > -4 && z < 4 { print $4; exit }' "$tmp/lap.trace")
if [ -z "$entered" ]; then echo "the car never drove into the ford"; exit 1; fi
# The log: "Fire N time T starts on the player's car, ..." and "Fire N time T
# goes out on the player's car". A fire started on a slot still burning takes
# it over. Prints each fire burning at the entry with the time it went out
# (-1: never).
burning=$(awk -v t0="$entered" '
  $1 == "Fire" && $3 == "time" && / on the player.s car/ {
    slot = $2; t = $4
    if (/ starts /) {
      if (slot in since) { if (since[slot] <= t0 && !(slot in out)) out[slot] = t; delete since[slot] }
      since[slot] = t
    } else if (slot in since) {
      if (since[slot] <= t0) out[slot] = t
      delete since[slot]
    }
  }
  END {
    for (slot in since) if (since[slot] <= t0 && !(slot in out)) out[slot] = -1
    for (slot in out) printf "%s:%s ", slot, out[slot]
  }' "$tmp/lap.out")
echo "the car drove into the ford at $entered ms; fires burning then (slot:out at ms) $burning"
if [ -z "$burning" ]; then echo "no fire burned on the car as it drove into the ford"; exit 1; fi
fail=0
# The fire goes out at the frame 2 s after the douse, which comes in the
# physics step of the frame in which the car's body enters the water.
for f in $burning; do
  t=${f#*:}
  if [ "$t" -lt 0 ] || [ "$t" -gt $((entered + 2040)) ]; then
    echo "fire ${f%%:*} burned on past 2 s in the ford (out at $t)"
    fail=1
  fi
done
# A picture in the ford once the fires are out.
run_on_laps ford $(($(awk -v t="$entered" '$4 == t { print $2 }' "$tmp/lap.trace") + 55)) ROADMANGLER_EFFECTS_IN_VIEW=1
[ -s "$tmp/ford.bmp" ] || { echo "no picture was taken in the ford"; fail=1; }
if [ -n "${RM_KEEP_SHOTS:-}" ]; then mkdir -p "$RM_KEEP_SHOTS" && cp "$tmp/ford.bmp" "$RM_KEEP_SHOTS"/; fi
exit $fail
