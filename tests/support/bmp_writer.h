// Writes a pixelmap out as a 24-bit BMP file a person can open: 16-bit
// pixelmaps as RGB 5-6-5, 8-bit ones through their palette (grey without).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/pixelmap/qv_pixelmap.h"

// Composes the whole image in memory, headers first and then the pixel rows, before the file is
// opened; the result is true only if every byte was written and the close succeeded.
inline bool WriteBmp(const std::string& path, qv_pixelmap* pm) {
  const int w = pm->width, h = pm->height;
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 and takes 16.
  const int row = (w * 3 + 3) & ~3;
  const uint32_t size = 54 + static_cast<uint32_t>(row) * static_cast<uint32_t>(h);
  // Zero filling leaves the row padding and the header fields not set below, such as compression,
  // at 0.
  std::vector<uint8_t> out(size, 0);
  auto put16 = [&](size_t at, uint32_t v) { out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v), put16(at + 2, v >> 16); };
  out[0] = 'B', out[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  put16(26, 1);
  put16(28, 24);
  put32(34, static_cast<uint32_t>(row) * static_cast<uint32_t>(h));
  for (int y = 0; y < h; ++y) {
    // With a positive height BMP stores the bottom row first, so y = 0 lands last.
    uint8_t* line = out.data() + 54 + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(row);
    for (int x = 0; x < w; ++x) {
      uint32_t v = QvPixelmapPixelQuery(pm, x - pm->origin_x, y - pm->origin_y), r, g, b;
      if (QvPixelTypeBpp(pm->type) == 2) {
        // Scaling by 255/31 and 255/63 takes full intensity to exactly 255.
        r = ((v >> 11) & 31) * 255 / 31, g = ((v >> 5) & 63) * 255 / 63, b = (v & 31) * 255 / 31;
      } else if (pm->map) {
        uint32_t c = QvPixelmapPixelQuery(pm->map, 0, static_cast<int32_t>(v));
        r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
      } else {
        r = g = b = v & 255;
      }
      line[3 * x] = uint8_t(b), line[3 * x + 1] = uint8_t(g), line[3 * x + 2] = uint8_t(r);
    }
  }
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  // Closing comes first, so a short write still releases the file.
  return fclose(f) == 0 && ok;
}
