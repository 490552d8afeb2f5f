#!/usr/bin/env bash
# The race benchmark: the sample race run headless at 640x480 on one core for
# a fixed number of race frames with the frame period fixed, nobody driving.
# Prints frames per second (wall clock) and how a frame's time divides into
# simulation (and its car physics), rendering and presenting.
#   tests/bench/race_benchmark.sh [PROGRAM [FRAMES]]   (build/bin/roadmangler2, 2000)
# RACE_BENCHMARK_CPU picks the core (0).
set -eu
prog="$(realpath "${1:-build/bin/roadmangler2}")"
frames="${2:-2000}"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 \
  ROADMANGLER_FRAMES="$frames" ROADMANGLER_PROFILE=1 taskset -c "${RACE_BENCHMARK_CPU:-0}" "$prog" | grep '^race:'
