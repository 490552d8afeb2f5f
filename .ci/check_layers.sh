#!/usr/bin/env bash
# Checks that includes follow the layer rules the README states: each folder
# includes only from the folders below it, local headers (*_local.h) only from
# their own folder, and nothing outside the diagnostics throws an engine
# exception. Prints each offending line and exits 1 when there is one.
#   .ci/check_layers.sh [root]
set -uo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root" || exit 2

# The layer of a path, into $layer (no subshell: this runs per include): the
# engine and the two libraries with their own parts are named by subfolder.
layer_of() {
  case "$1" in
    engine/engine.cpp) layer=engine ;;
    engine/*/*) layer="${1#engine/}"; layer="engine/${layer%%/*}" ;;
    sound/n7/*) layer=sound/n7 ;;
    physics/zolt/*) layer=physics/zolt ;;
    ai/quilm/*) layer=ai/quilm ;;
    game/*/*) layer="${1#game/}"; layer="game/${layer%%/*}" ;;
    game/*) layer=game/flow ;;  # the folder's own files sit with the program loop
    */*) layer="${1%%/*}" ;;
    *) layer="" ;;
  esac
}

# What each layer may include besides itself. The game tier sits above the
# libraries in four steps: the game's records, the text loaders that fill
# them, the modules that use both (the world, the network game, cars, ai,
# effects, the front end and the game's own layers of sound and physics, which
# may use one another, with the race's camera, frame and structure in
# game/race), and the program's flow, which uses them all.
engine_all="engine/core engine/math engine/datafile engine/pixelmap engine/render engine/scene engine/softrend"
below_game="os $engine_all services platform sound/n7 physics/zolt ai/quilm"
game_modules="game/world game/race game/network game/editors cars ai effects frontend sound physics"
game_tier="game/records game/data $game_modules game/flow"
# What $1 may include, into $may.
allowed() {
  case "$1" in
    os) may="" ;;
    engine/core) may="os engine/math" ;;
    engine/math) may="" ;;
    engine/datafile) may="os engine/core" ;;
    engine/pixelmap) may="os engine/core engine/math engine/datafile" ;;
    engine/render) may="engine/core engine/math" ;;
    engine/scene) may="os engine/core engine/math engine/datafile engine/pixelmap engine/render" ;;
    engine/softrend) may="os engine/core engine/math engine/render" ;;
    engine) may="os $engine_all" ;;
    services) may="os $engine_all" ;;
    platform) may="os $engine_all services" ;;
    sound/n7|physics/zolt) may="os $engine_all services platform" ;;
    ai/quilm) may="os $engine_all services platform physics/zolt" ;;
    game/records) may="$below_game" ;;
    game/data) may="$below_game game/records" ;;
    game/world|game/race|game/network|game/editors|cars|ai|effects|frontend|sound|physics) may="$below_game game/records game/data $game_modules" ;;
    game/flow) may="$below_game $game_tier" ;;
    launcher) may="os $engine_all services platform" ;;
    drivers) may="os $engine_all" ;;
    programs) may="$below_game $game_tier launcher" ;;
    tools) may="$below_game $game_tier drivers" ;;
    tests) may="*" ;;
    *) may="?" ;;
  esac
}

status=0
fail() {
  echo "$1"
  status=1
}

re='^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)"'
while IFS= read -r hit; do
  [[ "$hit" =~ $re ]] || continue
  file="${BASH_REMATCH[1]}" line="${BASH_REMATCH[2]}" target="${BASH_REMATCH[3]}"
  case "$target" in */*) ;; *) continue ;; esac  # a header beside the file
  layer_of "$file"
  from=$layer
  layer_of "$target"
  to=$layer
  if [[ "$target" == *_local.h && "${target%/*}" != "${file%/*}" && "$from" != tests ]]; then
    fail "$file:$line: includes $target, a local header of another folder"
  fi
  [ "$to" = "$from" ] && continue
  allowed "$from"
  [ "$may" = "*" ] && continue
  case " $may " in *" $to "*) ;; *) fail "$file:$line: $from may not include $target ($to)" ;; esac
done < <(git grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' -- '*.cpp' '*.h' '*.c')

# Engine exceptions unwind with longjmp past C++ destructors: only the
# diagnostics (and their test) may throw one.
while IFS= read -r hit; do
  case "$hit" in engine/core/diagnostics.cpp:* | engine/core/qv_core.h:* | engine/core/image.cpp:* | tests/engine/core/diagnostics_test.cpp:*) ;;
    *) fail "$hit: only the diagnostics throw engine exceptions" ;;
  esac
done < <(git grep -n '_QvExceptionThrow' -- '*.cpp' '*.h' 2>/dev/null)

[ $status -eq 0 ] && echo "layers: every include follows the rules"
exit $status
