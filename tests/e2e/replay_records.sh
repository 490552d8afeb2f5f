#!/usr/bin/env bash
# A bounded race headless records into the action replay: a frame-time group
# and a car-state group of the four cars for every frame recorded, and the
# sounds the race played. With a buffer too small for the race the ring
# wraps: it keeps the newest frames, in order, up to the race's last frame,
# each whole but the oldest (whole groups make way for new ones, so that
# frame may have lost any of its groups but its last).
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

frame_ms=40
# run NAME FRAMES [VAR=VALUE...]: the race's replay groups in $tmp/NAME.out.
run() {
  local name="$1" frames="$2"
  shift 2
  env ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=$frame_ms ROADMANGLER_SEED=1 ROADMANGLER_FRAMES="$frames" \
    ROADMANGLER_REPLAY_DUMP=1 ROADMANGLER_LOG=1 "$@" timeout -k 30 300 "$prog" > "$tmp/$name.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$name.out"; exit 1; fi
}
# groups NAME KIND: how many groups of that kind the replay held.
groups() { grep -c "^replay group kind=$2 " "$tmp/$1.out"; }
# car_frames NAME FROM: how many of the frames the replay held, from the
# FROM-th oldest on, hold one car-state group, of the player and three
# opponents. A frame's groups end with its frame-time group.
car_frames() {
  awk -v from="$2" 'BEGIN { four = 1 }
    $1 != "replay" || $2 != "group" { next }
    $3 == "kind=5" { cars++; if ($4 != "count=4") four = 0 }
    $3 == "kind=0" { if (++n >= from && cars == 1 && four) whole++; cars = 0; four = 1 }
    END { print whole + 0 }' "$tmp/$1.out"
}
# times NAME: the recorded frame times, oldest first.
times() { sed -n 's/^replay group kind=0 .* time=\([0-9]*\)$/\1/p' "$tmp/$1.out"; }

fail=0
run whole 100
# Recording begins after the race's first frame.
frames=$(groups whole 0)
if [ "$frames" -ne 99 ]; then echo "expected 99 recorded frames, found $frames"; fail=1; fi
if [ "$(groups whole 5)" -ne "$frames" ]; then echo "not one car-state group a frame: $(groups whole 5)"; fail=1; fi
if grep "^replay group kind=5 " "$tmp/whole.out" | grep -vq " count=4 "; then
  echo "a car-state group without the player and three opponents"; fail=1
fi
cars=$(car_frames whole 1)
if [ "$cars" -ne "$frames" ]; then echo "$cars of $frames frames hold the four cars' states once"; fail=1; fi
if [ "$(groups whole 2)" -lt 1 ]; then echo "the race's sounds were not recorded"; fail=1; fi

run wrapped 600 ROADMANGLER_REPLAY_BYTES=65536
kept=$(groups wrapped 0)
if [ "$kept" -lt 50 ] || [ "$kept" -ge 599 ]; then echo "a wrapped buffer kept $kept of 599 frames"; fail=1; fi
cars=$(car_frames wrapped 2)
if [ "$cars" -ne $((kept - 1)) ]; then
  echo "the wrapped buffer lost car states: $cars of the $((kept - 1)) frames after the oldest hold them"; fail=1
fi
# The frames kept follow one another, the last the race's last.
if ! times wrapped | awk -v step=$frame_ms 'NR > 1 && $1 != last + step { exit 1 } { last = $1 }'; then
  echo "the frames kept do not follow one another"; fail=1
fi
last_whole=$(times whole | tail -n 1)
last_wrapped=$(times wrapped | tail -n 1)
if [ "$last_wrapped" -ne $((last_whole + 500 * frame_ms)) ]; then
  echo "the newest frame kept is at $last_wrapped, not the race's last"; fail=1
fi
exit $fail
