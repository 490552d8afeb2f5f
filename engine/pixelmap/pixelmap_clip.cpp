// Clip functions shared by the memory device and drivers: points, lines,
// rectangles, two-pixelmap copies and bit copies. Coordinates come in
// origin-relative and leave absolute.
#include "engine/pixelmap/pixelmap_local.h"

int PixelmapPointClip(qv_point* out, const qv_point* in, const qv_pixelmap* pm) {
  out->x = in->x + pm->origin_x;
  out->y = in->y + pm->origin_y;
  return (out->x >= 0 && out->x < pm->width && out->y >= 0 && out->y < pm->height) ? 2 : 0;
}

int PixelmapLineClip(qv_point* s, qv_point* e, const qv_point* p1, const qv_point* p2, const qv_pixelmap* pm) {
  // 64-bit products: far-off end points must not overflow the intercepts.
  int64_t x1 = static_cast<int64_t>(p1->x) + pm->origin_x, y1 = static_cast<int64_t>(p1->y) + pm->origin_y;
  int64_t x2 = static_cast<int64_t>(p2->x) + pm->origin_x, y2 = static_cast<int64_t>(p2->y) + pm->origin_y;
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int64_t xmax = pm->width - 1, ymax = pm->height - 1;
  if (x2 < 0 || x1 > xmax) return 0;
  if (y1 < y2) {
    if (y2 < 0 || y1 > ymax) return 0;
    if (y1 < 0) {
      x1 += y1 * (x1 - x2) / (y2 - y1);
      if (x1 > xmax) return 0;
      y1 = 0;
    }
    if (y2 > ymax) {
      x2 -= (y2 - ymax) * (x2 - x1) / (y2 - y1);
      if (x2 < 0) return 0;
      y2 = ymax;
    }
    if (x1 < 0) {
      y1 += x1 * (y1 - y2) / (x2 - x1);
      x1 = 0;
    }
    if (x2 > xmax) {
      y2 -= (x2 - xmax) * (y2 - y1) / (x2 - x1);
      x2 = xmax;
    }
  } else {
    if (y1 < 0 || y2 > ymax) return 0;
    if (y1 > ymax) {
      x1 += (y1 - ymax) * (x2 - x1) / (y1 - y2);
      if (x1 > xmax) return 0;
      y1 = ymax;
    }
    if (y2 < 0) {
      x2 -= (-y2 * (x2 - x1)) / (y1 - y2);
      if (x2 < 0) return 0;
      y2 = 0;
    }
    if (x1 < 0) {
      y1 -= (-x1 * (y1 - y2)) / (x2 - x1);
      x1 = 0;
    }
    if (x2 > xmax) {
      y2 += (x2 - xmax) * (y1 - y2) / (x2 - x1);
      x2 = xmax;
    }
  }
  *s = {static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
  *e = {static_cast<int32_t>(x2), static_cast<int32_t>(y2)};
  return 1;
}

namespace {
// Clips a span of len from at to [0, limit). A start before 0 moves the
// matching coordinate on the other side (other) along by the same amount.
void ClipSpan(int64_t& at, int64_t& other, int64_t& len, int64_t limit) {
  if (at < 0) len += at, other -= at, at = 0;
  if (len > limit - at) len = limit - at;
}
}  // namespace

// A rectangle with no width or no height, or a negative one, is empty: it
// must never reach the block routines as a huge count.
int PixelmapRectangleClip(qv_rectangle* out, const qv_rectangle* in, const qv_pixelmap* pm) {
  if (in->w <= 0 || in->h <= 0) return 0;
  int64_t x = static_cast<int64_t>(in->x) + pm->origin_x, y = static_cast<int64_t>(in->y) + pm->origin_y;
  int64_t w = in->w, h = in->h;
  if (x >= pm->width || y >= pm->height || x + w <= 0 || y + h <= 0) return 0;
  int64_t unused = 0;
  ClipSpan(x, unused, w, pm->width);
  ClipSpan(y, unused, h, pm->height);
  if (w <= 0 || h <= 0) return 0;
  *out = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w), static_cast<int32_t>(h)};
  return 1;
}

int PixelmapRectangleClipTwo(qv_rectangle* out_src, qv_point* out_dst, const qv_rectangle* src_rect,
                             const qv_point* dst_point, const qv_pixelmap* dst, const qv_pixelmap* src) {
  if (src_rect->w <= 0 || src_rect->h <= 0) return 0;
  int64_t sx = static_cast<int64_t>(src_rect->x) + src->origin_x,
          sy = static_cast<int64_t>(src_rect->y) + src->origin_y;
  int64_t dx = static_cast<int64_t>(dst_point->x) + dst->origin_x,
          dy = static_cast<int64_t>(dst_point->y) + dst->origin_y;
  int64_t w = src_rect->w, h = src_rect->h;
  if (dx >= dst->width || dy >= dst->height || sx >= src->width || sy >= src->height) return 0;
  if (dx + w <= 0 || dy + h <= 0 || sx + w <= 0 || sy + h <= 0) return 0;
  ClipSpan(dx, sx, w, dst->width);  // against the destination
  ClipSpan(dy, sy, h, dst->height);
  ClipSpan(sx, dx, w, src->width);  // then against the source
  ClipSpan(sy, dy, h, src->height);
  if (w <= 0 || h <= 0) return 0;
  *out_src = {static_cast<int32_t>(sx), static_cast<int32_t>(sy), static_cast<int32_t>(w), static_cast<int32_t>(h)};
  *out_dst = {static_cast<int32_t>(dx), static_cast<int32_t>(dy)};
  return 1;
}

int PixelmapCopyBitsClip(qv_rectangle* out_rect, qv_point* out_point, const qv_rectangle* rect, const qv_point* point,
                         const qv_pixelmap* pm) {
  if (rect->w <= 0 || rect->h <= 0 || rect->x < 0 || rect->y < 0) return 0;
  int64_t px = static_cast<int64_t>(point->x) + pm->origin_x, py = static_cast<int64_t>(point->y) + pm->origin_y;
  int64_t rx = rect->x, ry = rect->y, w = rect->w, h = rect->h;
  if (px >= pm->width || py >= pm->height || px + w <= 0 || py + h <= 0) return 0;
  ClipSpan(px, rx, w, pm->width);
  ClipSpan(py, ry, h, pm->height);
  if (w <= 0 || h <= 0) return 0;
  *out_rect = {static_cast<int32_t>(rx), static_cast<int32_t>(ry), static_cast<int32_t>(w), static_cast<int32_t>(h)};
  *out_point = {static_cast<int32_t>(px), static_cast<int32_t>(py)};
  return 1;
}
