// Message boxes, available memory and the end of the process.
#include <SDL.h>
#include <sys/sysinfo.h>

#include <cstdlib>
#include <cstring>

#include "os/os.h"

namespace {

// A box can be shown when a real video driver runs (or can be started).
bool DisplayExists() {
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && strcmp(driver, "dummy") != 0 && strcmp(driver, "offscreen") != 0;
}

}  // namespace

void OsMessageBox(const char* caption, const char* text) {
  if (!caption) caption = "";
  if (!text) text = "";
  size_t n = strlen(text);
  fprintf(stderr, "%s: %s%s", caption, text, n && text[n - 1] == '\n' ? "" : "\n");
  fflush(stderr);
  if (DisplayExists()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}

uint64_t OsAvailableMemory() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return (uint64_t{info.freeram} + info.freeswap) * info.mem_unit;
}

void OsExit(int code) {
  if (SDL_WasInit(0)) SDL_Quit();
  fflush(stdout);
  fflush(stderr);
  exit(code);
}
