// Full-screen pictures, rectangle copies, run-length images, dimming, lines,
// wipes and the rotated head-up map window.
#include "game/drawing/drawing_2d.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_scene.h"
#include "game/data/general_parameters.h"
#include "game/data/registries.h"
#include "game/drawing/palettes.h"
#include "os/os.h"
#include "platform/screen.h"
#include "services/binary_io.h"
#include "services/game_clock.h"
#include "services/pixelmap_helpers.h"

namespace {

constexpr int kName_size = 32;
constexpr uint32_t kWipe_ms = 100;
constexpr uint8_t kOpaque_black = 240;

char gShown_picture[kName_size] = "";

bool Is8(const qv_pixelmap* pm) { return pm && pm->pixels && pm->type == QV_PMT_INDEX_8; }
bool Is16(const qv_pixelmap* pm) { return pm && pm->pixels && QvPixelTypeBpp(pm->type) == 2; }
bool Drawable(const qv_pixelmap* pm) { return Is8(pm) || Is16(pm); }

// Row y of a pixelmap of bpp bytes a pixel: the loops below look the pixel size
// up once, not once a row or pixel.
uint8_t* RowOf(const qv_pixelmap* pm, int y, int bpp) {
  return static_cast<uint8_t*>(pm->pixels) + static_cast<ptrdiff_t>(pm->base_y + y) * pm->row_bytes +
         static_cast<ptrdiff_t>(pm->base_x) * bpp;
}
uint8_t* Row8(const qv_pixelmap* pm, int y) { return RowOf(pm, y, QvPixelTypeBpp(pm->type)); }
uint16_t* Row16(const qv_pixelmap* pm, int y) { return reinterpret_cast<uint16_t*>(Row8(pm, y)); }

// The colour of a 5-6-5 or 5-5-5 pixel as 0x00RRGGBB.
uint32_t Colour16(const qv_pixelmap* pm, uint16_t p) {
  if (pm->type == QV_PMT_RGB_555)
    return static_cast<uint32_t>(p >> 10 & 31) << 19 | static_cast<uint32_t>(p >> 5 & 31) << 11 |
           static_cast<uint32_t>(p & 31) << 3;
  return static_cast<uint32_t>(p >> 11 & 31) << 19 | static_cast<uint32_t>(p >> 5 & 63) << 10 |
         static_cast<uint32_t>(p & 31) << 3;
}

// Copies pixels whose value is not 0. A vector's worth at a time, writing
// every pixel (a kept one with its own value): a branch a pixel was most of
// what glyph and icon copies cost.
using tLanes8 = uint8_t __attribute__((vector_size(16)));
using tLanes16 = uint16_t __attribute__((vector_size(16)));
constexpr int kLanes16 = static_cast<int>(sizeof(tLanes16) / sizeof(uint16_t));
template <typename T>
void CopyRowTransparent(T* d, const T* s, int w) {
  using Lanes = std::conditional_t<sizeof(T) == 1, tLanes8, tLanes16>;
  constexpr int kLanes = static_cast<int>(sizeof(Lanes) / sizeof(T));
  int x = 0;
  for (; x + kLanes <= w; x += kLanes) {
    Lanes from, to;
    memcpy(&from, s + x, sizeof from);
    memcpy(&to, d + x, sizeof to);
    to = from | (to & __builtin_convertvector(from == 0, Lanes));
    memcpy(d + x, &to, sizeof to);
  }
  for (; x < w; ++x)
    if (s[x]) d[x] = s[x];
}

// One row of w pixels from s to d (bpp bytes a pixel each), converting between
// 8 and 16 bits through the current palette; pixels of 0 are skipped when
// transparent.
void CopyRow(const qv_pixelmap* src, uint8_t* d, int d_bpp, const uint8_t* s, int s_bpp, int w, bool transparent) {
  if (d_bpp == s_bpp) {
    if (!transparent)
      memmove(d, s, static_cast<size_t>(w) * static_cast<size_t>(d_bpp));
    else if (d_bpp == 1)
      CopyRowTransparent(d, s, w);
    else
      CopyRowTransparent(reinterpret_cast<uint16_t*>(d), reinterpret_cast<const uint16_t*>(s), w);
  } else if (d_bpp == 2) {
    const uint16_t* colours = CurrentPaletteColours16();
    uint16_t* d16 = reinterpret_cast<uint16_t*>(d);
    for (int x = 0; x < w; ++x)
      if (s[x] || !transparent) d16[x] = colours[s[x]];
  } else {
    const uint16_t* s16 = reinterpret_cast<const uint16_t*>(s);
    for (int x = 0; x < w; ++x)
      if (s16[x] || !transparent) d[x] = s16[x] ? NearestPaletteIndex(Colour16(src, s16[x])) : 0;
  }
}

void CopyRect(qv_pixelmap* dst, int dx, int dy, const qv_pixelmap* src, int sx, int sy, int w, int h,
              bool transparent) {
  if (!Drawable(dst) || !Drawable(src) || !ClipPixelmapCopy(dst, dx, dy, src, sx, sy, w, h)) return;
  const int d_bpp = Is8(dst) ? 1 : 2, s_bpp = Is8(src) ? 1 : 2;
  for (int y = 0; y < h; ++y)
    CopyRow(src, RowOf(dst, dy + y, d_bpp) + dx * d_bpp, d_bpp, RowOf(src, sy + y, s_bpp) + sx * s_bpp, s_bpp, w,
            transparent);
}

// The value a palette colour has in pm: the index itself, or its 16-bit colour.
uint32_t PixelValue(const qv_pixelmap* pm, int colour) {
  if (!Is16(pm)) return static_cast<uint32_t>(colour & 0xFF);
  return gRender_palette ? Get16BitPaletteColour(gRender_palette, colour & 0xFF)
                         : CurrentPaletteColours16()[colour & 0xFF];
}

void PutPixel(qv_pixelmap* pm, int x, int y, uint32_t value) {
  if (x < 0 || y < 0 || x >= pm->width || y >= pm->height) return;
  if (Is8(pm))
    Row8(pm, y)[x] = static_cast<uint8_t>(value);
  else
    Row16(pm, y)[x] = static_cast<uint16_t>(value);
}

// Calls plot for every point of the line from (x1, y1) to (x2, y2).
template <typename Plot>
void WalkLine(int x1, int y1, int x2, int y2, Plot plot) {
  const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int error = dx + dy;
  for (int i = 0;; ++i) {
    plot(x1, y1, i);
    if (x1 == x2 && y1 == y2) return;
    const int e2 = 2 * error;
    if (e2 >= dy) error += dy, x1 += sx;
    if (e2 <= dx) error += dx, y1 += sy;
  }
}

void Line(qv_pixelmap* pm, int x1, int y1, int x2, int y2, uint32_t value) {
  WalkLine(x1, y1, x2, y2, [&](int x, int y, int) { PutPixel(pm, x, y, value); });
}

void FillRect(qv_pixelmap* pm, int left, int top, int right, int bottom, uint32_t value) {
  left = std::max(left, 0), top = std::max(top, 0);
  right = std::min<int>(right, pm->width), bottom = std::min<int>(bottom, pm->height);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) PutPixel(pm, x, y, value);
}

