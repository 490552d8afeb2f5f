#!/usr/bin/env bash
# The layer check passes on a tree that follows the rules and fails, naming
# the line, on planted wrong includes (a library reaching into the game, a
# game record or loader reaching up a step, a middle-tier folder reaching up
# the middle tier's order) and on a foreign local header.
set -euo pipefail
# The scratch repository must be a new one even when this runs under git
# (a rebase --exec, a hook): never the repository named by git's variables.
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_COMMON_DIR GIT_OBJECT_DIRECTORY
script="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"
git init -q .
mkdir -p engine/core engine/scene engine/softrend game/records game/data game/world game/flow game/replay cars effects frontend
printf '#include "os/os.h"\n#include "engine/math/qv_math.h"\n' > engine/core/lists.cpp
printf '#include "engine/core/qv_core.h"\n#include "engine/scene/scene_local.h"\n' > engine/scene/actor.cpp
printf '#include "engine/scene/qv_actor.h"\n#include "services/helpers.h"\n' > game/world/world.cpp
printf '#include "engine/math/qv_math.h"\n' > game/records/car.h
printf '#include "game/records/car.h"\n' > game/data/cars.cpp
printf '#include "game/data/cars.h"\n#include "cars/crush.h"\n#include "game/flow/race.h"\n' > game/flow/race.cpp
printf '#include "effects/smash.h"\n#include "game/replay/replay_buffer.h"\n#include "game/world/track.h"\n' > cars/crush.cpp
printf '#include "game/world/track.h"\n#include <sys/stat.h>\n' > effects/smash.cpp
printf '// the head-up display\n' > frontend/headup.h
printf '#include "game/roster/race_cars.h"\n' > game/replay/replay_buffer.cpp
git add -A
"$script" "$tree" >/dev/null

printf '#include "game/flow/game.h"\n' >> engine/core/lists.cpp
printf '#include "engine/softrend/pipeline_local.h"\n' >> engine/scene/actor.cpp
printf '#include "game/flow/race.h"\n' >> game/records/car.h
printf '#include "game/world/track.h"\n' >> game/data/cars.cpp
printf '#include "game/flow/race.h"\n' >> game/world/world.cpp
printf '#include "game/race/camera.h"\n' >> cars/crush.cpp
printf '#include "cars/crush.h"\n' >> effects/smash.cpp
printf '#include <frontend/headup.h>\n' >> cars/crush.cpp
printf '#include "frontend/replay/replay_playback.h"\n' >> game/replay/replay_buffer.cpp
git add -A
if out=$("$script" "$tree"); then
  echo "planted includes passed the check"
  exit 1
fi
grep -q 'engine/core/lists.cpp:3: engine/core may not include game/flow/game.h' <<<"$out"
grep -q 'game/records/car.h:2: game/records may not include game/flow/race.h' <<<"$out"
grep -q 'game/data/cars.cpp:2: game/data may not include game/world/track.h' <<<"$out"
grep -q 'game/world/world.cpp:3: game/world may not include game/flow/race.h' <<<"$out"
grep -q 'engine/scene/actor.cpp:3: includes engine/softrend/pipeline_local.h, a local header of another folder' <<<"$out"
grep -q 'cars/crush.cpp:4: cars may not include game/race/camera.h' <<<"$out"
grep -q 'effects/smash.cpp:3: effects may not include cars/crush.h' <<<"$out"
grep -q 'cars/crush.cpp:5: cars may not include frontend/headup.h' <<<"$out"
grep -q 'game/replay/replay_buffer.cpp:2: game/replay may not include frontend/replay/replay_playback.h' <<<"$out"
grep -q "the folders' includes form a circle through: " <<<"$out"
