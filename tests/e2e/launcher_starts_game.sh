#!/usr/bin/env bash
# The launcher beside the game, run headless: it lists its probes, finds the
# 3DFX library (a stand-in built for the tests, put on the loader's path) and,
# left alone for two seconds, starts the 3DFX build of the game, which runs its
# bounded run and ends by itself. A click in the two seconds keeps the dialog
# until Launch is clicked; with nothing found the dialog only waits to be
# closed; without any display the launcher lists its probes and ends; a second
# launcher leaves the first one running and ends.
#   launcher_starts_game.sh PROGRAM   (krazo2 sits beside the game PROGRAM)
set -u
source "$(dirname "$0")/support/e2e.sh"
bin="$(cd "$(dirname "$1")" && pwd)"
glide="$bin/../tests/glide"  # where the build puts the stand-in libglide2x.so
# The launcher and the game's names it starts, in a copy of their own (the
# lock file and what the game writes go beside them).
own_installation "$1"
cp -P "$bin/krazo2" "$bin"/krazo2_* "$tmp/"
launcher="$tmp/krazo2"
# The game the launcher starts is passed the test settings: its own pauses
# take no real time; the launcher's waits stay real.
stepped_clock
fail() {
  echo "$1"
  [ -f "$tmp/out.txt" ] && cat "$tmp/out.txt"
  [ -n "${first:-}" ] && kill "$first" 2>/dev/null
  exit 1
}

# run_launcher [VAR=value...]: runs the launcher with the extra variables into
# $tmp/out.txt and gives its exit code in $rc. The pipe ends only when the game
# the launcher started, which writes into it too, has ended as well.
run_launcher() {
  rm -f "$tmp/shot.bmp"
  env ROADMANGLER_SCREENSHOT="$tmp/shot.bmp" "$@" timeout -k 30 300 "$launcher" 2>&1 | cat >"$tmp/out.txt"
  rc=${PIPESTATUS[0]}
}

[ -f "$glide/libglide2x.so" ] || fail "no stand-in 3DFX library in $glide"

# Left alone: the probes are listed and the 3DFX build starts and ends by itself.
run_launcher LD_LIBRARY_PATH="$glide"
[ "$rc" -eq 0 ] || fail "the launcher ended with $rc"
for line in "Detecting..." "DIRECT DRAW:" "  Ok" "DIRECT 3D:" "  Dev\[1\] .* \[dummy\]" "3DFX GLIDE:" "  3DFX Ok"; do
  grep -q "^$line\$" "$tmp/out.txt" || fail "the launcher did not list '$line'"
done
check_scene_shown "$tmp/shot.bmp" || fail "the 3DFX build did not run to its normal end"

# A click in the first two seconds keeps the dialog until Launch (its centre,
# at two pixels a dialog unit) is clicked.
cat >"$tmp/launch.txt" <<'SCRIPT'
500 mouse down right
500 mouse up right
3500 mouse move 400 28
3500 mouse down left
3500 mouse up left
SCRIPT
start=$SECONDS
run_launcher LD_LIBRARY_PATH="$glide" ROADMANGLER_INPUT_SCRIPT="$tmp/launch.txt"
[ "$rc" -eq 0 ] || fail "the launcher ended with $rc after Launch"
[ $((SECONDS - start)) -ge 3 ] || fail "the dialog did not wait for Launch"
check_scene_shown "$tmp/shot.bmp" || fail "Launch did not start the game"

# Nothing usable (no 3DFX library, no hardware renderer headless): the dialog
# stays until it is closed, and nothing starts.
cat >"$tmp/close.txt" <<'SCRIPT'
3000 window close
SCRIPT
run_launcher ROADMANGLER_INPUT_SCRIPT="$tmp/close.txt"
[ "$rc" -eq 0 ] || fail "the closed launcher ended with $rc"
grep -q "^  Failed\$" "$tmp/out.txt" || fail "the missing 3DFX library was not listed as failed"
[ ! -e "$tmp/shot.bmp" ] || fail "a game started although nothing usable was found"

# No display at all (and no driver asked for): the probes go to the console,
# nothing usable is found and the launcher ends by itself.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout -k 30 120 "$launcher" >"$tmp/out.txt" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "the launcher without a display ended with $rc"
grep -q "^  Failed\.\$" "$tmp/out.txt" || fail "the missing display was not listed as failed"
grep -q "^3DFX GLIDE:\$" "$tmp/out.txt" || fail "the 3DFX probe did not run without a display"

# One launcher at a time: a second start ends at once and the first goes on.
# The second starts once the first holds the lock (it writes its process id
# into the file then), however slowly the first starts. The first, which
# finds nothing usable and so waits to be closed, is closed only after the
# checks (TERM, as closing its window does): a close on a timed script could
# come before a slow second launcher had ended.
rm -f "$tmp/krazo2.lock"
env -u ROADMANGLER_INPUT_SCRIPT timeout -k 30 300 "$launcher" >"$tmp/first.txt" 2>&1 &
first=$!
for _ in $(seq 600); do
  [ -s "$tmp/krazo2.lock" ] && break
  sleep 0.1
done
[ -s "$tmp/krazo2.lock" ] || fail "the first launcher never took its lock"
timeout -k 30 60 "$launcher" >"$tmp/out.txt" 2>&1 || fail "the second launcher failed"
grep -q "Detecting" "$tmp/out.txt" && fail "the second launcher probed while the first ran"
kill -0 "$first" 2>/dev/null || fail "the first launcher ended when the second started"
kill -TERM "$first"
wait "$first" || fail "the first launcher ended badly"
exit 0
