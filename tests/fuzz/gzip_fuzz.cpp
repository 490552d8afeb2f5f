// Fuzz target: arbitrary bytes as a file read through the gzip file system,
// both as they stand and compressed, by every read the engine offers and by
// the pixelmap loader. Every read must come to the end of the file.
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "fuzz_folder.h"
#include "platform/engine_hooks.h"

namespace {

void ReadEveryWay(const char* name) {
  if (qv_file* f = QvFileOpenRead(name, 0, nullptr, nullptr)) {
    char line[64];
    long steps = 0;
    while (!QvFileEof(f)) {
      QvFileGetLine(line, sizeof line, f);
      if (++steps > 1 << 20) abort();  // the end must be seen
    }
    QvFileClose(f);
  }
  if (qv_file* f = QvFileOpenRead(name, 0, nullptr, nullptr)) {
    uint8_t block[37];
    while (QvFileGetChar(f) >= 0 && QvFileRead(block, 1, sizeof block, f) > 0) QvFileAdvance(3, f);
    if (!QvFileEof(f)) abort();  // every way of reading stopped at the end
    QvFileClose(f);
  }
  qv_pixelmap* maps[4] = {};
  int n = QvPixelmapLoadMany(name, maps, 4);
  for (int i = 0; i < n; ++i) QvPixelmapFree(maps[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool first = true;
  if (first) {
    fuzz_folder::BeginInFreshFolder();
    QvFilesystemSet(&gZlib_filesystem);
    first = false;
  }
  FILE* plain = fopen("plain.bin", "wb");
  if (!plain) abort();
  fwrite(data, 1, size, plain);
  fclose(plain);
  gzFile packed = gzopen("packed.gz", "wb");
  if (!packed) abort();
  if (size) gzwrite(packed, data, static_cast<unsigned>(size));
  gzclose(packed);

  ReadEveryWay("plain.bin");
  ReadEveryWay("packed.gz");
  return 0;
}
