// Files written whole or not at all: every file the game writes (options,
// save games, caches, link files, screen dumps) goes to a temporary file
// beside it, which replaces the old file only when every write, the flush to
// disk and the close succeeded. A failure leaves the old file as it was and
// is logged; the caller gets false and may tell the player.
#pragma once

#include <cstdio>
#include <type_traits>

// Writes into an open temporary stream; false when a write failed.
using tWrite_stream_fn = bool (*)(FILE* stream, void* user);
// Writes the whole file at temp_path by other means (the engine's writers);
// false when that failed.
using tWrite_path_fn = bool (*)(const char* temp_path, void* user);

// Opens path's temporary file with mode ("wb" or "wt"), lets write fill it and
// renames it over path when the writes, the flush to disk and the close all
// succeeded. False (nothing at path changed, the temporary file removed, the
// failure logged with the path) otherwise.
bool WriteFileAtomically(const char* path, const char* mode, tWrite_stream_fn write, void* user);
// The same for a writer that opens the file itself: write makes the whole
// file at the temporary path; it is flushed to disk and renamed over path.
bool WriteFileAtomicallyByPath(const char* path, tWrite_path_fn write, void* user);

// The two forms for any callable: fn(FILE*) -> bool, fn(const char*) -> bool.
template <typename Fn>
bool WriteFileAtomically(const char* path, const char* mode, Fn&& fn) {
  return WriteFileAtomically(
      path, mode, [](FILE* stream, void* user) { return (*static_cast<std::remove_reference_t<Fn>*>(user))(stream); },
      &fn);
}
template <typename Fn>
bool WriteFileAtomicallyByPath(const char* path, Fn&& fn) {
  return WriteFileAtomicallyByPath(
      path, [](const char* temp, void* user) { return (*static_cast<std::remove_reference_t<Fn>*>(user))(temp); }, &fn);
}
