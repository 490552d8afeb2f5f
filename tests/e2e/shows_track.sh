#!/usr/bin/env bash
# The program loads the first race's track at start-up and, asked for the
# track view, shows the world through the track's visible columns from the
# start point: the grey road ahead between the red walls.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
use_temp_dir

ROADMANGLER_FRAMES=5 ROADMANGLER_VIEW=track ROADMANGLER_SCREENSHOT="$tmp/frame.bmp" timeout 60 "$prog" > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; cat "$tmp/out"; exit 1; fi
if [ -s "$tmp/out" ]; then echo "roadmangler2 wrote output without ROADMANGLER_LOG:"; cat "$tmp/out"; exit 1; fi
check_scene_shown "$tmp/frame.bmp" || exit 1

# Road grey (all three channels alike, 64 to 144) and wall red, counted over the 24-bit pixels (B, G, R).
read -r road wall < <(od -An -v -tu1 -w15 -j54 "$tmp/frame.bmp" |
  awk '{ for (i = 1; i + 2 <= NF; i += 3) {
           b = $i; g = $(i + 1); r = $(i + 2)
           if (r >= 64 && r <= 144 && g >= r - 12 && g <= r + 12 && b >= r - 12 && b <= r + 20) road++
           if (r >= 140 && g <= 90 && b <= 90) wall++ } }
       END { print road + 0, wall + 0 }')
if [ "$road" -lt 30720 ]; then echo "the road is missing: $road grey pixels, expected at least 30720"; exit 1; fi
if [ "$wall" -lt 15360 ]; then echo "the walls are missing: $wall red pixels, expected at least 15360"; exit 1; fi
