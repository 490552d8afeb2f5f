#!/usr/bin/env bash
# Takes a screenshot of the game's window under a virtual X display, so that a
# person can look at what the program shows:  tests/screenshot.sh PROGRAM OUT.png
# Needs xvfb and imagemagick (apt-get install xvfb imagemagick).
set -eu
prog="$(realpath "$1")"
out="$(realpath -m "${2:-screenshot.png}")"
. "$(dirname "$0")/e2e/support/e2e.sh"
# A copy of the installation: what the run writes beside the program (the
# options file) stays out of the build's.
own_installation "$prog"
# On a display the server finds free, once it takes clients.
start_xvfb 1024x768x24
ROADMANGLER_FRAMES=300 "$prog" &
game=$!
# The first picture of more than one colour, once the game has drawn one
# (start-up takes a few seconds), or the last before it ended.
for i in $(seq 120); do
  import -window root "$out"
  [ "$(identify -format %k "$out")" -gt 1 ] && break
  kill -0 "$game" 2> /dev/null || break
  sleep 0.5
done
wait "$game"
echo "wrote $out"
