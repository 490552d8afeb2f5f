#!/usr/bin/env bash
# The "CHECKPOINT" announcement, shown as the car driven round the circuit
# passes its first checkpoint, at the far end (race frame 675), slides in from the right,
# rests at its place (the head-up slot of announcements, centred on x 320
# from y 228) while it stays up and while it squashes away, and then slides
# out to the left from there, never jumping back.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

# lettering NAME: the count, left and right edge of the announcement's cyan
# lettering in rows 205 to 275 from the top.
lettering() {
  od -An -v -tu1 -w1920 -j$((54 + (479 - 275) * 1920)) -N$((71 * 1920)) "$tmp/$1.bmp" |
    awk '{ for (x = 0; x < 640; ++x) { b = $(3 * x + 1); g = $(3 * x + 2); r = $(3 * x + 3)
                                      if (r < 120 && g > 200 && b > 200) { if (!n++ || x < lo) lo = x; if (x > hi) hi = x } } }
         END { print n + 0, lo + 0, hi + 0 }'
}

# 40 ms frames: the slide takes about 20 frames, the pop 4, the rest 25, the
# squash 3.
fail=0
for frame in 683 703 721 725 729; do
  run_on_laps "f$frame" "$frame"
  read -r n lo hi < <(lettering "f$frame")
  eval "n$frame=$n lo$frame=$lo hi$frame=$hi"
  echo "frame $frame: $n pixels of lettering from x $lo to $hi"
done
centred() { [ "$1" -gt 0 ] && [ $((($2 + $3) / 2)) -ge 314 ] && [ $((($2 + $3) / 2)) -le 326 ]; }
# Sliding in, right of its place.
if [ "$n683" -eq 0 ] || [ "$lo683" -le "$lo703" ]; then echo "frame 683: the announcement is not sliding in"; fail=1; fi
# Resting whole at its place through the second phase.
for f in 703 721; do
  eval "n=\$n$f lo=\$lo$f hi=\$hi$f"
  if ! centred "$n" "$lo" "$hi" || [ "$n" -ne "$n703" ] || [ "$lo" -ne "$lo703" ]; then
    echo "frame $f: the announcement does not rest centred at its place"; fail=1
  fi
done
# Squashing away where it rested.
if [ "$n725" -ge "$n703" ] || [ "$n725" -eq 0 ] || [ "$lo725" -ne "$lo703" ] || [ "$hi725" -ne "$hi703" ]; then
  echo "frame 725: the announcement does not squash away at its place"; fail=1
fi
# Leaving to the left from its place, 20 pixels a frame: a few frames on it
# lies a whole number of those steps left of where it rested.
left=$((lo703 - lo729))
if [ "$n729" -ne "$n703" ] || [ "$left" -le 0 ] || [ "$left" -gt 80 ] || [ $((left % 20)) -ne 0 ]; then
  echo "frame 729: the announcement does not slide out from its place"; fail=1
fi
exit $fail
