// The fixed workspace of the collision pass and the library's fatal error path.
#include <algorithm>
#include <cstddef>

#include "os/os.h"
#include "physics/zolt/zolt_local.h"

namespace {

tZolt_workspace gWorkspace;
tZolt_error_callback gError_callback;

// Fits this 64-bit platform: every block starts on a 16-byte step of the
// bump area, whose start is 16-aligned (the game's block is, and the three
// solver areas before it are multiples of 16). The blocks hold 8-byte
// pointers and 16 is the widest alignment a record takes here (max_align_t);
// advancing by the exact byte count would put the block that follows one of
// an odd size off those boundaries.
constexpr size_t kBump_alignment = 16;
static_assert(kZolt_workspace_bump_offset % kBump_alignment == 0);
static_assert(alignof(std::max_align_t) <= kBump_alignment);

void CheckRoom(size_t n) {
  if (n > gWorkspace.bump_size || size_t(gWorkspace.bump - gWorkspace.bump_start) > gWorkspace.bump_size - n) {
    ZoltRaiseError(kZolt_error_workspace_exhausted, nullptr);
  }
}

}  // namespace

const tZolt_workspace* ZoltGetWorkspace() { return &gWorkspace; }

void ZoltInitWorkspace(void* base, size_t size) {
  if (size < kZolt_workspace_bump_offset + kZolt_workspace_min_bump) {
    ZoltRaiseError(kZolt_error_workspace_too_small, "Physics workspace too small");
  }
  auto* b = static_cast<uint8_t*>(base);
  gWorkspace.base = b;
  gWorkspace.area_a = b;
  gWorkspace.area_b = b + kZolt_workspace_area_size;
  gWorkspace.area_c = b + 2 * kZolt_workspace_area_size;
  gWorkspace.bump_start = b + kZolt_workspace_bump_offset;
  gWorkspace.bump_size = size - kZolt_workspace_bump_offset;
  gWorkspace.bump = gWorkspace.bump_start;
}

void ZoltResetWorkspace() { gWorkspace.bump = gWorkspace.bump_start; }

void* WorkspaceAlloc(size_t n) {
  CheckRoom(n);
  return gWorkspace.bump;
}

void WorkspaceReserve(size_t n) {
  CheckRoom(n);
  size_t used = size_t(gWorkspace.bump - gWorkspace.bump_start);
  size_t next = (used + n + kBump_alignment - 1) & ~(kBump_alignment - 1);
  gWorkspace.bump = gWorkspace.bump_start + std::min(next, gWorkspace.bump_size);
}

void ZoltSetErrorCallback(tZolt_error_callback callback) { gError_callback = callback; }

void ZoltRaiseError(int code, const char* text) {
  if (gError_callback) gError_callback(code, text);
  OsExit(code);
}
