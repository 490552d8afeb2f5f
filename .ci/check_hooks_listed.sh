#!/usr/bin/env bash
# Checks that the wiring test (tests/game/flow/wiring_test.cpp) names every
# setter of a hook that a header of the tree declares (Set...Hook(s),
# Set...Callback(s), Set...Services, Set...Screen(s), Set...Search,
# Set...Handlers) outside the engine, whose own callbacks belong to its
# callers, so that a new setter cannot be left unfilled unseen.
#   .ci/check_hooks_listed.sh [root]
set -uo pipefail
cd "${1:-$(dirname "$0")/..}" || exit 2
test_file=tests/game/flow/wiring_test.cpp
setters=$(git ls-files '*.h' | grep -v -E '^(tests|engine|drivers)/' | xargs grep -h -o -E \
  '^[A-Za-z_][A-Za-z0-9_<>:* ]*[ *&]([A-Za-z]*Set[A-Za-z]*(Hooks?|Callbacks?|Services|Screens?|Search|Handlers))\(' |
  sed -E 's/.*[ *&]([A-Za-z]*Set[A-Za-z]*)\($/\1/' | sort -u)
status=0
for setter in $setters; do
  if ! grep -q -w "$setter" "$test_file"; then
    echo "$setter: a hook setter the wiring test does not list: add it to kSetters in $test_file"
    status=1
  fi
done
[ "$status" = 0 ] && echo "hooks: the wiring test lists all $(echo "$setters" | wc -w) setters"
exit "$status"
