#!/usr/bin/env bash
# Checks that every game-tier source file with mutable file-scope state belongs
# to a row of the lifetime table (game/flow/lifetimes.cpp): the table's object
# file must refer to something the file defines (its reset, its begin or end
# of race), so that the tests' resets and the race's begin and end reach the
# state. A file listed in .ci/lifetime_exceptions.txt with its reason passes.
# It reads the compiled objects, so it runs after a build:
#   .ci/check_lifetimes.sh build-folder [source-root]
# Prints each file without a row, with its variables, and exits 1 when there is one.
set -uo pipefail
build="${1:?usage: check_lifetimes.sh build-folder [source-root]}"
root="${2:-$(dirname "$0")/..}"
build=$(cd "$build" && pwd) || exit 2
cd "$root" || exit 2
exceptions=.ci/lifetime_exceptions.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The newest object of each game-tier source (a reused build folder may keep
# one from a library the file has left); objects whose source is gone, the
# libraries below the game and the stand-ins are left out.
find "$build"/game "$build"/cars "$build"/ai "$build"/effects "$build"/frontend "$build"/sound "$build"/physics \
  -path '*/CMakeFiles/rm_*.dir/*' -name '*.cpp.o' -printf '%T@ %p\n' 2>/dev/null | sort -n -r |
  while read -r _ object; do
    rel="${object#"$build"/}"
    folder="${rel%%/CMakeFiles/*}"
    source="${rel#*.dir/}"
    source="$folder/${source%.o}"
    case "$source" in
      sound/n7/* | physics/zolt/* | ai/quilm/* | *_stand_ins.cpp) continue ;;
    esac
    [ -f "$source" ] && echo "$source $object"
  done | awk '!seen[$1]++' | sort > "$work/objects"

table=$(awk '$1 == "game/flow/lifetimes.cpp" {print $2}' "$work/objects")
if [ -z "$table" ]; then
  echo "lifetimes: no object of game/flow/lifetimes.cpp under $build: build first" >&2
  exit 2
fi
nm -u --format=just-symbols "$table" | sort -u > "$work/called"

# Per object: its variables in writable data (.bss, .data and thread-local,
# not the relocated constants of .data.rel.ro; guard variables, function
# statics and the compiler's labels aside), and whether it defines anything
# the table calls.
awk '{print $2}' "$work/objects" | xargs objdump -t | awk '
  /^\/.*:[ \t]+file format/ { file = $1; sub(/:$/, "", file); next }
  / O / && $(NF-2) ~ /^\.(bss|data|tbss|tdata)/ && $(NF-2) !~ /^\.data\.rel\.ro/ &&
    $NF !~ /^(_ZGV|_ZZ|\.|__)/ { print file, $NF }' | sort -u > "$work/state"
awk '{print $2}' "$work/objects" | xargs nm -A --defined-only --format=posix 2>/dev/null |
  awk '{ file = $1; sub(/:$/, "", file); print $2, file }' | sort > "$work/defined"
join "$work/called" "$work/defined" | awk '{print $2}' | sort -u > "$work/with_row"

status=0
checked=0
while read -r source object; do
  [ "$source" = game/flow/lifetimes.cpp ] && continue
  state=$(awk -v f="$object" '$1 == f {print $2}' "$work/state")
  [ -z "$state" ] && continue
  checked=$((checked + 1))
  grep -q -x -F "$object" "$work/with_row" && continue
  grep -q -E "^$source[[:space:]]+[^[:space:]]" "$exceptions" 2>/dev/null && continue
  names=$(echo "$state" | c++filt | sed -E 's/^\(anonymous namespace\):://' | tr '\n' ' ')
  echo "$source: mutable file-scope state (${names% }) but no row of game/flow/lifetimes.cpp calls into it:" \
    "add its row (a reset for the tests, a begin or end of race) or move the state into a record that has one"
  status=1
done < "$work/objects"
# A listed file that has its row now, or is built no more, is a stale line.
if [ -f "$exceptions" ]; then
  while read -r source _; do
    case "$source" in '' | '#'*) continue ;; esac
    object=$(awk -v s="$source" '$1 == s {print $2}' "$work/objects")
    if [ -z "$object" ]; then
      echo "$exceptions: $source is not built: remove its line"
      status=1
    elif grep -q -x -F "$object" "$work/with_row"; then
      echo "$exceptions: $source has its row now: remove its line"
      status=1
    fi
  done < "$exceptions"
fi
[ "$status" = 0 ] &&
  echo "lifetimes: each of the $checked game-tier files with mutable file-scope state has its row or a listed reason"
exit "$status"
