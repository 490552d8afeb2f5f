// The screen dump.
#include <cstdio>

#include "engine/pixelmap/qv_pixelmap.h"
#include "platform/screen.h"
#include "platform/screen_modes.h"
#include "services/atomic_file.h"
#include "services/data_files.h"
#include "services/pixelmap_helpers.h"

int DumpScreen() {
  char path[kMax_path_length];
  if (!FindFreeNumberedPath(path, "DUMP", "BMP")) return 0;
  return WriteFileAtomically(path, "wb",
                             [](FILE* f) {
                               if (gBack_screen && gBack_screen->type == QV_PMT_INDEX_8)
                                 return WriteBmp8(f, gBack_screen, gCurrent_palette);
                               // Only a 16-bit screen has a 24-bit form: another depth writes nothing, and
                               // the dump reports a failure rather than a garbled picture.
                               LockBackScreen();
                               bool ok = WriteBmp24(f, gReal_back_screen);
                               UnlockBackScreen();
                               return ok;
                             })
             ? 1
             : 0;
}