// Draws pm at (x, y) with only the rows inside [band_top, band_bottom).
void DrawInBand(const qv_pixelmap* pm, int x, int y, int band_top, int band_bottom) {
  const int first = std::max(0, band_top - y), last = std::min<int>(pm->height, band_bottom - y);
  for (int r = first; r < last; ++r) CopyRect(gBack_screen, x, y + r, pm, 0, r, pm->width, 1, false);
}

// One wipe: for 100 ms the band is cleared across the back screen and pm
// drawn at the y that from_y and to_y give for the time passed; last at to_y
// (or only cleared when out).
void Wipe(const qv_pixelmap* pm, int x, int from_y, int to_y, int band_top, int band_bottom, bool out) {
  if (!pm || !Drawable(gBack_screen)) return;
  auto step = [&](int at_y, bool draw) {
    FillRect(gBack_screen, 0, band_top, gBack_screen->width, band_bottom, 0);
    if (draw) DrawInBand(pm, x, at_y, band_top, band_bottom);
    if (gFront_screen) PDPresentBackScreen(0);
  };
  const uint32_t start = OsClockMs();
  // Each step rests (AnimationStepMs), so a stepped clock moves too.
  for (uint32_t elapsed; (elapsed = OsClockMs() - start) < kWipe_ms; OsSleepMs(AnimationStepMs()))
    step(from_y + static_cast<int>((to_y - from_y) * static_cast<int>(elapsed) / static_cast<int>(kWipe_ms)), true);
  step(to_y, !out);
}

}  // namespace

