#!/usr/bin/env bash
# The player's car, driven round the sample circuit by the two-lap script,
# goes through the ford at the far end: while it is in the water splashes are
# placed round it, and nowhere else; the picture taken in the ford shows them
# (white water about the car). Heard or not, the race is the same: on a
# machine without an audio device the car goes the same way with the same
# random numbers.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"


# The ford: the road's far end from x = 18 to 22, z from -4 to 4.
in_ford='function abs(v) { return v < 0 ? -v : v } function ford(x, z) { return x > 18 && x < 22 && abs(z) < 4 }'
run_on_laps lap 900
# The frames whose car position lies in the ford.
read -r first count < <(awk "$in_ford"' { for (i = 1; i < NF; ++i) if ($i == "car") { x = $(i + 1); z = $(i + 3) } }
                         ford(x, z) { if (!f) f = $2; n++ } END { print f + 0, n + 0 }' "$tmp/lap.trace")
if [ "$count" -lt 5 ]; then echo "the car never drove through the ford ($count frames in it)"; exit 1; fi
fail=0
splashes=$(grep -c '^Splashes: ' "$tmp/lap.out")
if [ "$splashes" -lt 5 ]; then echo "only $splashes frames placed splashes"; fail=1; fi
# Each frame's sample splash lies in the water, or within a car's half length of its edge.
away=$(sed -n 's/^Splashes: [0-9]*, one at \([-0-9.]*\) \([-0-9.]*\) \([-0-9.]*\)$/\1 \3/p' "$tmp/lap.out" |
  awk 'function abs(v) { return v < 0 ? -v : v } !($1 > 17.5 && $1 < 22.5 && abs($2) < 5) { n++ } END { print n + 0 }')
if [ "$away" -ne 0 ]; then echo "$away splashes lay outside the ford"; fail=1; fi
# A picture a few frames into the ford, taken without an audio device: the
# ford's splashing noise, heard near it, must not have changed the race.
run_on_laps ford $((first + 6)) SDL_AUDIODRIVER=no-such-device
[ -s "$tmp/ford.bmp" ] || { echo "no picture was taken in the ford"; fail=1; }
grep -q '^Sound: on' "$tmp/lap.out" || { echo "the first lap had no sound"; fail=1; }
# race NAME: each frame's time, the player's car's place and the random state.
race() { awk '{ for (i = 1; i < NF; ++i) if ($i == "car") c = $(i + 1) " " $(i + 2) " " $(i + 3); else if ($i == "random") r = $(i + 1); print $4, c, r }' "$tmp/$1.trace"; }
if ! cmp -s <(race lap | head -n $((first + 6))) <(race ford); then
  echo "without an audio device the race went differently:"
  diff <(race lap | head -n $((first + 6))) <(race ford) | head -n 4
  fail=1
fi
if [ -n "${RM_KEEP_SHOTS:-}" ]; then mkdir -p "$RM_KEEP_SHOTS" && cp "$tmp/ford.bmp" "$RM_KEEP_SHOTS"/; fi
exit $fail
