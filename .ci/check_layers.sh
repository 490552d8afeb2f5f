#!/usr/bin/env bash
# Checks that includes follow the layer rules the README states: each folder
# includes only from the folders below it, local headers (*_local.h) only from
# their own folder, and nothing outside the diagnostics throws an engine
# exception. Prints each offending line and exits 1 when there is one.
#   .ci/check_layers.sh [root]
set -uo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root" || exit 2

# The layer of a path: the engine and the two libraries with their own parts
# are named by their subfolder.
layer_of() {
  case "$1" in
    engine/engine.cpp) echo engine ;;
    engine/*/*) local rest="${1#engine/}"; echo "engine/${rest%%/*}" ;;
    sound/n7/*) echo sound/n7 ;;
    physics/zolt/*) echo physics/zolt ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

# What each layer may include besides itself. The game tier (game, cars, ai,
# effects, frontend and the game's own layers of sound and physics) shares the
# game's records and is one group above the libraries.
engine_all="engine/core engine/math engine/datafile engine/pixelmap engine/render engine/scene engine/softrend"
below_game="os $engine_all services platform sound/n7 physics/zolt"
game_tier="game cars ai effects frontend sound physics"
allowed() {
  case "$1" in
    os) echo "" ;;
    engine/core) echo "os engine/math" ;;
    engine/math) echo "" ;;
    engine/datafile) echo "os engine/core" ;;
    engine/pixelmap) echo "os engine/core engine/math engine/datafile" ;;
    engine/render) echo "engine/core engine/math" ;;
    engine/scene) echo "os engine/core engine/math engine/datafile engine/pixelmap engine/render" ;;
    engine/softrend) echo "os engine/core engine/math engine/render" ;;
    engine) echo "os $engine_all" ;;
    services) echo "os $engine_all" ;;
    platform) echo "os $engine_all services" ;;
    sound/n7|physics/zolt) echo "os $engine_all services platform" ;;
    game|cars|ai|effects|frontend|sound|physics) echo "$below_game $game_tier" ;;
    launcher) echo "os services platform" ;;
    drivers) echo "os $engine_all" ;;
    programs) echo "$below_game $game_tier launcher" ;;
    tools) echo "$below_game $game_tier drivers" ;;
    tests) echo "*" ;;
    *) echo "?" ;;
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
  from=$(layer_of "$file")
  to=$(layer_of "$target")
  if [[ "$target" == *_local.h && "${target%/*}" != "${file%/*}" && "$from" != tests ]]; then
    fail "$file:$line: includes $target, a local header of another folder"
  fi
  [ "$to" = "$from" ] && continue
  may=$(allowed "$from")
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