void ClearScreens() {
  if (gRender_screen && gRender_screen != gBack_screen && Drawable(gRender_screen))
    FillRect(gRender_screen, 0, 0, gRender_screen->width, gRender_screen->height, 0);
  if (Drawable(gBack_screen)) FillRect(gBack_screen, 0, 0, gBack_screen->width, gBack_screen->height, 0);
  if (gFront_screen) PDPresentBackScreen(0);
}

void ShowPicture(const char* name) {
  if (!name || StrCaseCompare(name, gShown_picture) == 0) return;
  StrCopyBounded(gShown_picture, name);
  qv_pixelmap* picture = QvMapFind(name);
  // Only a picture loaded here is unregistered and freed after: one found
  // registered belongs to whoever registered it, who would be left holding
  // a freed pixelmap.
  const bool loaded = picture == nullptr;
  if (loaded) {
    picture = LoadPixelmapByName(name);
    if (!picture) {
      OsLog("Can't read the picture '%s'; it is not shown", name);
      gShown_picture[0] = '\0';
      return;
    }
    ConvertPixelmap565To555(picture, gScreen_pixel_type);
    QvMapAdd(picture);
  }
  if (gBack_screen) CopyRect(gBack_screen, 0, 0, picture, 0, 0, picture->width, picture->height, false);
  if (gFront_screen) PDPresentBackScreen(0);
  if (loaded) {
    QvMapRemove(picture);
    QvPixelmapFree(picture);
  }
}

void FreeShownPicture() { gShown_picture[0] = '\0'; }

void CopyRectTransparent(qv_pixelmap* dst, int dx, int dy, const qv_pixelmap* src, int sx, int sy, int w, int h) {
  CopyRect(dst, dx, dy, src, sx, sy, w, h, true);
}

void CopyRectOpaque(qv_pixelmap* dst, int dx, int dy, const qv_pixelmap* src, int sx, int sy, int w, int h) {
  CopyRect(dst, dx, dy, src, sx, sy, w, h, false);
}

void CopyPixelmapToScreen(int x, int y, const qv_pixelmap* src) {
  if (src) CopyRectTransparent(gBack_screen, x, y, src, 0, 0, src->width, src->height);
}

void CopyRectStretchY(qv_pixelmap* dst, int dx, int dy, const qv_pixelmap* src, int sx, int sy, int w, int h) {
  if (!Drawable(dst) || !Drawable(src) || h <= 0) return;
  const int64_t step = (static_cast<int64_t>(src->height) << 16) / h;
  for (int i = 0; i < h; ++i) {
    const int row = sy + static_cast<int>((i * step) >> 16);
    if (row >= sy + src->height) break;
    CopyRect(dst, dx, dy + i, src, sx, row, w, 1, true);
  }
}

