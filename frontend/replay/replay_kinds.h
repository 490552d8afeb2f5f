// The action replay's chunk-kind table, which names the playback routines of
// every layer; the recorder is set up with it from above.
#pragma once

#include <span>

#include "game/replay/replay_chunks.h"

std::span<const tPipe_chunk_type> PipeChunkTypes();
