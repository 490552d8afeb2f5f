// The presentable screen: an SDL window with a streaming texture that SDL's
// renderer scales onto it (on the graphics card where there is one).
#include <SDL.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  bool adopted;   // the main window, which stays when the screen closes
  bool expanded;  // the texture holds 8-8-8 colour that we widen the picture to
};

namespace {

OsScreen* gLast_presented = nullptr;

// The screen's texture (the last picture handed over) onto its window. Only
// where the picture does not reach every edge of the window is the rest
// cleared first.
bool ShowTexture(OsScreen* s) {
  int w = 0, h = 0;
  const bool covered = SDL_GetRendererOutputSize(s->renderer, &w, &h) == 0 && w == s->width && h == s->height;
  if ((!covered && SDL_RenderClear(s->renderer) != 0) || SDL_RenderCopy(s->renderer, s->texture, nullptr, nullptr) != 0)
    return false;
  SDL_RenderPresent(s->renderer);
  return true;
}

// The texture's pixel format. The renderer that draws on the processor
// blits into the window's own 8-8-8 surface: a texture in that format makes
// its copy a plain one, and widening the picture ourselves (below) costs far
// less than its general conversion. A graphics card takes 5-6-5 as it is.
Uint32 TextureFormat(SDL_Window* window, SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !(info.flags & SDL_RENDERER_SOFTWARE)) return SDL_PIXELFORMAT_RGB565;
  const SDL_Surface* surface = SDL_GetWindowSurface(window);
  const Uint32 format = surface ? surface->format->format : Uint32{SDL_PIXELFORMAT_UNKNOWN};
  if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) return format;
  return SDL_PIXELFORMAT_RGB565;
}

// One 5-6-5 pixel as opaque 8-8-8, exactly as the video library widens it
// (the picture looks the same either way): a 5-bit field v becomes
// floor(v * 255 / 31) = 8v + floor(7v / 31); the 6-bit green is widened in
// two parts, its low 3 bits and its high 3 bits, each floor(part * 255 / 63),
// which comes to 4g + floor(high / 21). Each floor(x / d) is taken as
// x * ceil(65536 / d) >> 16, exact for the x that occur here.
inline uint32_t Widen5(uint32_t v) { return (v << 3) + ((v * 7 * 2115) >> 16); }

inline uint32_t Widen565(uint32_t p) {
  const uint32_t g = p >> 5 & 63;
  return 0xFF000000u | Widen5(p >> 11) << 16 | ((g << 2) + (((g & 0x38) * 3121) >> 16)) << 8 | Widen5(p & 31);
}

void Widen565Row(uint32_t* out, const uint16_t* in, int count) {
  int x = 0;
#if defined(__SSE2__)
  // Widen565 on eight pixels at a time, in 16-bit lanes.
  const __m128i five = _mm_set1_epi16(31), high_green = _mm_set1_epi16(0x38), alpha = _mm_set1_epi16(-256);
  auto widen5 = [](__m128i v) {
    return _mm_add_epi16(_mm_slli_epi16(v, 3),
                         _mm_mulhi_epu16(_mm_mullo_epi16(v, _mm_set1_epi16(7)), _mm_set1_epi16(2115)));
  };
  for (; x + 8 <= count; x += 8) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    const __m128i g6 = _mm_and_si128(_mm_srli_epi16(p, 5), _mm_set1_epi16(63));
    const __m128i g =
        _mm_add_epi16(_mm_slli_epi16(g6, 2), _mm_mulhi_epu16(_mm_and_si128(g6, high_green), _mm_set1_epi16(3121)));
    // Memory order blue, green, red, alpha: blue and green in one 16-bit
    // lane, red and alpha in the other.
    const __m128i bg = _mm_or_si128(widen5(_mm_and_si128(p, five)), _mm_slli_epi16(g, 8));
    const __m128i ra = _mm_or_si128(widen5(_mm_srli_epi16(p, 11)), alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(bg, ra));
  }
#endif
  for (; x < count; ++x) out[x] = Widen565(in[x]);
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
    const Uint32 format = TextureFormat(s->window, s->renderer);
    s->expanded = format != SDL_PIXELFORMAT_RGB565;
    s->texture = SDL_CreateTexture(s->renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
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
  if (pitch >= 0 && !s->expanded) {
    ok = SDL_UpdateTexture(s->texture, nullptr, first, pitch) == 0;
  } else {
    // Rows widened, or stored last to first: handed over one by one.
    void* out;
    int out_pitch;
    ok = SDL_LockTexture(s->texture, nullptr, &out, &out_pitch) == 0;
    if (ok) {
      for (int y = 0; y < s->height; ++y) {
        uint8_t* to = static_cast<uint8_t*>(out) + static_cast<ptrdiff_t>(y) * out_pitch;
        const uint8_t* from = first + static_cast<ptrdiff_t>(y) * pitch;
        if (s->expanded)
          Widen565Row(reinterpret_cast<uint32_t*>(to), reinterpret_cast<const uint16_t*>(from), s->width);
        else
          SDL_memcpy(to, from, static_cast<size_t>(s->width) * 2);
      }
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
