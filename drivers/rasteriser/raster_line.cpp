// Lines and points: pixels chosen by an integer walk along the major axis,
// attributes interpolated along the line, each pixel drawn by the batch's plot.
#include <algorithm>
#include <cstdlib>

#include "drivers/rasteriser/raster_local.h"

namespace {

// The clamp comes first because converting a NaN or out-of-range float to int is undefined.
// Flooring sends -0.25 to pixel -1, which PlotAt rejects, where truncation would pull it onto
// pixel 0.
int PixelOf(float s) { return RasterFloorInt(RasterClampf(s, -kRasterGuard, kRasterGuard)); }

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

void PlotAt(const RasterBlock& rb, const RasterVertexIn& v, int x, int y) {
  // RasterSpan writes without a bounds test, so lines and points are clipped here, pixel by pixel.
  if (x < 0 || y < 0 || x >= rb.clip_w || y >= rb.clip_h) return;
  RasterPrim p;
  RasterPrimConstant(&p, v, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
  rb.plot(rb, &p, x, y);
}

}  // namespace

// Both end pixels are drawn, and every pixel between them once.
void RasterDrawLine(qv_primitive_block* block, const qv_screen_vertex* v0, const qv_screen_vertex* v1,
                    const qv_screen_vertex*) {
  const RasterBlock& rb = *reinterpret_cast<const RasterBlock*>(block);
  RasterVertexIn a, b;
  if (!RasterVertexRead(rb, v0, &a) || !RasterVertexRead(rb, v1, &b)) return;
  const int x0 = PixelOf(a.sx), y0 = PixelOf(a.sy), x1 = PixelOf(b.sx), y1 = PixelOf(b.sy);
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const int64_t steps = std::max(std::llabs(dx), std::llabs(dy));
  // Without smooth shading the whole line keeps the colour and alpha of v0.
  const bool smooth = ((rb.features >> RASTER_F_SHADE_SHIFT) & 3) == 2;
  for (int64_t i = 0; i <= steps; ++i) {
    // Both ends in one pixel give steps = 0: a single pixel is drawn from v0, with no division by
    // zero.
    const float t = steps ? static_cast<float>(i) / static_cast<float>(steps) : 0.0f;
    RasterVertexIn at = a;
    at.z = Lerp(a.z, b.z, t);
    at.iw = Lerp(a.iw, b.iw, t);
    at.uw = Lerp(a.uw, b.uw, t);
    at.vw = Lerp(a.vw, b.vw, t);
    if (smooth) {
      at.a = Lerp(a.a, b.a, t);
      at.r = Lerp(a.r, b.r, t);
      at.g = Lerp(a.g, b.g, t);
      at.b = Lerp(a.b, b.b, t);
    }
    // Rounds dx * i / steps to the nearest pixel, halves upwards, so the major axis moves exactly
    // one pixel per step. With dy = 1 and steps = 4, y gains floor((2i + 4) / 8): 0 for i = 0 and
    // 1, then 1.
    const int64_t x = steps ? x0 + RasterFloorDiv(2 * dx * i + steps, 2 * steps) : x0;
    const int64_t y = steps ? y0 + RasterFloorDiv(2 * dy * i + steps, 2 * steps) : y0;
    PlotAt(rb, at, static_cast<int>(x), static_cast<int>(y));
  }
}

void RasterDrawPoint(qv_primitive_block* block, const qv_screen_vertex* v0, const qv_screen_vertex*,
                     const qv_screen_vertex*) {
  const RasterBlock& rb = *reinterpret_cast<const RasterBlock*>(block);
  RasterVertexIn v;
  if (RasterVertexRead(rb, v0, &v)) PlotAt(rb, v, PixelOf(v.sx), PixelOf(v.sy));
}
