#!/usr/bin/env bash
# Installations damaged as a player may damage them. Each one that cannot run
# ends with 15 and a message on stderr that names the file, with one path
# separator and no raw bytes: the player's car folder deleted, its folder
# for the screen mode deleted (the one every car falls back on), the race's
# track file deleted, GENERAL.TXT overwritten with random bytes, a pedestrian
# setting the game cannot hold, the car's models deleted, the pedestrians'
# skeleton and personality files cut short, and the files of the table at
# the end. A TEXT.TXT cut short still races, and says on stderr which texts
# are missing; so does a car whose crush file is missing; files that end
# where a count is due read it as none and race. A file is named from its
# data folder on, with the line that names it or holds the damage.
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
# expect NAME CODE TEXT: the copy exits with CODE and stderr holds TEXT (any
# when TEXT is empty).
expect() {
  timeout -k 30 300 "$dir/roadmangler2" > /dev/null 2> "$dir/err"
  local rc=$?
  if [ "$rc" -ne "$2" ]; then echo "$1: exited $rc, expected $2:"; tail -n 5 "$dir/err"; fail=1; fi
  if [ -n "$3" ] && ! grep -aqF -- "$3" "$dir/err"; then echo "$1: stderr lacks \"$3\":"; tail -n 5 "$dir/err"; fail=1; fi
  # A backslash only begins an escaped byte (\xNN), never a path separator.
  if grep -a 'Fatal Error' "$dir/err" | grep -aqE '\\($|[^x]|x[^0-9A-F]|x[0-9A-F]($|[^0-9A-F]))'; then
    echo "$1: a backslash in the message:"; grep 'Fatal Error' "$dir/err"; fail=1
  fi
}

damaged car
rm -r "$dir/DATA/CARS/EAGLE3"
expect "deleted car" 15 "Can't load car resolution-independant file in DATA/CARS/EAGLE3/EAGLE3.TXT"

damaged cockpit
rm -r "$dir/DATA/CARS/EAGLE3/64X48X8"
expect "deleted cockpit folder" 15 \
  "Can't open car resolution-dependant file in DATA/CARS/EAGLE3/64X48X8/EAGLE3.TXT"

damaged track
rm "$dir/DATA/RACES/TRACK1/TRACK1.TXT"
expect "deleted track" 15 "Can't open races file in DATA/RACES/TRACK1/TRACK1.TXT"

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
# The field shows whole, escaped (its middle too), and the message goes on
# to its end.
if [[ $line != *'\x9036\xC0'*'" in DATA/GENERAL.TXT (line 1)' ]]; then
  echo "random GENERAL.TXT: not the whole field: $line"; fail=1
fi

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

# Files damaged where a reader used to read on in silence or name nothing.
# A sound-generator count of one with none given reads the next section.
damaged generators
at=$(grep -n '^// Sound generators' "$dir/DATA/RACES/TRACK1/TRACK1.TXT" | cut -d: -f1)
sed -i "$((at + 1))s/^0\$/1/" "$dir/DATA/RACES/TRACK1/TRACK1.TXT"
expect "sound generator count past its generators" 15 \
  "File DATA/RACES/TRACK1/TRACK1.TXT (line $((at + 3)): an unknown generator kind) is corrupted"

# Files that end where a count is due: an empty POWERUP.TXT has no power-ups,
# a HEADUP.TXT without its second block no slots in that view.
damaged counts_at_the_end
: > "$dir/DATA/POWERUP.TXT"
at=$(grep -n '^20 .*in-car view' "$dir/DATA/64X48X8/HEADUP.TXT" | cut -d: -f1)
head -n "$((at - 1))" "$tmp/DATA/64X48X8/HEADUP.TXT" > "$dir/DATA/64X48X8/HEADUP.TXT"
expect "empty POWERUP.TXT, HEADUP.TXT of one block" 0 ""

# A missing crush file is no error: the car has no crush data, and says so.
damaged crush
rm "$dir/DATA/CARS/EAGLE3/EAGLE3C.TXT"
expect "deleted crush file" 0 "Crush data file DATA/CARS/EAGLE3/EAGLE3C.TXT not found"

# Files cut short where a smash material, a non-car keyword, a move entry or
# a sound list was due.
damaged settings
head -n 61 "$tmp/DATA/PEDS/SETTINGS.TXT" > "$dir/DATA/PEDS/SETTINGS.TXT"
expect "SETTINGS.TXT cut at its spill" 15 "Can't find smash material '' in DATA/PEDS/SETTINGS.TXT (cut short at line 61)"

damaged crush_cut
head -n 33 "$tmp/DATA/CARS/EAGLE3/EAGLE3C.TXT" > "$dir/DATA/CARS/EAGLE3/EAGLE3C.TXT"
expect "crush file cut at its spill" 15 \
  "Can't find smash material '' in DATA/CARS/EAGLE3/EAGLE3C.TXT (cut short at line 33)"

damaged noncar
head -n -1 "$tmp/DATA/NONCARS/CONE.TXT" > "$dir/DATA/NONCARS/CONE.TXT"
expect "non-car file without its END" 15 \
  "Unknown non-car command in DATA/NONCARS/CONE.TXT (cut short at line $(wc -l < "$dir/DATA/NONCARS/CONE.TXT"))"

