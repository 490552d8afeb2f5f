// The game's side of the engine's hooks: an allocator that makes running out
// of memory a fatal error, a file system that opens engine files through the
// data-file opener (and so the CD fallback), a file system over gzip streams
// for the texture cache, the diagnostic handler that turns engine failures
// into the fatal-error shutdown, and the engine begin and end hooks.
#pragma once

#include "engine/core/qv_core.h"

struct qv_material;
struct qv_model;
struct qv_pixelmap;

extern const qv_allocator gGame_allocator;         // "Crashmire"
extern const qv_filesystem gZlib_filesystem;       // "Zlib filesystem"
extern const qv_diaghandler gEngine_diag_handler;  // warnings logged, failures fatal (exit 15)

void InstallAllocatorHooks();
// Puts the hooks' own state back as the program starts: the heap is malloc,
// allocation failures are fatal, no file-system records are kept (for tests;
// what the engine has installed is the engine's to reset).
void ResetEngineHookState();
// The process heap under the game allocator (tests put a failing one in).
using tHeap_allocate = void* (*)(size_t size);
tHeap_allocate SetHeapAllocate(tHeap_allocate allocate);  // NULL: malloc
void SetAllocationMayFail();
void ClearAllocationMayFail();
int AllocationIsFatal();  // 1 when the may-fail flag is clear
// Frees a block from the engine allocator and sets the pointer to NULL.
void FreeMemoryBlock(void** block);
void MarkMemoryBlockUsed(void** block);

// Installs the game's file system: open_read goes through VXfopen, everything
// else to the file system that was current before; the texture cache goes
// through gZlib_filesystem.
void InstallFilesystemHooks();
const qv_filesystem* GameFilesystem();
void InstallEngineErrorHandler();
// The diagnostic handler's entries: a warning goes to the diagnostic log; a
// failure is a fatal error "Zandrix error detected:" and the message, and
// never returns.
int EngineWarningHandler(const char* message);
[[noreturn]] int EngineFailureHandler(const char* message);

// Called by the engine's begin and end (installed with InstallEngineBeginHooks).
void EngineBeginHook();
void EngineEndHook();
void InstallEngineBeginHooks();

// Find-failed hooks for the engine's material, shade-table, model and
// pixelmap registries (QvMaterialFindHook and its kin); nothing installs
// them. Each logs "SOMETHING MISSING WARNING - Can't find material 'NAME'"
// (or shade table, model, pixelmap) and answers NULL.
qv_material* MaterialFindFailed(const char* pattern);
qv_pixelmap* ShadeTableFindFailed(const char* pattern);
qv_model* ModelFindFailed(const char* pattern);
qv_pixelmap* PixelmapFindFailed(const char* pattern);

// Whether the alternative game mode is on: never here.
int PDQueryAlternativeMode();
// Start-up and release of the platform's audio and input glue.
// The glue's uncalled DirectDraw routines (its set-up with the windowed
// variant and the attached-surface walk, the attached surface's lock and
// unlock, the window move or size notice, the palette upload and the flip)
// have no counterpart on this platform: no DirectDraw object or surface
// exists here, the screen module presents the picture through the os layer.
int ZKDXStart(int windowed, int full_screen, int flags);
void ZKDXStop();
