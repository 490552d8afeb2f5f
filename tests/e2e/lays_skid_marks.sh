#!/usr/bin/env bash
# Skid marks after hard braking: the player drives down the start straight,
# stops hard with the brake and the handbrake locking the rear wheels, then
# backs up past the stopping place. Two dark marks then run along the road
# ahead of the car. The same drive braking without the handbrake leaves the
# road ahead clean, so the marks come from the skid.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

# Game milliseconds (the countdown ends at about 8660 ms with 40 ms frames):
# round the rival ahead on the wall side, straight on, then brake from full
# speed at 15000 ms, stand, and reverse from 17000 ms.
cat > "$tmp/plain.txt" <<'KEYS'
8000   key down Up
9400   key down Left
10000  key up Left
10000  key down Right
10300  key up Right
12821  key down Right
13221  key up Right
15000  key up Up
15000  key down Down
16400  key up Down
17000  key down Down
20000  key up Down
KEYS
{ cat "$tmp/plain.txt"; printf '15000  key down Space\n16400  key up Space\n'; } | sort -s -n -k1,1 > "$tmp/skid.txt"

# run NAME: the race to frame 470 with the keys of NAME.txt, its last frame in NAME.bmp.
run() {
  env ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_FRAMES=470 ROADMANGLER_FRAME_MS=40 ROADMANGLER_INPUT_SCRIPT="$tmp/$1.txt" \
    ROADMANGLER_SCREENSHOT="$tmp/$1.bmp" timeout -k 30 300 "$prog" > "$tmp/$1.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$1.out"; exit 1; fi
}

# marks BMP: the near-black pixels of the road ahead of the car (columns 280
# to 359, rows 240 to 289, above the car's roof).
marks() { count_pixels "$1" $((479 - 289)) 50 280 360 'b < 48 && g < 48 && r < 48'; }

run skid
run plain
check_track_shown "$tmp/skid.bmp" || exit 1
skid=$(marks "$tmp/skid.bmp")
plain=$(marks "$tmp/plain.bmp")
if [ "$skid" -lt 150 ]; then echo "no skid marks ahead of the car: $skid dark pixels"; exit 1; fi
if [ "$plain" -gt 20 ]; then echo "marks without a skid: $plain dark pixels"; exit 1; fi
