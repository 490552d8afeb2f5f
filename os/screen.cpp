// The presentable screen: an SDL window with a streaming 5-6-5 texture that
// SDL's renderer scales onto it (on the graphics card where there is one).
#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "os/os.h"
#include "os/window_local.h"

namespace {

// No display to show on: the dummy and offscreen video drivers.
bool Headless() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return !driver || strcmp(driver, "dummy") == 0 || strcmp(driver, "offscreen") == 0;
}

}  // namespace

struct OsScreen {
  SDL_Window* window;
  SDL_Renderer* renderer;
  SDL_Texture* texture;
  int width, height;
  bool adopted;  // the main window, which stays when the screen closes
};

namespace {

OsScreen* gLast_presented = nullptr;

// The screen's texture (the last picture handed over) onto its window.
bool ShowTexture(OsScreen* s) {
  if (SDL_RenderClear(s->renderer) != 0 || SDL_RenderCopy(s->renderer, s->texture, nullptr, nullptr) != 0) return false;
  SDL_RenderPresent(s->renderer);
  return true;
}

}  // namespace

OsScreen* OsScreenOpen(const char* title, int width, int height, bool fullscreen) {
  if (width <= 0 || height <= 0) return nullptr;
  if (!OsStartVideo()) {
    OsLog("screen: no video system: %s", SDL_GetError());
    return nullptr;
  }
  auto* s = new (std::nothrow) OsScreen{};
  if (!s) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  s->width = width;
  s->height = height;
  // The picture goes into the main window when there is one, so that the
  // window whose focus and events the game follows is the one showing it.
  if (SDL_Window* main = OsMainWindowHandle()) {
    s->window = main;
    s->adopted = true;
    SDL_SetWindowTitle(main, title ? title : "");
    SDL_DisplayMode desktop;
    // Headless the window keeps the picture's size: nothing to stretch.
    if (fullscreen && !Headless() && SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
      // The whole desktop, borderless, with the picture scaled onto it.
      SDL_SetWindowSize(main, desktop.w, desktop.h);
      SDL_SetWindowPosition(main, 0, 0);
    } else {
      SDL_SetWindowBordered(main, SDL_TRUE);
      SDL_SetWindowResizable(main, SDL_TRUE);
      SDL_SetWindowSize(main, width, height);
      SDL_SetWindowPosition(main, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
  } else {
    Uint32 flags = SDL_WINDOW_RESIZABLE | (fullscreen && !Headless() ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    s->window =
        SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  }
  // On a display presenting waits for its refresh, as a page flip did;
  // headless runs never wait.
  if (s->window) s->renderer = SDL_CreateRenderer(s->window, -1, Headless() ? 0 : SDL_RENDERER_PRESENTVSYNC);
  if (s->renderer) {
    SDL_RenderSetLogicalSize(s->renderer, width, height);
    s->texture = SDL_CreateTexture(s->renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, width, height);
  }
  if (!s->texture) {
    OsLog("screen: cannot make a %dx%d window: %s", width, height, SDL_GetError());
    OsScreenClose(s);
    return nullptr;
  }
  return s;
}

bool OsScreenPresent(OsScreen* s, const void* pixels, int pitch) {
  if (!s || !pixels) return false;
  gLast_presented = s;
  const auto* first = static_cast<const uint8_t*>(pixels);
  bool ok;
  if (pitch >= 0) {
    ok = SDL_UpdateTexture(s->texture, nullptr, first, pitch) == 0;
  } else {
    // Rows stored last to first: hand them over one by one.
    void* out;
    int out_pitch;
    ok = SDL_LockTexture(s->texture, nullptr, &out, &out_pitch) == 0;
    if (ok) {
      for (int y = 0; y < s->height; ++y)
        SDL_memcpy(static_cast<uint8_t*>(out) + static_cast<ptrdiff_t>(y) * out_pitch,
                   first + static_cast<ptrdiff_t>(y) * pitch, static_cast<size_t>(s->width) * 2);
      SDL_UnlockTexture(s->texture);
    }
  }
  return ok && ShowTexture(s);
}

void OsScreenShowAgain() {
  if (gLast_presented) ShowTexture(gLast_presented);
}

void OsScreenClose(OsScreen* s) {
  if (!s) return;
  if (gLast_presented == s) gLast_presented = nullptr;
  if (s->texture) SDL_DestroyTexture(s->texture);
  if (s->renderer) SDL_DestroyRenderer(s->renderer);
  if (s->window && !s->adopted) SDL_DestroyWindow(s->window);
  delete s;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
