// Loading FLIC files into memory.
#include "game/data/flic_files.h"

#include <cstdio>

#include "engine/core/qv_core.h"
#include "services/data_files.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/memory_classes.h"

namespace {

// Reads whole animation files into allocated blocks owned by the caller, unless the streaming flag
// is on.
int gFlic_streaming = 0;

}  // namespace

void EnableFlicStreaming() { gFlic_streaming = 1; }
void DisableFlicStreaming() { gFlic_streaming = 0; }
int IsFlicStreaming() { return gFlic_streaming; }

int LoadFlicIntoMemory(const char* name, void** data, uint32_t* size) {
  if (*data || gFlic_streaming) return 1;
  KeepServicesAlive();
  char path[kMax_path_length];
  if (PathJoin(path, DataDirectory(), "ANIM") != 0 || PathJoin(path, path, name) != 0) return 0;
  FILE* f = VXfopen(path, "rb");
  if (!f) return 0;
  long length = GetFileLength(f);
  // An empty file gets no block and so fails, and the upper bound keeps the length within the
  // 32-bit size.
  void* block = length > 0 && length < 0x7FFFFFFF ? QvMemAllocate(static_cast<uint32_t>(length), kMem_misc) : nullptr;
  if (!block || fread(block, 1, static_cast<size_t>(length), f) != static_cast<size_t>(length)) {
    if (block) QvMemFree(block);
    fclose(f);
    return 0;
  }
  fclose(f);
  *data = block;
  *size = static_cast<uint32_t>(length);
  return 1;
}

// Clearing the pointer makes a repeated call harmless and lets LoadFlicIntoMemory read again,
// since that skips any pointer already set.
void FreeFlicInMemory(void** data, uint32_t* size) {
  if (*data) QvMemFree(*data);
  *data = nullptr;
  *size = 0;
}
