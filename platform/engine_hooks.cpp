// The engine's allocator, file-system and diagnostic hooks as the game sets them.
#include "platform/engine_hooks.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/qv_device.h"
#include "engine/render/qv_renderer.h"
#include "platform/platform.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"
#include "services/memory_classes.h"
#include "services/pixelmap_helpers.h"
#include "services/texture_conversion.h"

namespace {

int gAllocation_may_fail = 0;
tHeap_allocate gHeap_allocate = malloc;
long gPage_size = 0;

void* GameAllocate(uint32_t size, int mem_class) {
  if (size == 0) return nullptr;
  auto* block = static_cast<volatile uint8_t*>(gHeap_allocate(size));
  if (!block) {
    if (!gAllocation_may_fail) {
      char what[96];
      snprintf(what, sizeof what, "%s/%d", MemoryClassName(mem_class & 0xFF), static_cast<int>(size));
      FatalError(kFatal_out_of_memory, what);
    }
    return nullptr;
  }
  // Touch the pages of a large block now, while loading, rather than during play.
  if (gPage_size == 0) gPage_size = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
  uint64_t stride = static_cast<uint64_t>(gPage_size);
  for (uint64_t o = 16 * stride; o < size; o += stride) {
    block[o] = block[o];
    block[o - 16 * stride] = block[o - 16 * stride];
  }
  return const_cast<uint8_t*>(block);
}

void GameFree(void* block) { free(block); }
uint32_t GameInquire(int) { return 0; }
int32_t GameAlign(int) { return 4; }

// The file system that was current when the hooks went in; the game's record
// passes every entry but open_read to it.
qv_filesystem gPrevious{};
qv_filesystem gGame_fs{};

void* GameOpenRead(const char* name, int, qv_identify_cbfn, int* mode) {
  if (mode) *mode = QV_FILE_MODE_BINARY;
  return VXfopen(name, "rb");
}

void* PassOpenWrite(const char* name, int mode) { return gPrevious.open_write(name, mode); }
void PassClose(void* h) { gPrevious.close(h); }
size_t PassRead(void* b, size_t s, size_t n, void* h) { return gPrevious.read(b, s, n, h); }
size_t PassWrite(const void* b, size_t s, size_t n, void* h) { return gPrevious.write(b, s, n, h); }

int BlankEof(void*) { return 1; }

}  // namespace

const qv_allocator gGame_allocator{"Crashmire", GameAllocate, GameFree, GameInquire, GameAlign};
const qv_diaghandler gEngine_diag_handler{"DizezizedivIvozEzirArevErIvEra", EngineWarningHandler, EngineFailureHandler};

void InstallAllocatorHooks() { QvAllocatorSet(&gGame_allocator); }

void ResetEngineHookState() {
  gAllocation_may_fail = 0;
  gHeap_allocate = malloc;
  gPrevious = qv_filesystem{};
  gGame_fs = qv_filesystem{};
}

tHeap_allocate SetHeapAllocate(tHeap_allocate allocate) {
  tHeap_allocate old = gHeap_allocate;
  gHeap_allocate = allocate ? allocate : malloc;
  return old;
}
void SetAllocationMayFail() { gAllocation_may_fail = 1; }
void ClearAllocationMayFail() { gAllocation_may_fail = 0; }
int AllocationIsFatal() { return gAllocation_may_fail ? 0 : 1; }

void FreeMemoryBlock(void** block) {
  if (!block) return;
  QvMemFree(*block);
  *block = nullptr;
}

void MarkMemoryBlockUsed(void**) {}

void InstallFilesystemHooks() {
  // Setting a blank record is the engine's way of answering which one is current.
  static const qv_filesystem blank{"blank", nullptr, nullptr, nullptr, nullptr, BlankEof, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  const qv_filesystem* previous = QvFilesystemSet(&blank);
  gPrevious = *previous;
  gGame_fs = *previous;
  gGame_fs.identifier = "Roadmangler";
  gGame_fs.open_read = GameOpenRead;
  gGame_fs.open_write = PassOpenWrite;
  gGame_fs.close = PassClose;
  gGame_fs.read = PassRead;
  gGame_fs.write = PassWrite;
  QvFilesystemSet(&gGame_fs);
  // The texture cache is read and written through gzip streams.
  SetCompressedFilesystem(&gZlib_filesystem);
}

const qv_filesystem* GameFilesystem() { return &gGame_fs; }

void InstallEngineErrorHandler() { QvDiagHandlerSet(&gEngine_diag_handler); }

int EngineWarningHandler(const char* message) {
  DiagnosticPrintf("Zandrix WARNING: '%s'", message);
  return 0;
}

[[noreturn]] int EngineFailureHandler(const char* message) {
  DiagnosticPrintf("Zandrix FAILURE: '%s'", message);
  // The message quotes the engine's paths: shown as a fatal message shows
  // what it quotes ('/' for the separator, no raw bytes), up to its own line
  // end, which gives way to the one the fatal display adds.
  const char* quoted[] = {message};
  char text[kPD_fatal_text_size];
  SubstitutePlaceholders(text, sizeof text, "Zandrix error detected:\n%", quoted, {});
  PDFatalError(text);
}

void EngineBeginHook() { QvDevAddStatic(nullptr, SoftRendDriverBegin, nullptr); }
// Module state that holds engine memory goes before the engine frees it.
void EngineEndHook() { Release16BitPalette(); }

void InstallEngineBeginHooks() {
  static const qv_app_hooks hooks{EngineBeginHook, EngineEndHook};
  QvAppHooksSet(&hooks);
}

namespace {

template <typename T>
T* FindFailed(const char* what, const char* pattern) {
  DiagnosticPrintf("SOMETHING MISSING WARNING - Can't find %s '%s'", what, pattern ? pattern : "");
  return nullptr;
}

}  // namespace

qv_material* MaterialFindFailed(const char* pattern) { return FindFailed<qv_material>("material", pattern); }
qv_pixelmap* ShadeTableFindFailed(const char* pattern) { return FindFailed<qv_pixelmap>("shade table", pattern); }
qv_model* ModelFindFailed(const char* pattern) { return FindFailed<qv_model>("model", pattern); }
qv_pixelmap* PixelmapFindFailed(const char* pattern) { return FindFailed<qv_pixelmap>("pixelmap", pattern); }

int PDQueryAlternativeMode() { return 0; }

// Audio and input are started by their own modules over the os layer; the
// glue has nothing of its own to start or release.
int ZKDXStart(int, int, int) { return 0; }
void ZKDXStop() {}
