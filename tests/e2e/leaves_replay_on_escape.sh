#!/usr/bin/env bash
# Escape while the action replay plays leaves the replay and the race goes
# on; it does not end the program. A few seconds of driving, R (the replay),
# "," (play it backwards), then Escape pressed and let go as a player would
# while the replay still plays.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

cat > "$tmp/keys.txt" <<'KEYS'
3000 key down Up
8000 key up Up
8300 key down R
8400 key up R
8600 key down ,
8700 key up ,
9500 key down Escape
9600 key up Escape
KEYS

env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_FRAMES=300 \
  ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_TRACE="$tmp/trace" \
  timeout -k 30 300 "$prog" -nocutscenes > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/out"; exit 1; fi

# The trace's $2 is the frame, $4 the game time (the replay's clock while it
# plays). The live race runs up to the replay; the replay goes back in time;
# after Escape the race goes on from where it was left, past it.
awk '
  { t = $4 }
  !replay && seen && t < last { replay = 1; entered = last; low = t }
  replay && t < low { low = t }
  replay && t > entered { left = 1; resumed = $2 }
  { last = t; seen = 1; frames = $2 }
  END {
    if (!replay) { print "the replay never played"; exit 1 }
    if (!left) { printf "the replay was not left: the time stayed at or below %d (it played back to %d)\n", entered, low; exit 1 }
    if (frames < 299) { printf "the race ended at frame %d instead of running on\n", frames; exit 1 }
  }' "$tmp/trace"
