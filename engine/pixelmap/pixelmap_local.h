// Internals shared by the pixelmap library's files: library state, addressing
// and the line tracer.
#pragma once

#include <cstdlib>
#include <utility>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"

// Library state: the anchor every pixelmap is allocated under, and the
// memory device's query and match templates, built on first use from the
// entries given (NULL when the library is not begun or out of memory).
void* PixelmapAnchor();
enum class PixelmapTemplateKind { kQuery, kMatch };
qv_tv_template* PixelmapTemplate(PixelmapTemplateKind kind, qv_tv_template_entry* entries, int count);

// Address of absolute pixel (x, y) of a memory pixelmap (x may reach a few
// pixels left of the row, for bit expansion, so this works in integers).
inline uintptr_t PixelmapAddress(const qv_pixelmap* pm, int32_t x, int32_t y) {
  intptr_t bpp = QvPixelTypeBpp(pm->type);
  return reinterpret_cast<uintptr_t>(pm->pixels) +
         static_cast<uintptr_t>((static_cast<intptr_t>(y) + pm->base_y) * pm->row_bytes +
                                (static_cast<intptr_t>(x) + pm->base_x) * bpp);
}
inline uint8_t* PixelmapPixel(const qv_pixelmap* pm, int32_t x, int32_t y) {
  return reinterpret_cast<uint8_t*>(PixelmapAddress(pm, x, y));
}
// Lowest address of the h rows from absolute row y.
inline uint8_t* PixelmapLowestRow(const qv_pixelmap* pm, int32_t x, int32_t y, int32_t h) {
  return PixelmapPixel(pm, x, pm->row_bytes > 0 ? y : y + h - 1);
}
inline bool PixelmapContiguous(const qv_pixelmap* pm) {
  return (pm->flags & (QV_PMF_CONTIGUOUS_ROWS | QV_PMF_WHOLE_PIXEL_ROWS)) ==
         (QV_PMF_CONTIGUOUS_ROWS | QV_PMF_WHOLE_PIXEL_ROWS);
}
// Row bytes and flag bits 1 and 2 for a type and width; false when a row
// would not fit the 16-bit row_bytes field.
bool PixelmapRowLayout(uint8_t type, int32_t width, int16_t* row_bytes, uint8_t* flags);

// Traces the line between two absolute end points with the symmetric double
// step, calling plot(x, y) once for every pixel of it.
template <typename Plot>
void PixelmapLineTrace(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Plot&& plot) {
  int32_t dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  if (dx == 0 && dy == 0) {
    plot(x1, y1);
    return;
  }
  const int32_t s = ((x2 - x1 >= 0) == (y2 - y1 >= 0)) ? 1 : -1;
  const bool x_major = dx >= dy;
  // Major coordinate a, minor coordinate b; the start has the smaller a.
  int32_t a0 = x_major ? x1 : y1, b0 = x_major ? y1 : x1;
  int32_t a1 = x_major ? x2 : y2, b1 = x_major ? y2 : x2;
  if (a0 > a1) {
    std::swap(a0, a1);
    std::swap(b0, b1);
  }
  const int32_t D = x_major ? dx : dy, d = x_major ? dy : dx;
  auto put = [&](int32_t a, int32_t b) {
    if (x_major)
      plot(a, b);
    else
      plot(b, a);
  };
  put(a0, b0);
  put(a1, b1);
  const int32_t k = (D - 1) / 4, r = (D - 1) % 4;
  // Minor steps of one double step: 0 none, 1 between the two pixels,
  // 2 before the first, 3 before each.
  auto step = [&](int mode) {
    int32_t s1 = (mode >= 2) ? 1 : 0, s2 = (mode == 1 || mode == 3) ? 1 : 0;
    b0 += s * s1;
    b1 -= s * s1;
    put(a0 + 1, b0);
    put(a1 - 1, b1);
    b0 += s * s2;
    b1 -= s * s2;
    put(a0 + 2, b0);
    put(a1 - 2, b1);
    a0 += 2;
    a1 -= 2;
  };
  const bool shallow = 4 * d - 2 * D < 0;
  int32_t t = shallow ? 4 * d - D : 4 * d - 3 * D;
  for (int32_t i = 0; i < k; ++i) {
    if (shallow) {
      if (t < 0) {
        step(0);
        t += 4 * d;
      } else {
        step(t < 2 * d ? 1 : 2);
        t += 4 * d - 2 * D;
      }
    } else if (t <= 0) {
      step(t < 2 * d - 2 * D ? 1 : 2);
      t += 4 * d - 2 * D;
    } else {
      step(3);
      t += 4 * d - 4 * D;
    }
  }
  if (r == 0) return;
  // The middle pixels: start + 1, start + 2, far end - 1, as many as remain.
  int32_t m1, m2, m3;  // minor offsets of the three
  if (shallow) {
    if (t < 0)
      m1 = 0, m2 = 0, m3 = 0;
    else if (t < 2 * d)
      m1 = 0, m2 = s, m3 = 0;
    else
      m1 = s, m2 = s, m3 = -s;
  } else if (t <= 0 && t < 2 * d - 2 * D) {
    m1 = 0, m2 = s, m3 = 0;
  } else if (t <= 0) {
    m1 = s, m2 = s, m3 = (t > 2 * d - 2 * D) ? -s : 0;
  } else {
    m1 = s, m2 = 2 * s, m3 = -s;
  }
  put(a0 + 1, b0 + m1);
  if (r >= 2) put(a0 + 2, b0 + m2);
  if (r >= 3) put(a1 - 1, b1 + m3);
}
