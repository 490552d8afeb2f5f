#!/usr/bin/env bash
# With a display, a fatal error's box waits for OK; SIGTERM or SIGINT ends the
# program then (still with 15) and takes the box's helper processes with it.
# A TERM that comes while the program is still on its way to the box ends it
# too, with no box left waiting.
# Needs Xvfb (the test command installs it); without it the test is skipped
# (77), never passed.
set -u
prog="$1"
if ! command -v Xvfb >/dev/null; then echo "skipped: no Xvfb"; exit 77; fi
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
stepped_clock
start_xvfb 800x600x24 || exit 1
fail=0
# Under the sanitizer build the real video driver's system libraries leave
# blocks that are theirs; this test is about signals and processes.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# box_helper: the box's helper process, the child of $game that leads a
# process group of its own. Other children come and go as the program starts
# (the video library's session-bus launcher, for one); they are not the box.
box_helper() {
  ps -o pid=,pgid= --ppid "$game" 2>/dev/null | awk '$1 == $2 { print $1; exit }'
}

# ends_with_15 SIG: the program ends within 30 s, with 15. A box that waited
# would wait for ever: 30 s tells that apart from a machine so loaded that
# the helper's end and the program's exit are slow.
ends_with_15() {
  for _ in $(seq 300); do
    kill -0 "$game" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$game" 2>/dev/null; then
    echo "$1: the program still waits for its box"; fail=1
    kill -KILL "$game"
  fi
  wait "$game"
  rc=$?
  if [ "$rc" -ne 15 ]; then echo "$1: exited $rc, expected 15"; fail=1; fi
}

for sig in TERM INT; do
  ROADMANGLER_TEST_FATAL=running env -u SDL_VIDEODRIVER "$prog" >/dev/null 2>&1 &
  game=$!
  helper=""
  for _ in $(seq 100); do
    helper=$(box_helper)
    [ -n "$helper" ] && break
    sleep 0.1
  done
  if [ -z "$helper" ]; then
    echo "SIG$sig: no box came up"; fail=1
    kill -KILL "$game" 2>/dev/null; wait "$game" 2>/dev/null
    continue
  fi
  sleep 0.5
  kill -"$sig" "$game"
  ends_with_15 "SIG$sig"
  # Killed helpers are reaped by whoever adopts them: give that a moment.
  for _ in $(seq 20); do
    left=$(pgrep -g "$helper")
    [ -z "$left" ] && break
    sleep 0.1
  done
  if [ -n "$left" ]; then echo "SIG$sig: helper processes left: $left"; fail=1; kill -KILL -- -"$helper"; fi
done

# A TERM before the box: the program stops itself on its way to the fatal
# error (after start-up, so with its signal handlers), is sent TERM while
# stopped, and let go: the TERM is then taken before the box is up.
ROADMANGLER_TEST_FATAL=stop-running env -u SDL_VIDEODRIVER "$prog" >/dev/null 2>&1 &
game=$!
stopped=""
for _ in $(seq 1200); do
  case "$(ps -o stat= -p "$game" 2>/dev/null)" in
    T*) stopped=1; break ;;
    "") break ;;
  esac
  sleep 0.1
done
if [ -z "$stopped" ]; then
  echo "SIGTERM before the box: the program did not stop on its way to the box"; fail=1
  kill -KILL "$game" 2>/dev/null
  wait "$game" 2>/dev/null
else
  [ -n "$(box_helper)" ] && { echo "SIGTERM before the box: the box was up before the error"; fail=1; }
  kill -TERM "$game"
  kill -CONT "$game"
  ends_with_15 "SIGTERM before the box"
  # A box left up would be this copy's program: none may be.
  pkill -KILL -f "^$tmp/roadmangler2" && { echo "SIGTERM before the box: box processes left"; fail=1; }
fi
exit $fail
