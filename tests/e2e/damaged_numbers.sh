#!/usr/bin/env bash
# Copies of the installation, each with one number damaged as a bad edit or a
# bad disk damages it: a NaN, an infinity or a huge value in the track, a car,
# a non-car object, the opponents and the power-ups, and files cut short.
# Each either ends with 15 and a message that names the file (and the line,
# where one is read), or races on where the value does no harm. Under the
# sanitizers, the race that runs on does so without undefined behaviour.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
copy_installation "$prog"
stepped_clock
fail=0
keys="$(cd "$e2e_support" && pwd)/two_laps.keys"

# A row: NAME, the file (under DATA), the sed program that damages it and the
# exit code. A refusal (15) must name the file and the line: the first line
# the edit changed, or for a file cut short its last line.
rows=(
  "track start NaN|RACES/TRACK1/TRACK1.TXT|s#^-6, 0, -12 #nan, 0, -12 #|15"
  "track start 1e30|RACES/TRACK1/TRACK1.TXT|s#^-6, 0, -12 #1e30, 0, -12 #|0"
  "track heading inf|RACES/TRACK1/TRACK1.TXT|s#^270 #inf #|15"
  "track map matrix 1e30|RACES/TRACK1/TRACK1.TXT|s#^160, 120, 0\$#1e30, 120, 0#|0"
  "car mass NaN|CARS/EAGLE3/EAGLE3.TXT|s#^1200 #nan #|15"
  "car mass 1e30|CARS/EAGLE3/EAGLE3.TXT|s#^1200 #1e30 #|0"
  "car damage multiplier inf|CARS/EAGLE3/EAGLE3.TXT|s#^1.0 \(.*damage multiplier\)#inf \1#|15"
  "car suspension NaN|CARS/EAGLE3/EAGLE3.TXT|0,/^0.02\$/s//nan/|15"
  "non-car mass NaN|NONCARS/CONE.TXT|s#^5, 50 #nan, 50 #|15"
  # Int fields read as "%d" does: a NaN is no number (0), 1e300 is 1.
  "opponent rank NaN|OPPONENT.TXT|0,/^99\$/s//NaN/|0"
  "power-up duration 1e30|POWERUP.TXT|0,/^10\$/s//1e30/|0"
  "power-up credits 1e300|POWERUP.TXT|s#^1000,2000\$#1e300,2000#|0"
  "cockpit flash rate 0|CARS/EAGLE3/64X48X8/EAGLE3.TXT|s#^28, 50, 1, 2,#28, 50, 0, 2,#|15"
  "key map value 200|KEYMAP_0.TXT|1s#^63 #200 #|15"
  "race page line count -2|RACES.TXT|0,/^2\$/s//-2/|15"
  "NETDEFLT.TXT cut short|NETDEFLT.TXT|20,\$d|15"
  "car file cut short|CARS/EAGLE3/EAGLE3.TXT|/^polyhedron/{n;n;n;n;n;q}|15"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name file edit code <<< "$row"
  dir="$tmp/run"
  rm -rf "$dir" && mkdir "$dir" && cp "$tmp/roadmangler2" "$tmp"/*.so "$tmp/Zandrix.ini" "$dir/" && cp -r "$tmp/DATA" "$dir/DATA"
  sed -i "$edit" "$dir/DATA/$file"
  if cmp -s "$dir/DATA/$file" "$tmp/DATA/$file"; then echo "$name: the edit changed nothing in $file"; fail=1; continue; fi
  if [[ $name == *"cut short" ]]; then
    line="cut short at line $(wc -l < "$dir/DATA/$file")"
  else
    line="line $(cmp "$dir/DATA/$file" "$tmp/DATA/$file" | sed 's/.* line //')"
  fi
  ROADMANGLER_FRAMES=60 ROADMANGLER_INPUT_SCRIPT="$keys" timeout -k 30 300 "$dir/roadmangler2" \
    > /dev/null 2> "$dir/err"
  rc=$?
  echo "$name: exit $rc $(grep -a -m 1 'Fatal Error' "$dir/err")"
  if [ "$rc" -ne "$code" ]; then echo "$name: exited $rc, expected $code:"; tail -n 5 "$dir/err"; fail=1; fi
  text="$(basename "$file") ($line) is corrupted"
  if [ "$code" -eq 15 ] && ! grep -aqF -- "$text" "$dir/err"; then
    echo "$name: stderr lacks \"$text\":"; tail -n 5 "$dir/err"; fail=1
  fi
  if grep -aq 'runtime error\|AddressSanitizer' "$dir/err"; then echo "$name:"; grep -a -m 3 'runtime error\|ERROR' "$dir/err"; fail=1; fi
done
exit $fail
