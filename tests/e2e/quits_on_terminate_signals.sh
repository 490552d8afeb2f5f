#!/usr/bin/env bash
# SIGTERM asks the program to end at any moment, as a desktop's log-out or a
# service manager does, and the program ends well: in the race it quits
# through its closing pictures, and the further signals that keep coming
# while it closes down are taken as the same request, never as a kill. The
# signals come one after another, as fast as they can be sent, from the
# race's first frames to the program's end.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

ROADMANGLER_FRAME_MS=40 ROADMANGLER_FRAMES=100000 ROADMANGLER_LOG=1 ROADMANGLER_TRACE="$tmp/trace" \
  ROADMANGLER_INPUT_SCRIPT="$e2e_support/two_laps.keys" "$prog" > "$tmp/out" 2>&1 &
game=$!
trap 'kill -KILL "$game" 2> /dev/null; rm -rf "$tmp"' EXIT

start=$SECONDS
until [ -s "$tmp/trace" ] && [ "$(wc -l < "$tmp/trace")" -ge 20 ]; do
  kill -0 "$game" 2> /dev/null || { echo "roadmangler2 ended before its race:"; tail -n 20 "$tmp/out"; exit 1; }
  [ $((SECONDS - start)) -lt 120 ] || { echo "the race never started"; exit 1; }
  sleep 0.2
done
while kill -TERM "$game" 2> /dev/null && [ $((SECONDS - start)) -lt 240 ]; do :; done
# A program the signals did not end (stuck outside its event loop, which
# alone reads them) is killed, not waited for.
wait_at_most 10 "$game"
rc=$?
fail=0
[ "$rc" -eq 0 ] || { echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/out"; fail=1; }
pictures=$(grep -c '^Closing picture held' "$tmp/out")
[ "$pictures" -eq 6 ] || { echo "$pictures closing pictures, not 6"; fail=1; }
exit $fail
