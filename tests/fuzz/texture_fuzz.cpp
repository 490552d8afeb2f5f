// Fuzz target: arbitrary bytes as a texture source and as a link file. The
// first byte chooses the path: a palettised source (8-bit, with its colour
// map), a true-colour source to 16 bits or to 8 bits through DEFAULT.ACT, the
// direct TIFF reader, or a link file read and followed. Nothing may read or
// write outside its buffers, and a link may never lead out of the data folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "fuzz_folder.h"
#include "platform/engine_hooks.h"
#include "services/data_files.h"
#include "services/texture_conversion.h"

namespace {

using fuzz_folder::Write;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool first = true;
  if (first) {
    fuzz_folder::BeginInFreshFolder();
    SetCompressedFilesystem(&gZlib_filesystem);
    SetDataDirectory("DATA");
    for (const char* dir : {"DATA", "DATA/TEX", "DATA/TEX/TIFFX", "DATA/TEX/TIFFRGB", "DATA/TEX/PALETTE"})
      if (mkdir(dir, 0755) != 0) abort();
    uint8_t grey[768];
    for (int i = 0; i < 768; ++i) grey[i] = static_cast<uint8_t>(i / 3);
    Write("DATA/TEX/PALETTE/DEFAULT.ACT", grey, sizeof grey);
    first = false;
  }
  if (size == 0) return 0;
  const int mode = data[0] % 5;
  ++data, --size;
  int error = 0;
  qv_pixelmap* pm = nullptr;
  switch (mode) {
    case 0:
      Write("DATA/TEX/TIFFX/F.TIF", data, size);
      pm = LoadTextureWithConversion("DATA\\TEX", "F", nullptr, kTexture_attach_palette | kTexture_force, &error, 1);
      break;
    case 1:
      Write("DATA/TEX/TIFFRGB/F.TIF", data, size);
      pm = LoadTextureWithConversion("DATA\\TEX", "F", nullptr, kTexture_16_bit | kTexture_force, &error, 0);
      break;
    case 2:
      Write("DATA/TEX/TIFFRGB/F.TIF", data, size);
      pm = LoadTextureWithConversion("DATA\\TEX", "F", nullptr, 0, &error, 0);
      break;
    case 3:
      Write("F.TIF", data, size);
      pm = LoadTiffPixelmap("F.TIF", size ? data[0] & 1 : 0);
      break;
    default: {
      Write("DATA/TEX/L.PIX", data, size);
      char target[1024] = {};
      if (ReadLinkFile(target, sizeof target, "DATA\\TEX\\L.PIX")) {
        // A followed link stays under the data folder.
        if (strncmp(target, "DATA\\", 5) != 0 || strchr(target, ':')) abort();
        for (const char* part = target; *part;) {
          size_t n = strcspn(part, "\\/");
          if (n == 2 && part[0] == '.' && part[1] == '.') abort();
          part += n + (part[n] ? 1 : 0);
        }
      }
      break;
    }
  }
  if (pm) {
    if (pm->width == 0 || pm->height == 0) abort();
    QvPixelmapFree(pm);
  } else if (mode < 3 && error == kTexture_ok) {
    abort();  // nothing came back, so an error must say why
  }
  return 0;
}
