#!/usr/bin/env bash
# Every car's engine is heard: a race at sound detail 2 (a sound source for
# each car) on the dummy audio device, the player driving the two-lap
# script, traces each car's engine source at a volume above 0 in every
# frame, and the player's engine, idling on the grid, grows louder and
# higher as its revs rise.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
printf 'SoundDetailLevel 2\n' > "$tmp/DATA/OPTIONS.TXT"
run_on_laps heard 400
fail=0
grep -q '^Sound: on$' "$tmp/heard.out" || { echo "sound did not start:"; tail -n 20 "$tmp/heard.out"; exit 1; }
# Per car: the frames traced, the frames its engine was silent in, its first
# and its loudest volume and pitch.
awk '{ for (i = 1; i + 3 <= NF; ++i) if ($i == "engine") {
         c = $(i + 1); v = $(i + 2); p = $(i + 3); n[c]++
         if (v <= 0) silent[c]++
         if (!(c in first)) { first[c] = v; first_pitch[c] = p }
         if (v > loudest[c]) loudest[c] = v
         if (p > highest[c]) highest[c] = p } }
     END { for (c in n) print c, n[c], silent[c] + 0, first[c], loudest[c], first_pitch[c], highest[c] }' \
  "$tmp/heard.trace" | sort -n > "$tmp/engines"
frames=$(wc -l < "$tmp/heard.trace")
cars=$(wc -l < "$tmp/engines")
if [ "$cars" -ne 4 ]; then echo "engines of $cars cars traced, expected the player's and three rivals':"; cat "$tmp/engines"; fail=1; fi
while read -r car n silent first loudest first_pitch highest; do
  [ "$n" -eq "$frames" ] || { echo "car $car: an engine in $n of $frames frames"; fail=1; }
  [ "$silent" -eq 0 ] || { echo "car $car: silent in $silent of $n frames"; fail=1; }
  if [ "$car" = -1 ]; then
    [ "$loudest" -gt "$first" ] || { echo "the player's engine never grew louder than its first $first"; fail=1; }
    [ "$highest" -gt "$first_pitch" ] || { echo "the player's engine never rose above its first pitch $first_pitch"; fail=1; }
  fi
done < "$tmp/engines"
[ $fail -eq 0 ] || cat "$tmp/engines"
exit $fail
