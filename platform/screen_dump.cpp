// The screen dump, and what the services' asset helpers read of the screen.
#include <cstdio>

#include "engine/pixelmap/qv_pixelmap.h"
#include "platform/screen.h"
#include "platform/screen_modes.h"
#include "services/atomic_file.h"
#include "services/data_files.h"
#include "services/loader_hooks.h"
#include "services/pixelmap_helpers.h"

int DumpScreen() {
  char path[kMax_path_length];
  if (!FindFreeNumberedPath(path, "DUMP", "BMP")) return 0;
  return WriteFileAtomically(path, "wb",
                             [](FILE* f) {
                               if (gBack_screen && gBack_screen->type == QV_PMT_INDEX_8)
                                 return WriteBmp8(f, gBack_screen, gCurrent_palette);
                               LockBackScreen();
                               bool ok = WriteBmp24(f, gReal_back_screen);
                               UnlockBackScreen();
                               return ok;
                             })
             ? 1
             : 0;
}

void InstallScreenLoaderHooks() {
  gLoader_hooks.screen_pixel_type = [] { return gScreen_pixel_type; };
  gLoader_hooks.current_palette = [] { return gCurrent_palette; };
  gLoader_hooks.mode_folder = []() -> const char* {
    if (gScreen_mode < 0 || static_cast<size_t>(gScreen_mode) >= kGraf_specs.size()) return nullptr;
    return kGraf_specs[static_cast<size_t>(gScreen_mode)].data_dir_name;
  };
  gLoader_hooks.texture_filtering = [] { return gCard_settings.texture_filtering; };
  gLoader_hooks.texture_antialiasing = [] { return gCard_settings.antialiasing; };
  gLoader_hooks.texture_perspective = [] { return gCard_settings.perspective; };
}