void CopyRectSkewed(qv_pixelmap* dst, int x, int y, const qv_pixelmap* src, int sx, int sy, int w, int h,
                    int32_t step) {
  if (!Drawable(dst) || !Drawable(src)) return;
  int64_t shift = 0;
  for (int i = 0; i < h; ++i, shift += step)
    CopyRect(dst, x + static_cast<int>(shift >> 16), y + i, src, sx, sy + i, w, 1, false);
}

void CopyPixelmapOpaque(qv_pixelmap* dst, const qv_pixelmap* src) {
  if (!dst || !src) return;
  if (!Is8(dst) || !Is8(src)) {
    QvPixelmapCopy(dst, const_cast<qv_pixelmap*>(src));
    return;
  }
  const int w = std::min(dst->width, src->width), h = std::min(dst->height, src->height);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = Row8(src, y);
    uint8_t* d = Row8(dst, y);
    for (int x = 0; x < w; ++x) d[x] = s[x] ? s[x] : kOpaque_black;
  }
}

void DoubleSizeCopy(qv_pixelmap* dst, const qv_pixelmap* src, int width, int rows, int, int y) {
  if (!Is16(dst) || !Is16(src)) return;
  width = std::min<int>({width, src->width, dst->width / 2});
  rows = std::min<int>(rows, src->height);
  for (int i = rows - 1; i >= 0; --i) {
    const int d = y + 2 * i;
    if (d < 0 || d + 1 >= dst->height) continue;
    const uint16_t* s = Row16(src, i);
    for (int x = 0; x < width; ++x)
      Row16(dst, d)[2 * x] = Row16(dst, d)[2 * x + 1] = Row16(dst, d + 1)[2 * x] = Row16(dst, d + 1)[2 * x + 1] = s[x];
  }
}

void OrPixelPairs(qv_pixelmap* pm, int pairs, int rows, uint16_t mask) {
  if (!Is16(pm)) return;
  pairs = std::min(pairs, pm->width / 2);
  rows = std::min<int>(rows, pm->height);
  for (int y = 0; y < rows; ++y) {
    uint16_t* row = Row16(pm, y);
    for (int i = 0; i < pairs; ++i)
      if (row[2 * i]) row[2 * i + 1] = static_cast<uint16_t>(row[2 * i] | mask);
  }
}

void BlendThroughTable(qv_pixelmap* dst, int x, int y, const qv_pixelmap* src) {
  if (!Is8(dst) || !Is8(src)) return;
  int sx = 0, sy = 0, w = src->width, h = src->height;
  if (!ClipPixelmapCopy(dst, x, y, src, sx, sy, w, h)) return;
  const uint8_t* table = BlendTable(1);
  for (int r = 0; r < h; ++r) {
    const uint8_t* s = Row8(src, sy + r) + sx;
    uint8_t* d = Row8(dst, y + r) + x;
    for (int i = 0; i < w; ++i) d[i] = table[s[i] * 256 + d[i]];
  }
}

void DrawRunLengthImage(qv_pixelmap* dst, int x, int x_offset, int y, int y_offset, std::span<const uint8_t> image) {
  if (!Drawable(dst)) return;
  tByte_reader r = ReaderFromMemory(image, "run-length image");
  const bool wide = Is16(dst);  // 16-bit pixels, two bytes each; runs count pixels either way
  const int rows = ReadU16(&r);
  const int left = x + x_offset, top = y + y_offset;
  for (int row = 0; row < rows && !r.overflowed; ++row) {
    const int dy = top + row;
    if (dy >= dst->height) break;
    const bool visible = dy >= 0;
    const int runs = ReadS8(&r);  // a negative count holds no runs
    int at = left;                // in pixels
    for (int run = 0; run < runs && !r.overflowed; ++run) {
      const int n = ReadS8(&r);
      if (n >= 0) {
        at += n;
        continue;
      }
      for (int i = 0; i < -n; ++i, ++at) {
        const uint32_t value = wide ? ReadU16(&r) : ReadU8(&r);
        if (visible && !r.overflowed && at >= 0 && at < dst->width) PutPixel(dst, at, dy, value);
      }
    }
  }
}

