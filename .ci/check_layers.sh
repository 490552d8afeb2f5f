#!/usr/bin/env bash
# Checks that includes follow the layer rules the README states: each folder
# includes only from the folders below it, local headers (*_local.h) only from
# their own folder, and nothing outside the diagnostics throws an engine
# exception; and that the folders' include graph has no circle. Prints each
# offending line and exits 1 when there is one; --graph also prints the graph
# (each folder, the folders it includes and how often).
#   .ci/check_layers.sh [--graph] [root]
set -uo pipefail
show_graph=0
if [ "${1:-}" = --graph ]; then
  show_graph=1
  shift
fi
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
# libraries: the game's records, the text loaders that fill them, then the
# middle tier in one order from the bottom up (a folder includes only the
# folders before it in $middle), then the program's flow, which uses them all.
# A call that must go up the order goes through a hook table of the lower
# layer, filled in InstallAllHooks (game/flow/wiring.cpp).
engine_all="engine/core engine/math engine/datafile engine/pixelmap engine/render engine/scene engine/softrend"
below_game="os $engine_all services platform sound/n7 physics/zolt ai/quilm"
middle="game/roster game/replay game/hooks game/net sound physics game/drawing game/world effects cars ai game/network frontend game/race game/editors"
game_tier="game/records game/data $middle game/flow"
# The middle folders before $1, into $below.
middle_below() {
  below=""
  local m
  for m in $middle; do
    [ "$m" = "$1" ] && return
    below="$below $m"
  done
}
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
    game/roster|game/replay|game/hooks|game/net|sound|physics|game/drawing|game/world|effects|cars|ai|game/network|frontend|game/race|game/editors)
      middle_below "$1"
      may="$below_game game/records game/data$below" ;;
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
declare -A edges=()  # "from to" -> includes
fail() {
  echo "$1"
  status=1
}

# Quoted includes, and angle-bracket ones that name a header of the tree
# (<frontend/headup.h>; a system or library header is no file of the tree).
re='^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]+)[">]'
while IFS= read -r hit; do
  [[ "$hit" =~ $re ]] || continue
  file="${BASH_REMATCH[1]}" line="${BASH_REMATCH[2]}" target="${BASH_REMATCH[4]}"
  case "$target" in */*) ;; *) continue ;; esac  # a header beside the file
  [ "${BASH_REMATCH[3]}" = '<' ] && [ ! -f "$target" ] && continue
  layer_of "$file"
  from=$layer
  layer_of "$target"
  to=$layer
  if [[ "$target" == *_local.h && "${target%/*}" != "${file%/*}" && "$from" != tests ]]; then
    fail "$file:$line: includes $target, a local header of another folder"
  fi
  [ "$to" = "$from" ] && continue
  [ -n "$to" ] && edges["$from $to"]=$((${edges["$from $to"]:-0} + 1))
  allowed "$from"
  [ "$may" = "*" ] && continue
  case " $may " in *" $to "*) ;; *) fail "$file:$line: $from may not include $target ($to)" ;; esac
done < <(git grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' -- '*.cpp' '*.h' '*.c')

# Engine exceptions unwind with longjmp past C++ destructors: only the
# diagnostics (and their test) may throw one.
while IFS= read -r hit; do
  case "$hit" in engine/core/diagnostics.cpp:* | engine/core/qv_core.h:* | engine/core/image.cpp:* | tests/engine/core/diagnostics_test.cpp:*) ;;
    *) fail "$hit: only the diagnostics throw engine exceptions" ;;
  esac
done < <(git grep -n '_QvExceptionThrow' -- '*.cpp' '*.h' 2>/dev/null)

# The folder graph without the tests: tsort orders it, or names a circle.
graph=$(for e in "${!edges[@]}"; do
  case "$e" in tests\ *) ;; *) echo "$e ${edges[$e]}" ;; esac
done | sort)
if [ $show_graph -eq 1 ]; then
  awk '{ out[$1] = out[$1] " " $2 "(" $3 ")" } END { for (f in out) print f " ->" out[f] }' <<<"$graph" | sort
fi
loop=$(cut -d' ' -f1,2 <<<"$graph" | tsort 2>&1 >/dev/null |
  awk '/input contains a loop/ { n++; next } n == 1 { sub(/^tsort: /, ""); printf "%s ", $0 }')
[ -z "$loop" ] || fail "the folders' includes form a circle through: $loop"

[ $status -eq 0 ] && echo "layers: every include follows the rules; the folder graph has no circle"
exit $status
