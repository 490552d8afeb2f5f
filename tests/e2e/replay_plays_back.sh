#!/usr/bin/env bash
# A race of 20 s driven by script, then the action replay: back to the start
# (a second at normal speed, then winding), forwards to the end (a second at
# normal speed, then winding). Every frame the replay shows at a time the
# live race had shows every car where the live race had it, and the replay
# reached both ends. The run ends inside the replay: the last frame shows the
# overlay (its button strip) over the race.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

# Game milliseconds: race frame 0 is at 2181 ms; 20 s of the two laps' keys,
# everything let go, R (the replay key), then the replay's keys.
laps="$(dirname "$0")/support/two_laps.keys"
{
  awk '!/^#/ && NF && $1 < 22100' "$laps"
  cat <<'KEYS'
22100  key up Up
22100  key up Down
22100  key up Left
22100  key up Right
22300  key down R
22400  key up R
22600  key down ,
22700  key up ,
23700  key down PageUp
30000  key up PageUp
30400  key down .
30500  key up .
31500  key down PageDown
38000  key up PageDown
KEYS
} > "$tmp/keys.txt"

env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_FRAMES=960 ROADMANGLER_OPPONENTS_STOPPED=1 \
  ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_TRACE="$tmp/trace" ROADMANGLER_SCREENSHOT="$tmp/shot.bmp" \
  timeout -k 30 300 "$prog" > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/out"; exit 1; fi

# The trace: $4 the game time (the replay's clock while it plays), $26-$28
# the player's car, from $33 nine fields an opponent ("opponent i x y z ...").
# The live race runs until the time first goes back.
awk '
  function where(   s, f) {
    s = $26 " " $27 " " $28
    for (f = 33; f + 18 <= NF && $f == "opponent"; f += 19) s = s " " $(f + 2) " " $(f + 3) " " $(f + 4)
    return s
  }
  function same(a, b,   n, m, i, x, y) {
    n = split(a, x); m = split(b, y)
    if (n != m) return 0
    for (i = 1; i <= n; i++) if (x[i] - y[i] > 0.001 || y[i] - x[i] > 0.001) return 0
    return 1
  }
  {
    t = $4
    if (!replay && seen && t < last) replay = 1
    if (!replay) {
      if (!seen) first = t
      live[t] = where(); last = t; seen = 1
      next
    }
    if (t < lowest || !replayed) lowest = t
    if (lowest <= first + 40 && t == last) back_at_end = 1
    replayed++
    if (t in live) {
      if (same(live[t], where())) matched[t] = 1
      else { printf "at %d ms the replay shows %s, the race had %s\n", t, where(), live[t]; bad = 1 }
    }
  }
  END {
    n = 0
    for (t in matched) n++
    if (!replayed) { print "the replay never played"; exit 1 }
    if (n < 3) { printf "only %d replayed frames matched the race\n", n; bad = 1 }
    if (lowest > first + 40) { printf "the replay went back to %d ms, not to the start (%d ms)\n", lowest, first; bad = 1 }
    if (!back_at_end) { print "the replay did not play forwards to the end again"; bad = 1 }
    printf "%d replay frames, %d at times of the race matched\n", replayed, n
    exit bad
  }
' "$tmp/trace" || fail=1

# The overlay: the button strip's dark blue ground at the strip's corner.
check_scene_shown "$tmp/shot.bmp" || fail=1
exit ${fail:-0}