void DimRectangle(qv_pixelmap* dst, int left, int top, int right, int bottom, int keep_corners) {
  if (!Drawable(dst)) return;
  // Held to the pixelmap: a rectangle reaching past it would write past its
  // pixels.
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int x1 = std::min<int>(right, dst->width), y1 = std::min<int>(bottom, dst->height);
  // This platform has no 3D-hardware mode to draw a dark translucent quad
  // with, and its 16-bit screens have no shade table: there each pixel is
  // halved instead.
  const uint8_t* dim = Is8(dst) ? DimTableRow(gGeneral.dim_amount) : nullptr;
  const uint16_t half_mask = dst->type == QV_PMT_RGB_555 ? 0x3DEF : 0x7BEF;
  for (int y = y0; y < y1; ++y) {
    // The corners kept lie on the rectangle's first and last rows and columns.
    const bool corner_row = keep_corners && (y == top || y == bottom - 1);
    const int from = corner_row && x0 == left ? x0 + 1 : x0, to = corner_row && x1 == right ? x1 - 1 : x1;
    if (dim) {
      uint8_t* row = RowOf(dst, y, 1);
      for (int x = from; x < to; ++x) row[x] = dim[row[x]];
    } else {
      uint16_t* row = reinterpret_cast<uint16_t*>(RowOf(dst, y, 2));
      int x = from;
      // A vector of pixels at a time, then the rest one by one.
      for (; x + kLanes16 <= to; x += kLanes16) {
        tLanes16 pixels;
        memcpy(&pixels, row + x, sizeof pixels);
        pixels = (pixels >> 1) & half_mask;
        memcpy(row + x, &pixels, sizeof pixels);
      }
      for (; x < to; ++x) row[x] = static_cast<uint16_t>((row[x] >> 1) & half_mask);
    }
  }
}

void DimRectangleClipped(qv_pixelmap* dst, int left, int top, int right, int bottom, int keep_corners) {
  if (!Drawable(dst)) return;
  left = std::max(left, 0), top = std::max(top, 0);
  right = std::min<int>(right, dst->width), bottom = std::min<int>(bottom, dst->height);
  if (left < right && top < bottom) DimRectangle(dst, left, top, right, bottom, keep_corners);
}

void DrawLineIndexed(qv_pixelmap* dst, int x1, int y1, int x2, int y2, int colour) {
  if (Drawable(dst)) Line(dst, x1, y1, x2, y2, PixelValue(dst, colour));
}

void DrawRectangleOutline(qv_pixelmap* dst, int left, int top, int right, int bottom, int colour) {
  if (!Drawable(dst)) return;
  const uint32_t v = PixelValue(dst, colour);
  Line(dst, left, top, right, top, v);
  Line(dst, right, top, right, bottom, v);
  Line(dst, right, bottom, left, bottom, v);
  Line(dst, left, bottom, left, top, v);
}

void DrawRectangleOutlineRounded(qv_pixelmap* dst, int left, int top, int right, int bottom, int colour) {
  if (!Drawable(dst) || right - left < 2 || bottom - top < 2) return;
  const uint32_t v = PixelValue(dst, colour);
  Line(dst, left + 1, top, right - 1, top, v);
  Line(dst, right, top + 1, right, bottom - 1, v);
  Line(dst, right - 1, bottom, left + 1, bottom, v);
  Line(dst, left, bottom - 1, left, top + 1, v);
}

void DrawFlashingLine(qv_pixelmap* dst, int x1, int y1, int x2, int y2, int colour) {
  if (!Drawable(dst)) return;
  const uint32_t v = PixelValue(dst, colour);
  const int phase = static_cast<int>(OsClockMs() / 50 % 8);
  WalkLine(x1, y1, x2, y2, [&](int x, int y, int i) {
    if ((i + phase) & 4) PutPixel(dst, x, y, v);
  });
}

