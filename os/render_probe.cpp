// Probes of the video system for a launcher: whether there is a display, the
// render drivers on offer, and whether each can be made to draw and how.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "os/os.h"
#include "os/window_local.h"

struct OsRenderDevice {
  SDL_Window* window;
  SDL_Renderer* renderer;
};

bool OsVideoProbeBegin() {
  if (!OsStartVideo()) {
    OsLog("No video system: %s", SDL_GetError());
    return false;
  }
  // Without a screen the video system falls back by itself to drawing off
  // screen, where no one sees a window; a driver the environment asks for
  // (the dummy driver of unattended runs) is taken at its word.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  bool fallback = driver && strcmp(driver, "offscreen") == 0 && !(asked && asked[0]);
  if (fallback || SDL_GetNumVideoDisplays() < 1) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  return true;
}

void OsVideoProbeEnd() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

const char* OsVideoDriverName() {
  const char* name = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
  return name ? name : "";
}

int OsRenderDriverCount() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return -1;
  int count = SDL_GetNumRenderDrivers();
  return count < 0 ? -1 : count;
}

bool OsRenderDriverName(int index, char* out, size_t out_size) {
  SDL_RendererInfo info{};
  if (!out || out_size == 0 || SDL_GetRenderDriverInfo(index, &info) != 0 || !info.name) return false;
  snprintf(out, out_size, "%s", info.name);
  return true;
}

OsRenderDevice* OsRenderDeviceOpen(int index) {
  SDL_Window* window = SDL_CreateWindow("", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  if (!window) {
    OsLog("render driver %d: no window: %s", index, SDL_GetError());
    return nullptr;
  }
  SDL_Renderer* renderer = SDL_CreateRenderer(window, index, 0);
  auto* device = renderer ? new (std::nothrow) OsRenderDevice{window, renderer} : nullptr;
  if (!device) {
    OsLog("render driver %d: no renderer: %s", index, SDL_GetError());
    if (renderer) SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
  }
  return device;
}

bool OsRenderDeviceQuery(OsRenderDevice* device, OsRenderDeviceInfo* info) {
  SDL_RendererInfo r{};
  if (!device || !info || SDL_GetRendererInfo(device->renderer, &r) != 0) return false;
  if (r.max_texture_width > 0 && r.max_texture_height > 0)
    info->memory_bytes =
        uint64_t{4} * static_cast<uint64_t>(r.max_texture_width) * static_cast<uint64_t>(r.max_texture_height);
  else
    info->memory_bytes = OsAvailableMemory();
  info->accelerated = (r.flags & SDL_RENDERER_ACCELERATED) != 0;
  return true;
}

void OsRenderDeviceClose(OsRenderDevice* device) {
  if (!device) return;
  SDL_DestroyRenderer(device->renderer);
  SDL_DestroyWindow(device->window);
  delete device;
}
