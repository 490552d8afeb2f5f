// 8-bit pictures onto 16-bit screens.
#include "services/pixelmap_helpers.h"

#include <algorithm>
#include <cstring>

#include "engine/pixelmap/qv_pixelmap.h"
#include "services/fatal_errors.h"

namespace {

constexpr int kMax_row = 640;

uint8_t* Row(const qv_pixelmap* pm, int y) {
  int bpp = QvPixelTypeBpp(pm->type);
  return static_cast<uint8_t*>(pm->pixels) + static_cast<ptrdiff_t>(pm->base_y + y) * pm->row_bytes +
         static_cast<ptrdiff_t>(pm->base_x) * bpp;
}

}  // namespace

void Make16BitPalette(uint16_t out[256], const qv_pixelmap* palette) {
  std::fill(out, out + 256, 0);
  if (!palette || !palette->pixels || QvPixelTypeBpp(palette->type) != 4) return;
  int i = 0;
  for (int y = 0; y < palette->height && i < 256; ++y) {
    const uint8_t* row = Row(palette, y);
    for (int x = 0; x < palette->width && i < 256; ++x, ++i) {
      uint32_t rgb;
      std::memcpy(&rgb, row + 4 * x, 4);
      out[i] = QvColourToRgb565(rgb);
    }
  }
}

void Double8BitTo16BitPixelmap(qv_pixelmap* dst, const qv_pixelmap* src, const qv_pixelmap* palette, int y, int width,
                               int rows) {
  uint16_t colours[256];
  Make16BitPalette(colours, palette);
  if (width > kMax_row) FatalError(kFatal_out_of_memory, "Double8BitTo16BitPixelmap");
  if (!dst->pixels || !src->pixels || width <= 0) return;
  // Stay inside both pixelmaps whatever the caller asks.
  width = std::min<int>({width, src->width, dst->width / 2});
  rows = std::min<int>(rows, src->height);
  uint16_t line[2 * kMax_row];
  for (int i = 0; i < rows; ++i) {
    if (y + 2 * i + 1 >= dst->height || y + 2 * i < 0) break;
    const uint8_t* s = Row(src, i);
    for (int x = 0; x < width; ++x) line[2 * x] = line[2 * x + 1] = colours[s[x]];
    std::memcpy(Row(dst, y + 2 * i), line, static_cast<size_t>(width) * 4);
    std::memcpy(Row(dst, y + 2 * i + 1), line, static_cast<size_t>(width) * 4);
  }
}

void CopyRowsThroughBuffer(qv_pixelmap* dst, const qv_pixelmap* src, int, int first_row, int width, int rows) {
  if (!dst->pixels || !src->pixels || dst->type != src->type) return;
  int bpp = QvPixelTypeBpp(src->type);
  width = std::min<int>({width, src->width, dst->width});
  rows = std::min<int>(rows, std::min<int>(src->height, dst->height - first_row));
  for (int i = 0; i < rows; ++i) std::memmove(Row(dst, first_row + i), Row(src, i), static_cast<size_t>(width) * bpp);
}
