#!/usr/bin/env bash
# The introduction plays its films: after the introduction picture (passed
# with a key) the title film starts and a key ends it part way; the drive-past
# film then plays to its last frame, and the game goes on to the race. With
# -nocutscenes no film plays.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
unset ROADMANGLER_NO_WAITS

# On the game's own clock: Space at 3 s passes the picture; a first run
# finds when the title film starts, the second ends it with Space 0.5 s in.
# Return taps from 30 s on pass the screens (a driver's name opens with one
# Return and is kept with the next), the pictures and, after the race, the
# closing pictures.
keys() {  # keys [T]: the picture's key, a key at T, taps from 30 s on
  printf '3000 key down Space\n3100 key up Space\n'
  [ -n "${1:-}" ] && printf '%d key down Space\n%d key up Space\n' "$1" $(($1 + 100))
  for t in $(seq 30000 700 60000); do printf '%d key down Return\n%d key up Return\n' $t $((t + 100)); done
}

run() {  # run NAME [arguments]
  local name="$1"
  shift
  env ROADMANGLER_FRAMES=3 ROADMANGLER_FRAME_MS=40 ROADMANGLER_LOG=1 ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" \
    timeout -k 30 300 "$prog" "$@" > "$tmp/$name.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 $* exited $rc:"; tail -n 20 "$tmp/$name.out"; exit 1; fi
}

keys > "$tmp/keys.txt"
run whole
start=$(sed -n 's/^Cut-scene LOGO.SMK starts at \([0-9]*\) ms$/\1/p' "$tmp/whole.out")
if [ -z "$start" ]; then echo "the title film never started:"; tail -n 5 "$tmp/whole.out"; exit 1; fi
fail=0
grep -q '^Cut-scene LOGO.SMK: 30 frames shown$' "$tmp/whole.out" ||
  { echo "untouched, the title film did not play whole:"; grep -i cut-scene "$tmp/whole.out"; fail=1; }
keys $((start + 500)) > "$tmp/keys.txt"
run films
logo=$(sed -n 's/^Cut-scene LOGO.SMK: \([0-9]*\) frames shown, ended by a key$/\1/p' "$tmp/films.out")
if [ -z "$logo" ]; then
  echo "no key ended the title film:"; grep -i cut-scene "$tmp/films.out"; fail=1
elif [ "$logo" -ge 30 ]; then
  echo "the title film showed all its $logo frames before the key"; fail=1
fi
grep -q '^Cut-scene MIX_INTR.SMK: 45 frames shown$' "$tmp/films.out" ||
  { echo "the drive-past film did not play to its end:"; grep -i cut-scene "$tmp/films.out"; fail=1; }

run none -nocutscenes
if grep -q '^Cut-scene' "$tmp/none.out"; then echo "-nocutscenes played a film"; fail=1; fi
exit $fail
