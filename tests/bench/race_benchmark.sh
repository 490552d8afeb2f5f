#!/usr/bin/env bash
# The race benchmark: the sample race run headless at 640x480 on one core on
# the stepped clock (40 ms frames, seed 1), once per scenario below. Prints,
# per scenario, the race frames per CPU second of the main thread (not per
# wall second: the machine may be shared) and how a frame's CPU time divides
# into simulation, AI, effects, rendering, head-up display and present, and
# how the race ended. Fails when the player's car of a driven scenario did not
# finish the race (race-over reason 0).
#   tests/bench/race_benchmark.sh [PROGRAM [SCENARIO...]]
#     (build/bin/roadmangler2; every scenario)
# RACE_BENCHMARK_CPU picks the core (0).
set -eu
prog="$(realpath "${1:-build/bin/roadmangler2}")"
shift || true
here="$(cd "$(dirname "$0")" && pwd)"

# One line a scenario: its name, its race frames, then the settings it adds
# (a word starting with + names a function below that prepares the program).
# A new scenario (more opponents, pedestrians, effects) is one more line.
scenarios=(
  # The player drives the two laps (the race ends at frame 3017) while the
  # three opponents race round the circuit; +finishes: the player must finish.
  "driven 3060 ROADMANGLER_INPUT_SCRIPT=$here/../e2e/support/two_laps.keys +finishes"
  # The same with the opponents standing on the grid (in neutral): what the
  # opponents' driving costs is the difference.
  "driven-opponents-still 3060 ROADMANGLER_INPUT_SCRIPT=$here/../e2e/support/two_laps.keys ROADMANGLER_OPPONENTS_STOPPED=1 +finishes"
  # Nobody drives: the view from behind the grid.
  "static 2000"
  # The same with every one of the circuit's 35 pedestrians walking: their
  # cost is this AI share less the static one (and their drawing, rendering's).
  "people 2000 +everyone_walks"
  # The driven race with the look of the track switched on in full: the sky,
  # the depth cue and a shadow under every racing car. The figure to hold is
  # 400 race frames a second.
  "driven-full-look 3060 ROADMANGLER_INPUT_SCRIPT=$here/../e2e/support/two_laps.keys +full_look +finishes"
  # The driven race with every effect slot busy round the player's car: 32
  # sparks, 25 smoke puffs and two fires, all in view. It is to stay within 15%
  # of the driven figure.
  "driven-effects 3060 ROADMANGLER_INPUT_SCRIPT=$here/../e2e/support/two_laps.keys ROADMANGLER_EFFECTS_IN_VIEW=1 +finishes"
)

# A copy of the installation, which a scenario may change; the program of the
# scenario becomes the copy's.
copies=()
copy_installation() {
  copy="$(mktemp -d)"
  copies+=("$copy")
  trap 'rm -rf "${copies[@]}"' EXIT
  cp "$prog" "$(dirname "$prog")"/*.so "$(dirname "$prog")/Zandrix.ini" "$copy/" && cp -r "$(dirname "$prog")/DATA" "$copy/"
  run="$copy/roadmangler2"
}

# Pedestrians simulated from anywhere on the circuit (the settings' first
# value, the activation distance, widened from 20 to 60).
everyone_walks() {
  copy_installation
  sed -i '0,/^20$/s//60/' "$copy/DATA/PEDS/SETTINGS.TXT"
}

# The sky, the depth cue and every racing car's shadow, set in the options.
full_look() {
  copy_installation
  printf 'SkyTextureOn 1\nDepthCueingOn 1\nShadowLevel 2\n' >"$copy/DATA/OPTIONS.TXT"
}

# The player's car is to finish the race: checked after the run.
finishes() {
  must_finish=1
}

declare -A results
unfinished=()
for line in "${scenarios[@]}"; do
  read -r name frames settings <<<"$line"
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  run="$prog"
  must_finish=0
  env_settings=()
  for word in $settings; do
    if [[ "$word" == +* ]]; then "${word#+}"; else env_settings+=("$word"); fi
  done
  out=$(env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 \
    ROADMANGLER_SEED=1 ROADMANGLER_FRAMES="$frames" ROADMANGLER_PROFILE=1 "${env_settings[@]}" \
    taskset -c "${RACE_BENCHMARK_CPU:-0}" "$run" | grep '^race:')
  echo "${out/#race:/race ($name):}"
  results[$name]="$out"
  if [ "$must_finish" = 1 ] && [[ "$out" != *"; race-over reason 0" ]]; then unfinished+=("$name"); fi
done

# What the walking people cost: the people scenario's AI and simulation time
# a frame less the static one's, against the people scenario's frame.
share() { sed -n "s/.*$2 \([0-9.]*\) ms.*/\1/p" <<<"${results[$1]}"; }
if [ -n "${results[static]:-}" ] && [ -n "${results[people]:-}" ]; then
  awk -v ai="$(share people AI)" -v ai0="$(share static AI)" -v sim="$(share people simulation)" \
    -v sim0="$(share static simulation)" -v frame="$(share people 'per frame')" \
    'BEGIN { d = ai - ai0 + sim - sim0; printf "race (people less static): %.3f ms a frame, %.1f%% of a frame\n", d, 100 * d / frame }'
fi
# What the effects in view cost: the driven frame rate against the one with
# every effect slot busy.
if [ -n "${results[driven]:-}" ] && [ -n "${results[driven-effects]:-}" ]; then
  awk -v plain="$(share driven 'per frame')" -v loaded="$(share driven-effects 'per frame')" \
    'BEGIN { printf "race (effects against driven): %.3f ms a frame against %.3f, %.1f%% slower\n", loaded, plain, 100 * (loaded / plain - 1) }'
fi
if [ ${#unfinished[@]} -gt 0 ]; then
  echo "race_benchmark: the player's car did not finish the race in: ${unfinished[*]}" >&2
  exit 1
fi
