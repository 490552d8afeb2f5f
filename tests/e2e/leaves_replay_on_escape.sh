#!/usr/bin/env bash
# Escape while the action replay plays leaves the replay and the race goes
# on; it does not end the program. A few seconds of driving, R (the replay)
# once the start's countdown is over, "," (play it backwards), then Escape
# pressed and let go as a player would while the replay still plays.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

cat > "$tmp/keys.txt" <<'KEYS'
3000 key down Up
8000 key up Up
10300 key down R
10400 key up R
10600 key down ,
10700 key up ,
11500 key down Escape
11600 key up Escape
KEYS

env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_FRAMES=300 \
  ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_TRACE="$tmp/trace" \
  timeout -k 30 300 "$prog" -nocutscenes > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/out"; exit 1; fi

# The trace's $2 is the frame, $4 the game time (the replay's clock while it
# plays), $8 the race's time left and $10 its start countdown; "view m v r"
# ends with 1 when the frame ends with the replay on. The live race runs up to
# the replay; the replay goes back in time; after Escape the race goes on from
# where it was left, past it. A frame steps the race when it starts with the
# replay off (the one that enters the replay too, not the one Escape leaves
# it in): once the countdown is over, each such frame comes one frame period
# after the race's last step and takes it off the time left; no other frame
# touches the time left.
awk "$trace_awk"'
  { t = $4; stepped = !was_on }
  !replay && seen && t < last { replay = 1; entered = last; low = t }
  replay && t < low { low = t }
  replay && t > entered { left = 1; resumed = $2 }
  seen && $10 == 0 && counted {
    if (stepped && t != last_step + 40) { printf "frame %d steps the race at %d ms, its last step was at %d\n", $2, t, last_step; bad = 1 }
    if (stepped && $8 != time_left - 40) { printf "frame %d steps the race and the time left goes from %d to %d\n", $2, time_left, $8; bad = 1 }
    if (!stepped && $8 != time_left) { printf "frame %d does not step the race and the time left goes from %d to %d\n", $2, time_left, $8; bad = 1 }
  }
  { if (stepped) last_step = t; counted = $10 == 0; time_left = $8; was_on = replaying(); last = t; seen = 1; frames = $2 }
  END {
    if (!replay) { print "the replay never played"; exit 1 }
    if (!left) { printf "the replay was not left: the time stayed at or below %d (it played back to %d)\n", entered, low; exit 1 }
    if (frames < 299) { printf "the race ended at frame %d instead of running on\n", frames; exit 1 }
    exit bad
  }' "$tmp/trace"
