// What the fuzz targets that touch files share: a fresh folder under /tmp made
// the working directory, the engine begun with a handler that reports nothing,
// and writing an input to a file.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/core/qv_core.h"

namespace fuzz_folder {

inline int Quiet(const char*) { return 0; }
inline const qv_diaghandler kQuiet{"Quiet", Quiet, Quiet};

// Makes a fresh folder the working directory and begins the engine quietly.
inline void BeginInFreshFolder() {
  char pattern[] = "/tmp/rm_fuzz_XXXXXX";
  if (!mkdtemp(pattern) || chdir(pattern) != 0) abort();
  QvDiagHandlerSet(&kQuiet);
  QvBegin();
}

// Writes the bytes as path; a failed write ends the run.
inline void Write(const char* path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path, "wb");
  if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) abort();
}

}  // namespace fuzz_folder
