#!/usr/bin/env bash
# The race benchmark: the sample race run headless at 640x480 on one core on
# the stepped clock (40 ms frames, seed 1), once per scenario below. Prints,
# per scenario, the race frames per CPU second of the main thread (not per
# wall second: the machine may be shared) and how a frame's CPU time divides
# into simulation, AI, effects, rendering, head-up display and present.
#   tests/bench/race_benchmark.sh [PROGRAM [SCENARIO...]]
#     (build/bin/roadmangler2; every scenario)
# RACE_BENCHMARK_CPU picks the core (0).
set -eu
prog="$(realpath "${1:-build/bin/roadmangler2}")"
shift || true
here="$(cd "$(dirname "$0")" && pwd)"

# One line a scenario: its name, its race frames, then the settings it adds.
# A new scenario (more opponents, pedestrians, effects) is one more line.
scenarios=(
  # The player drives the two laps (the race ends near frame 2410).
  "driven 2400 ROADMANGLER_INPUT_SCRIPT=$here/../e2e/support/two_laps.keys"
  # Nobody drives: the view from behind the grid.
  "static 2000"
)

for line in "${scenarios[@]}"; do
  read -r name frames settings <<<"$line"
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  # shellcheck disable=SC2086 # the settings are words
  out=$(env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 \
    ROADMANGLER_SEED=1 ROADMANGLER_FRAMES="$frames" ROADMANGLER_PROFILE=1 $settings \
    taskset -c "${RACE_BENCHMARK_CPU:-0}" "$prog" | grep '^race:')
  echo "${out/#race:/race ($name):}"
done