void DrawThickNeedle(qv_pixelmap* dst, int x1, int y1, int x2, int y2, int colour) {
  if (!Drawable(dst)) return;
  const uint32_t v = PixelValue(dst, colour);
  // The neighbours sit across the needle: beside a steep one, below or above a flat one.
  const bool steep = std::abs(y2 - y1) > std::abs(x2 - x1);
  const int ox = steep ? ((y2 > y1) == (x2 >= x1) ? 1 : -1) : 0;
  const int oy = steep ? 0 : ((x2 > x1) == (y2 >= y1) ? 1 : -1);
  for (int k = 0; k < 3; ++k) Line(dst, x1 + k * ox, y1 + k * oy, x2 + k * ox, y2 + k * oy, v);
}

void DrawButtonBox(qv_pixelmap* dst, int left, int top, int right, int bottom, int colour) {
  if (!Drawable(dst)) return;
  FillRect(dst, left, top, right + 1, bottom + 1, PixelValue(dst, colour));
  Line(dst, left, top, right, top, PixelValue(dst, colour + 2));
  Line(dst, left, bottom, right, bottom, PixelValue(dst, colour - 2));
}

void DrawButtonBoxVertical(qv_pixelmap* dst, int left, int top, int right, int bottom, int colour) {
  if (!Drawable(dst)) return;
  FillRect(dst, left, top, right + 1, bottom + 1, PixelValue(dst, colour));
  Line(dst, left, top, left, bottom, PixelValue(dst, colour + 2));
  Line(dst, right, top, right, bottom, PixelValue(dst, colour - 2));
}

void WipeInFromAbove(const qv_pixelmap* pm, int x, int y, int band_top, int band_bottom) {
  if (pm) Wipe(pm, x, band_top - pm->height, y, band_top, band_bottom, false);
}

void WipeInFromBelow(const qv_pixelmap* pm, int x, int y, int band_top, int band_bottom) {
  if (pm) Wipe(pm, x, band_bottom, y, band_top, band_bottom, false);
}

void WipeOutDownwards(const qv_pixelmap* pm, int x, int y, int band_top, int band_bottom) {
  if (pm) Wipe(pm, x, y, band_bottom, band_top, band_bottom, true);
}

void WipeOutUpwards(const qv_pixelmap* pm, int x, int y, int band_top, int band_bottom) {
  if (pm) Wipe(pm, x, y, band_top - pm->height, band_top, band_bottom, true);
}

