#!/usr/bin/env bash
# Installations damaged as a player may damage them. Each one that cannot run
# ends with 15 and a message on stderr that names the file, with one path
# separator and no raw bytes: the player's car folder deleted, its folder
# for the screen mode deleted (the one every car falls back on), the race's
# track file deleted, GENERAL.TXT overwritten with random bytes, a pedestrian
# setting the game cannot hold, the car's models deleted, the pedestrians'
# skeleton and personality files cut short. A TEXT.TXT cut short still races, and says on
# stderr which texts are missing.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
copy_installation "$prog"
stepped_clock
export ROADMANGLER_FRAMES=3
fail=0

# damaged NAME: a fresh copy of the installation in $tmp/NAME, its folder in $dir.
damaged() {
  dir="$tmp/$1"
  mkdir "$dir" && cp "$tmp/roadmangler2" "$tmp"/*.so "$tmp/Zandrix.ini" "$dir/" && cp -r "$tmp/DATA" "$dir/DATA"
}
# expect NAME CODE TEXT: the copy exits with CODE and stderr holds TEXT.
expect() {
  timeout -k 30 300 "$dir/roadmangler2" > /dev/null 2> "$dir/err"
  local rc=$?
  if [ "$rc" -ne "$2" ]; then echo "$1: exited $rc, expected $2:"; tail -n 5 "$dir/err"; fail=1; fi
  if ! grep -aqF -- "$3" "$dir/err"; then echo "$1: stderr lacks \"$3\":"; tail -n 5 "$dir/err"; fail=1; fi
  # A backslash only begins an escaped byte (\xNN), never a path separator.
  if grep -a 'Fatal Error' "$dir/err" | grep -aqE '\\($|[^x]|x[^0-9A-F]|x[0-9A-F]($|[^0-9A-F]))'; then
    echo "$1: a backslash in the message:"; grep 'Fatal Error' "$dir/err"; fail=1
  fi
}

damaged car
rm -r "$dir/DATA/CARS/EAGLE3"
expect "deleted car" 15 "Can't load car resolution-independant file '$dir/DATA/CARS/EAGLE3/EAGLE3.TXT'"

damaged cockpit
rm -r "$dir/DATA/CARS/EAGLE3/64X48X8"
expect "deleted cockpit folder" 15 \
  "Can't open car resolution-dependant file '$dir/DATA/CARS/EAGLE3/64X48X8/EAGLE3.TXT'"

damaged track
rm "$dir/DATA/RACES/TRACK1/TRACK1.TXT"
expect "deleted track" 15 "Can't open track file '$dir/DATA/RACES/TRACK1/TRACK1.TXT'"

damaged general
# Bytes as random as any: control bytes, an escape sequence, bytes of no
# character, then more of the same on a line far longer than a message's.
{
  printf '\x81\x01\x1b[2J\xc3\x28\xff\xfe\x07\x7f'
  for i in $(seq 40); do printf '\x91\x90%d\xc0\xef\x08\x0b' "$i"; done
  printf '\n\x02\x03\n'
} > "$dir/DATA/GENERAL.TXT"
expect "random GENERAL.TXT" 15 "GENERAL.TXT"
line=$(grep -a 'Fatal Error' "$dir/err")
if LC_ALL=C grep -aq '[^[:print:]]' <<< "$line"; then echo "random GENERAL.TXT: raw bytes in: $line"; fail=1; fi
if [ "${#line}" -gt 200 ]; then echo "random GENERAL.TXT: a message of ${#line} characters: $line"; fail=1; fi

damaged peds
# The impact divisor (line 22): the damage of a blow divides by it.
sed -i '22s/^2$/0/' "$dir/DATA/PEDS/SETTINGS.TXT"
expect "pedestrian impact divisor 0" 15 "File DATA/PEDS/SETTINGS.TXT (line 22: an impact divisor of 0) is corrupted"

damaged model
rm "$dir/DATA/CARS/EAGLE3/EAGLE3.DAT"
expect "deleted car model" 15 "Can't find main car model 'EAGLE3' in DATA/CARS/EAGLE3"

# A skeleton and a pedestrian's personality cut short name their file.
damaged form
head -n 20 "$tmp/DATA/PEDS/FORMS/HUMAN.TXT" > "$dir/DATA/PEDS/FORMS/HUMAN.TXT"
expect "form cut short" 15 \
  "Syntax error in form file (expected 'END OF BONES') in DATA/PEDS/FORMS/HUMAN.TXT (cut short at line 20)"

damaged personality
head -n 12 "$tmp/DATA/PEDS/PEEPS/BLOKE/BLOKE.TXT" > "$dir/DATA/PEDS/PEEPS/BLOKE/BLOKE.TXT"
expect "personality cut short" 15 \
  "Unable to find bone '' in DATA/PEDS/PEEPS/BLOKE/BLOKE.TXT (cut short at line 12)"

damaged texts
head -n 50 "$tmp/DATA/TEXT.TXT" > "$dir/DATA/TEXT.TXT"
expect "short TEXT.TXT" 0 "TEXT.TXT holds 49 of the 300 screen texts: texts 49 to 299 are missing"
exit $fail
