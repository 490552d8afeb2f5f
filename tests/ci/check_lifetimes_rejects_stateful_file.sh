#!/usr/bin/env bash
# The lifetime check passes when the table calls into each file with mutable
# file-scope state, and fails, naming the file and its variables, on one the
# table does not reach; constants and a listed reason do not trip it.
set -euo pipefail
script="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"
mkdir -p .ci game/flow cars build/game/CMakeFiles/rm_flow.dir/flow build/cars/CMakeFiles/rm_cars.dir
printf 'void ResetSkids();\nvoid ResetAll() { ResetSkids(); }\n' > game/flow/lifetimes.cpp
printf 'int gSkid_count;\nvoid ResetSkids() { gSkid_count = 0; }\n' > cars/skids.cpp
printf 'extern const int kWheels = 4;\nint WheelCount() { return kWheels; }\n' > cars/wheels.cpp
printf 'namespace {\nint gLast_smoke;\n}\nint Smoke(int t) { return gLast_smoke += t; }\n' > cars/smoke.cpp
compile() { c++ -std=c++20 -O2 -c "$1" -o "$2"; }
compile game/flow/lifetimes.cpp build/game/CMakeFiles/rm_flow.dir/flow/lifetimes.cpp.o
for f in skids wheels smoke; do compile cars/$f.cpp build/cars/CMakeFiles/rm_cars.dir/$f.cpp.o; done

if out=$(bash "$script" build .); then
  echo "a file with state and no row passed the check"
  exit 1
fi
echo "$out" | grep -q '^cars/smoke.cpp: .*gLast_smoke' || { echo "the check did not name cars/smoke.cpp: $out"; exit 1; }
if echo "$out" | grep -q -E '^cars/(skids|wheels).cpp'; then
  echo "the check named a file with a row or with constants only: $out"
  exit 1
fi

echo "cars/smoke.cpp   the last smoke time, kept for the program" > .ci/lifetime_exceptions.txt
bash "$script" build . >/dev/null || { echo "a listed file failed the check"; exit 1; }

# A listed file that has its row now is a stale line.
printf 'void ResetSkids();\nint Smoke(int);\nvoid ResetAll() {\n  ResetSkids();\n  Smoke(0);\n}\n' > game/flow/lifetimes.cpp
compile game/flow/lifetimes.cpp build/game/CMakeFiles/rm_flow.dir/flow/lifetimes.cpp.o
if out=$(bash "$script" build .); then
  echo "a stale exception passed the check"
  exit 1
fi
echo "$out" | grep -q 'cars/smoke.cpp has its row now' || { echo "the stale line was not named: $out"; exit 1; }
echo "the lifetime check finds files without a row"