namespace {

// Calls pixel(i, j, dx, dy, mx, my) for each pixel (i, j) of the window at
// (x, y) on dst whose map pixel (mx, my), reached by the axes' steps from
// (map_x, map_y) at the window's centre, lies inside the map.
template <typename Pixel>
void WalkRotatedMap(const tMap_axes& axes, const qv_pixelmap* dst, int x, int y, const qv_pixelmap* map, float map_x,
                    float map_y, int window_width, int window_height, Pixel pixel) {
  // Sizes kept in locals: the pixel stores could alias the pixelmaps' fields,
  // which would be loaded again for every pixel.
  const int dst_width = dst->width, dst_height = dst->height;
  const float map_width = map->width, map_height = map->height;
  const tMap_axes a = axes;
  for (int j = 0; j < window_height; ++j) {
    const int dy = y + j;
    if (dy < 0 || dy >= dst_height) continue;
    const float cy = static_cast<float>(j - window_height / 2);
    for (int i = 0; i < window_width; ++i) {
      const int dx = x + i;
      if (dx < 0 || dx >= dst_width) continue;
      const float cx = static_cast<float>(i - window_width / 2);
      const float fx = map_x + cx * a.right_x + cy * a.down_x;
      const float fy = map_y + cx * a.right_y + cy * a.down_y;
      if (!(fx >= 0.0f && fy >= 0.0f && fx < map_width && fy < map_height)) continue;
      pixel(i, j, dx, dy, static_cast<int>(fx), static_cast<int>(fy));
    }
  }
}

// On a 16-bit screen the map is copied, not blended.
void DrawRotatedMap16(const tMap_axes& axes, qv_pixelmap* dst, int x, int y, const qv_pixelmap* map, float map_x,
                      float map_y, int window_width, int window_height) {
  const bool map16 = Is16(map);
  const uint16_t* colours = map16 ? nullptr : CurrentPaletteColours16();
  uint8_t* const to = RowOf(dst, 0, 2);
  const uint8_t* const from = RowOf(map, 0, map16 ? 2 : 1);
  const ptrdiff_t to_row = dst->row_bytes, from_row = map->row_bytes;
  WalkRotatedMap(axes, dst, x, y, map, map_x, map_y, window_width, window_height,
                 [&](int, int, int dx, int dy, int mx, int my) {
                   const uint8_t* row = from + my * from_row;
                   reinterpret_cast<uint16_t*>(to + dy * to_row)[dx] =
                       map16 ? reinterpret_cast<const uint16_t*>(row)[mx] : colours[row[mx]];
                 });
}

}  // namespace

void DrawRotatedMap(const tMap_axes& axes, qv_pixelmap* dst, int x, int y, const qv_pixelmap* map, float map_x,
                    float map_y, int window_width, int window_height, int shading) {
  if (!Drawable(dst) || !Drawable(map) || window_width <= 0 || window_height <= 0) return;
  if (Is16(dst)) return DrawRotatedMap16(axes, dst, x, y, map, map_x, map_y, window_width, window_height);
  const int bands[3] = {window_width / 24, window_width / 12, window_width / 8};
  const int bands_y[3] = {window_height / 24, window_height / 12, window_height / 8};
  WalkRotatedMap(axes, dst, x, y, map, map_x, map_y, window_width, window_height,
                 [&](int i, int j, int dx, int dy, int mx, int my) {
                   const uint8_t m =
                       Is8(map) ? Row8(map, my)[mx] : NearestPaletteIndex(Colour16(map, Row16(map, my)[mx]));
                   uint8_t& d = Row8(dst, dy)[dx];
                   if (shading) {
                     d = BlendTable(0)[m * 256 + d];
                     return;
                   }
                   const int edge = std::min({i, window_width - 1 - i}), edge_y = std::min({j, window_height - 1 - j});
                   int band = 3;
                   for (int b = 2; b >= 0; --b)
                     if (edge < bands[b] || edge_y < bands_y[b]) band = b;
                   // Where the low two bits of M and D agree the pixel takes
                   // the next band inwards, which breaks the bands' edges.
                   if (band < 3 && (m & 3) == (d & 3)) ++band;
                   d = band == 3 ? m : BlendTable(band)[m * 256 + d];
                 });
}

void DisableGlobalLights() {
  for (int i = 0; i < gRegistry_light_count; ++i) QvLightDisable(gRegistry_lights[i]);
}

void EnableGlobalLights() {
  for (int i = 0; i < gRegistry_light_count; ++i) QvLightEnable(gRegistry_lights[i]);
}

float DistanceFromPlane(const float* point, float nx, float ny, float nz, float d) {
  const float n2 = nx * nx + ny * ny + nz * nz;
  return n2 > 0.0f ? std::fabs(nx * point[0] + ny * point[1] + nz * point[2] + d) / n2 : 0.0f;
}

int CompareStringsNoCaseN(const char* a, const char* b, int n) {
  for (int i = 0; i < n; ++i) {
    const int ca = tolower(static_cast<unsigned char>(a[i])), cb = tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
  return 0;
}

void ResetDrawing2D() { gShown_picture[0] = '\0'; }
