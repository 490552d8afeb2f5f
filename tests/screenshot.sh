#!/usr/bin/env bash
# Takes a screenshot of the game's window under a virtual X display, so that a
# person can look at what the program shows:  tests/screenshot.sh PROGRAM OUT.png
# Needs xvfb and imagemagick (apt-get install xvfb imagemagick).
set -eu
prog="$(realpath "$1")"
out="$(realpath -m "${2:-screenshot.png}")"
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 1
DISPLAY="$display" ROADMANGLER_FRAMES=300 "$prog" &
game=$!
sleep 3
DISPLAY="$display" import -window root "$out"
wait "$game"
echo "wrote $out"
