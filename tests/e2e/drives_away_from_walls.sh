#!/usr/bin/env bash
# A car against a wall can always drive away from it, and the recovery key
# puts it back on the road where its trail was last taken. Driven by script on
# the sample circuit, whose start straight runs along +x between the outer
# wall at z = -14 and the infield wall at z = -10:
# - head-on into the outer wall and held there under throttle, then reversed
#   away from it; the recovery key then puts the car back where it drove
#   along the straight before, facing +x, and it drives off along it;
# - scraping the outer wall side-on, then steering away under throttle;
# - driven into the outer wall at about 40 degrees and held on the throttle
#   with the wheels straight: the nose slides along the wall, the car turns
#   along it and drives on, where a wall that held the nose pinned it facing
#   the wall;
# - crept into the outer wall nose-first at a walking pace, reversed off it,
#   then driven away forwards with the wheels turned from the wall: the
#   brakes (the throttle while the car still rolls backwards) stop the car
#   and it drives off, where brakes that pushed a creeping car on kept it
#   rolling back until it faced the wall.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

# Game milliseconds (the countdown ends at about 8660 ms with 40 ms frames).
cat > "$tmp/head_on.txt" <<'KEYS'
8800   key down Up
9300   key down Left
11400  key up Left
14000  key up Up
14500  key down Down
17000  key up Down
18000  key down Insert
18200  key up Insert
19500  key down Up
22000  key up Up
KEYS
cat > "$tmp/side_on.txt" <<'KEYS'
8800   key down Up
9300   key down Left
10200  key up Left
13000  key down Right
16000  key up Right
16000  key up Up
KEYS
cat > "$tmp/angled.txt" <<'KEYS'
8800   key down Up
14000  key down Left
15400  key up Left
KEYS
cat > "$tmp/creeping.txt" <<'KEYS'
8800   key down Up
9300   key down Left
9600   key up Up
10100  key up Left
13000  key down Up
16000  key up Up
16500  key down Down
19500  key up Down
20000  key down Up
20000  key down Right
23000  key up Right
23000  key up Up
KEYS

# run NAME FRAMES: the race to FRAMES frames with the keys of NAME.txt; its trace in NAME.trace.
run() {
  env ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_FRAMES=$2 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 \
    ROADMANGLER_INPUT_SCRIPT="$tmp/$1.txt" ROADMANGLER_TRACE="$tmp/$1.trace" timeout -k 30 300 "$prog" > "$tmp/$1.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$1.out"; exit 1; fi
}

# The trace's fields: $4 the game time (40 ms a frame from 2141 ms), $26 to
# $28 the car's x, y and z, the last two the way it faces.
fail=0
run head_on 520
awk '
  BEGIN { away = -100 }
  $4 > 12000 && $4 < 14000 && $28 < -13.6 { at_wall = 1 }
  $4 > 14500 && $4 < 17500 && $28 > away { away = $28 }
  $4 > 18300 && $4 < 19400 { placed = 1; x = $26; y = $27; z = $28; hx = $(NF - 1); hz = $NF; start_x = $26 }
  $4 > 19400 { end_x = $26 }
  END {
    bad = 0
    if (!at_wall) { print "the car never reached the outer wall"; bad = 1 }
    if (away < -13) { printf "reversing did not take the car away from the wall: z = %.2f at most\n", away; bad = 1 }
    if (!placed || z > -10.5 || z < -13.5 || y < 0 || y > 0.5) { printf "recovered off the road: %.2f %.2f %.2f\n", x, y, z; bad = 1 }
    if (!(hx > 0.95)) { printf "recovered facing %.2f %.2f, not along the straight (+x)\n", hx, hz; bad = 1 }
    if (!(end_x - start_x > 1)) { printf "the recovered car did not drive off: x %.2f to %.2f\n", start_x, end_x; bad = 1 }
    exit bad
  }' "$tmp/head_on.trace" || fail=1

run side_on 360
awk '
  BEGIN { away = -100 }
  $4 > 11000 && $4 < 13500 && $28 < -13.65 { touched = 1 }
  $4 > 13000 && $4 < 16000 && $28 > away { away = $28 }
  END {
    bad = 0
    if (!touched) { print "the car never scraped the outer wall"; bad = 1 }
    if (!(away > -12.5)) { printf "steering away under throttle did not leave the wall: z = %.2f at most\n", away; bad = 1 }
    exit bad
  }' "$tmp/side_on.trace" || fail=1
run angled 450
awk '
  $4 > 15000 && $4 < 16000 && $28 < -13.6 && $(NF - 1) < 0.85 { hit = 1 }
  $4 > 16000 && $4 < 16100 { from_x = $26 }
  $4 > 20000 { x = $26; hx = $(NF - 1) }
  END {
    bad = 0
    if (!hit) { print "the car never met the outer wall at an angle"; bad = 1 }
    if (!(x - from_x > 2)) { printf "the car stuck at the wall: x %.2f to %.2f\n", from_x, x; bad = 1 }
    if (!(hx > 0.95)) { printf "the car ended facing %.2f along the straight, not along the wall\n", hx; bad = 1 }
    exit bad
  }' "$tmp/angled.trace" || fail=1
run creeping 560
awk '
  $4 > 16000 && $4 < 17500 && $28 < -13.75 { touched = 1 }
  $4 > 20000 && $4 < 20100 { from_x = $26; from_z = $28 }
  $4 > 23300 && $4 < 23400 { x = $26; z = $28; hz = $NF }
  END {
    bad = 0
    if (!touched) { print "the creeping car never reached the outer wall"; bad = 1 }
    if (!(x - from_x > 0.5 && z - from_z > 0.3 && hz > 0)) {
      printf "the car did not drive away from the wall: from %.2f %.2f to %.2f %.2f facing %.2f\n", from_x, from_z, x, z, hz
      bad = 1
    }
    exit bad
  }' "$tmp/creeping.trace" || fail=1
exit $fail
