// The action-replay buffer: sized from available memory, allocated once.
#include <algorithm>
#include <cstdlib>

#include "engine/core/qv_core.h"
#include "platform/platform.h"
#include "services/memory_classes.h"

namespace {

// 2,000,000 bytes held a race's frames with 4-byte keys and references; with
// 8-byte ones a frame's groups grow by under a tenth, so a tenth more holds
// as many frames.
constexpr int64_t kWanted_size = 2200000;
constexpr int64_t kHeadroom = 1048576;
constexpr int64_t kStep = 65536;
// The most a test may ask for: a busy race's long stretch.
constexpr int64_t kLargest_test_size = 4 * kWanted_size;

struct ReplayBuffer {
  void* pointer = nullptr;
  uint32_t size = 0;
  bool allocated = false;
};
ReplayBuffer gReplay;

void Win32AllocateActionReplayBuffer() {
  if (gReplay.allocated) return;
  gReplay.allocated = true;
  int64_t size = ActionReplayBufferSize(OsAvailableMemory());
  // Test hook: a smaller buffer, so that a short race wraps it, or a larger
  // one, so that a busy race's frames reach back far enough.
  if (const char* wanted = getenv("ROADMANGLER_REPLAY_BYTES"))
    size = std::clamp<int64_t>(strtoll(wanted, nullptr, 10), kStep, kLargest_test_size);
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
  // 0: the machine would not say; take the wanted size.
  if (available != 0 && available < static_cast<uint64_t>(kWanted_size))
    size = static_cast<int64_t>(available) - kHeadroom;
  if (size < kStep) size = kStep;
  return static_cast<uint32_t>(size);
}

void PDGetActionReplayBuffer(void** buffer, uint32_t* size) {
  Win32AllocateActionReplayBuffer();
  if (buffer) *buffer = gReplay.pointer;
  if (size) *size = gReplay.size;
}

void PDDisposeActionReplayBuffer() {}