damaged moves
head -n 4 "$tmp/DATA/PEDS/MOVES/BLOKE.TXT" > "$dir/DATA/PEDS/MOVES/BLOKE.TXT"
expect "move list cut in an entry" 15 "File DATA/PEDS/MOVES/BLOKE.TXT (cut short at line 4) is corrupted"

damaged sounds
head -n 8 "$tmp/DATA/PEDS/SOUND/BLOKE" > "$dir/DATA/PEDS/SOUND/BLOKE"
expect "pedestrian sound lists cut short" 15 "File DATA/PEDS/SOUND/BLOKE (cut short at line 8) is corrupted"

damaged form_missing
rm "$dir/DATA/PEDS/FORMS/HUMAN.TXT"
at=$(grep -n '^HUMAN' "$dir/DATA/PEDS/PEEPS/BLOKE/BLOKE.TXT" | cut -d: -f1)
expect "deleted skeleton" 15 \
  "QUILM ERROR: Unable to open file 'DATA/PEDS/FORMS/HUMAN.TXT' in DATA/PEDS/PEEPS/BLOKE/BLOKE.TXT (line $at)"

# Files cut short where a reader stops on a text of its own, or where what a
# missing count would leave out is named later.
damaged crush_settings
at=$(grep -n '^START OF CRUSH SETTINGS' "$tmp/DATA/GENERAL.TXT" | cut -d: -f1)
head -n "$((at + 5))" "$tmp/DATA/GENERAL.TXT" > "$dir/DATA/GENERAL.TXT"
expect "GENERAL.TXT cut in its crush settings" 15 \
  "Can't find end of CRUSH SETTINGS in .TXT file in DATA/GENERAL.TXT (cut short at line $((at + 5)))"

damaged drone_paths
at=$(grep -n '^START OF DRONE PATHS' "$tmp/DATA/RACES/TRACK1/TRACK1.TXT" | cut -d: -f1)
head -n "$((at - 1))" "$tmp/DATA/RACES/TRACK1/TRACK1.TXT" > "$dir/DATA/RACES/TRACK1/TRACK1.TXT"
expect "track file cut before its drone paths" 15 \
  "Corrupt race text file - No drone path info in DATA/RACES/TRACK1/TRACK1.TXT (cut short at line $((at - 1)))"

damaged move_styles
at=$(grep -n '^// Move styles' "$tmp/DATA/PEDS/SETTINGS.TXT" | cut -d: -f1)
head -n "$((at - 1))" "$tmp/DATA/PEDS/SETTINGS.TXT" > "$dir/DATA/PEDS/SETTINGS.TXT"
expect "SETTINGS.TXT cut before its move styles" 15 \
  "Can't ped move index out of range for material 'PAVEMENT.MAT' in DATA/RACES/TRACK1/TRACK1.TXT (line"

damaged shape
at=$(grep -n -i '^box$\|^polyhedron$\|^sphere$\|^wire$' "$tmp/DATA/NONCARS/CONE.TXT" | head -n 1 | cut -d: -f1)
head -n "$((at - 1))" "$tmp/DATA/NONCARS/CONE.TXT" > "$dir/DATA/NONCARS/CONE.TXT"
expect "non-car file cut before its shape" 15 "Shape data is wrong in DATA/NONCARS/CONE.TXT (cut short at line $((at - 1)))"

# Files a list names, deleted: named with the line of the list that names them.
damaged cone
rm "$dir/DATA/NONCARS/CONE.TXT"
at=$(grep -n '^CONE.TXT' "$dir/DATA/RACES/TRACK1/TRACK1.TXT" | cut -d: -f1)
expect "deleted non-car file" 15 "Can't open 'DATA/NONCARS/CONE.TXT' in DATA/RACES/TRACK1/TRACK1.TXT (line $at)"

damaged drone_type
rm -r "$dir/DATA/DRONES/VAN"
at=$(grep -n '^VAN' "$dir/DATA/DRONES/DRONE.TXT" | cut -d: -f1)
expect "deleted drone type" 15 \
  "Unable to open drone file DATA/DRONES/VAN/VAN.TXT or file corrupted in DATA/DRONES/DRONE.TXT (line $at)"

damaged move_file
rm "$dir/DATA/PEDS/MOVES/WALK"
at=$(grep -n '^WALK' "$dir/DATA/PEDS/FORMS/HUMAN.TXT" | head -n 1 | cut -d: -f1)
expect "deleted move file" 15 \
  "Unable to open file 'DATA/PEDS/MOVES/WALK' in DATA/PEDS/FORMS/HUMAN.TXT (line $at)"

# Values a reader refuses, named with their line.
damaged general_angle
at=$(grep -n '^32.5,35$' "$dir/DATA/GENERAL.TXT" | cut -d: -f1)
sed -i "${at}s/.*/wide/" "$dir/DATA/GENERAL.TXT"
expect "GENERAL.TXT camera angle a word" 15 "Mysterious \"wide\" in DATA/GENERAL.TXT (line $at)"

damaged paths
sed -i 's/^CDROM\r$/MISSING\r/; s/^Full\r$/Partial\r/' "$dir/DATA/PATHS.TXT"
expect "PATHS.TXT naming no CD" 15 "Can't find the Roadmangler CD 'MISSING' named in DATA/PATHS.TXT (line 5)"
exit $fail
