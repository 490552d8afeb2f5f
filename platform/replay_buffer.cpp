// The action-replay buffer: sized from available memory, allocated once.
#include "engine/core/qv_core.h"
#include "platform/platform.h"
#include "services/memory_classes.h"

namespace {

constexpr int64_t kWanted_size = 2000000;
constexpr int64_t kHeadroom = 1048576;
constexpr int64_t kStep = 65536;

struct ReplayBuffer {
  void* pointer = nullptr;
  uint32_t size = 0;
  bool allocated = false;
};
ReplayBuffer gReplay;

void AllocateActionReplayBuffer() {
  if (gReplay.allocated) return;
  gReplay.allocated = true;
  int64_t size = ActionReplayBufferSize(OsAvailableMemory());
  void* pointer = QvMemAllocate(static_cast<uint32_t>(size), kMem_misc);
  while (!pointer && size - kStep >= kStep) {
    size -= kStep;
    pointer = QvMemAllocate(static_cast<uint32_t>(size), kMem_misc);
  }
  gReplay.pointer = pointer;
  gReplay.size = pointer ? static_cast<uint32_t>(size) : 0;
  if (pointer) OsSleepMs(1000);
}

}  // namespace

uint32_t ActionReplayBufferSize(uint64_t available) {
  int64_t size = kWanted_size;
  if (available < static_cast<uint64_t>(kWanted_size)) size = static_cast<int64_t>(available) - kHeadroom;
  if (size < kStep) size = kStep;
  return static_cast<uint32_t>(size);
}

void PDGetActionReplayBuffer(void** buffer, uint32_t* size) {
  AllocateActionReplayBuffer();
  if (buffer) *buffer = gReplay.pointer;
  if (size) *size = gReplay.size;
}

void PDDisposeActionReplayBuffer() {}
