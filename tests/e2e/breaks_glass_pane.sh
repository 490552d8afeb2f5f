#!/usr/bin/env bash
# The player's car, driven by script backwards off the grid into the row of
# glass panes in the outer wall behind it, breaks the one pane it strikes:
# that pane turns dark with white cracks while its neighbours stay whole, and
# the wall stays solid. The swing camera (Tab twice) turns round to watch the
# car reversing, so the screenshot looks at the panes.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

# The countdown ends at about 8660 ms with 40 ms frames; the car reaches the
# wall (x = -22, the panes from z = -9.5 to -13.5) at about frame 335.
cat > "$tmp/reverse.txt" <<'KEYS'
8000   key down Tab
8040   key up Tab
8200   key down Tab
8240   key up Tab
8800   key down Down
16000  key up Down
KEYS

# Each run starts from the default options: a run's end keeps the camera
# chosen for the next.
run() {  # run NAME FRAMES
  rm -f "$tmp/DATA/OPTIONS.TXT"
  env ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_FRAMES="$2" ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_LOG=1 \
    ROADMANGLER_INPUT_SCRIPT="$tmp/reverse.txt" ROADMANGLER_TRACE="$tmp/$1.trace" ROADMANGLER_SCREENSHOT="$tmp/$1.bmp" \
    timeout -k 30 300 "$prog" > "$tmp/$1.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$1.out"; exit 1; fi
}

# panes NAME: the screenshot's dark (broken glass) and white (cracks) pixels
# in the middle of the view above the car (rows 60 to 260 from the top).
panes() {
  od -An -v -tu1 -w1920 -j$((54 + 220 * 1920)) -N$((200 * 1920)) "$tmp/$1.bmp" |
    awk '{ for (x = 160; x < 560; ++x) { b = $(3 * x + 1); g = $(3 * x + 2); r = $(3 * x + 3)
                                         if (r < 60 && g < 60 && b < 60) d++
                                         if (r > 220 && g > 220 && b > 220) w++ } }
         END { print d + 0, w + 0 }'
}

fail=0
run before 320
run after 400
if grep -q '^Smashed tile' "$tmp/before.out"; then echo "a pane broke before the car reached the wall"; fail=1; fi
# One tile of the glass surface (a tag of GLASS.MAT) went to its broken level,
# where the car struck: on the wall's plane, inside the pane from z -12.5 to -13.5.
broken=$(grep '^Smashed tile GLASS|[0-9][0-9].MAT to level 1 at ' "$tmp/after.out")
if [ "$(printf '%s\n' "$broken" | grep -c .)" -ne 1 ]; then
  echo "not one pane broke:"; printf '%s\n' "$broken"; grep '^Smashed' "$tmp/after.out"; fail=1
fi
read -r x z < <(printf '%s\n' "$broken" | awk '{ print $8, $10 }')
if ! awk -v x="${x:-0}" -v z="${z%,}" 'BEGIN { exit !(x == -22 && z < -12.5 && z > -13.5) }'; then
  echo "the pane broke away from the car's reach: $broken"; fail=1
fi
# The wall held the car: it stops at the wall and stays there.
last_x=$(tail -n 1 "$tmp/after.trace" | awk '{ print $26 }')
if ! awk -v x="$last_x" 'BEGIN { exit !(x > -22 && x < -21.4) }'; then echo "the car is not at the wall: x = $last_x"; fail=1; fi
read -r dark_before white_before < <(panes before)
read -r dark white < <(panes after)
echo "before the crash: $dark_before dark, $white_before white; after: $dark dark, $white white"
if [ "$dark" -lt 20000 ] || [ "$white" -lt 4000 ] || [ "$dark_before" -gt 5000 ]; then
  echo "the screenshot does not show the broken pane"; fail=1
fi
exit $fail
