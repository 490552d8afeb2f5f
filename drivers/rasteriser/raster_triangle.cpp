// Triangle set-up (sub-pixel snapping, edges with the top-left rule, attribute
// planes) and the plain reference fill the fast routines are checked against.
#include <algorithm>
#include <cmath>
#include <utility>

#include "drivers/rasteriser/raster_local.h"

bool RasterVertexRead(const RasterBlock& rb, const qv_screen_vertex* v, RasterVertexIn* out) {
  out->sx = v->w[QV_SV_SX].f;
  out->sy = v->w[QV_SV_SY].f;
  if (!std::isfinite(out->sx) || !std::isfinite(out->sy)) return false;
  out->z = v->w[QV_SV_SZ].f;
  out->iw = 1.0f / RasterClampf(v->w[QV_SV_W].f, kRasterMinInvW, kRasterMaxInvW);
  out->uw = 0.0f;
  out->vw = 0.0f;
  if (rb.read_uv) {
    out->uw = v->w[QV_SV_U].f * static_cast<float>(rb.tex_w) * out->iw;
    out->vw = v->w[QV_SV_V].f * static_cast<float>(rb.tex_h) * out->iw;
  }
  out->a = rb.read_a ? v->w[QV_SV_A].f : 255.0f;
  if (rb.read_rgb) {
    out->r = v->w[QV_SV_R].f;
    out->g = v->w[QV_SV_G].f;
    out->b = v->w[QV_SV_B].f;
  } else {
    out->r = out->g = out->b = 255.0f;
  }
  return true;
}

void RasterPrimConstant(RasterPrim* p, const RasterVertexIn& v, float x, float y) {
  p->x0 = x;
  p->y0 = y;
  p->z = {v.z, 0.0f, 0.0f};
  p->iw = {v.iw, 0.0f, 0.0f};
  p->uw = {v.uw, 0.0f, 0.0f};
  p->vw = {v.vw, 0.0f, 0.0f};
  p->a = {v.a, 0.0f, 0.0f};
  p->r = {v.r, 0.0f, 0.0f};
  p->g = {v.g, 0.0f, 0.0f};
  p->b = {v.b, 0.0f, 0.0f};
}

namespace {

// Screen position to 28.4 fixed point, rounded to the nearest sixteenth.
int32_t Snap(float s) { return RasterFloorInt(RasterClampf(s, -kRasterGuard, kRasterGuard) * 16.0f + 0.5f); }

// The least and the greatest value of plane over the pixel centres the fill
// draws, or false where one is not a number. Those centres lie in the
// triangle, where the plane as set up (rounded as it is) is least and
// greatest at corners (d: the corners from the origin). Each float
// evaluation of the plane, the fill's and the corners' here, strays from it
// by under 2^-20 of the sum of its terms' sizes.
bool PlaneBounds(const RasterPrim& p, const RasterPlane& plane, const float (&dx)[3], const float (&dy)[3],
                 float* least, float* greatest) {
  float lo = INFINITY, hi = -INFINITY;
  for (int i = 0; i < 3; ++i) {
    const float size = std::fabs(plane.v) + std::fabs(plane.dy * dy[i]) + std::fabs(plane.dx * dx[i]);
    const float at = (plane.v + plane.dy * dy[i]) + plane.dx * dx[i];
    if (std::isnan(at - size)) return false;
    lo = std::min(lo, at - size * 0x1p-20f);
    hi = std::max(hi, at + size * 0x1p-20f);
  }
  const float fx =
      std::max(std::fabs(static_cast<float>(p.px0) + 0.5f - p.x0), std::fabs(static_cast<float>(p.px1) - 0.5f - p.x0));
  const float fy =
      std::max(std::fabs(static_cast<float>(p.py0) + 0.5f - p.y0), std::fabs(static_cast<float>(p.py1) - 0.5f - p.y0));
  const float stray = (std::fabs(plane.v) + std::fabs(plane.dy) * fy + std::fabs(plane.dx) * fx) * 0x1p-20f;
  *least = lo - stray;
  *greatest = hi + stray;
  return !std::isnan(*least) && !std::isnan(*greatest);
}

// True when the fog amount is 0 at every pixel the fill draws: W there stays
// short of fog_min. The rest of the margin covers the division that gives W.
// The fill clamps 1/W to at most kRasterMaxInvW, and so does the bound.
bool FogNilOver(const RasterBlock& rb, const RasterPrim& p, const float (&dx)[3], const float (&dy)[3]) {
  float least, greatest;
  return PlaneBounds(p, p.iw, dx, dy, &least, &greatest) && std::min(least, kRasterMaxInvW) * rb.fog_min > 1.001f;
}

// True when at every pixel the fill draws 1/W lies within its clamp and the
// texel coordinates (uw and vw divided by 1/W, two roundings of under 2^-23
// each) within half their limit: the clamps then change nothing.
bool ClampsIdle(const RasterPrim& p, const float (&dx)[3], const float (&dy)[3]) {
  float iw_lo, iw_hi, u_lo, u_hi, v_lo, v_hi;
  if (!PlaneBounds(p, p.iw, dx, dy, &iw_lo, &iw_hi) || !PlaneBounds(p, p.uw, dx, dy, &u_lo, &u_hi) ||
      !PlaneBounds(p, p.vw, dx, dy, &v_lo, &v_hi))
    return false;
  if (!(iw_lo > kRasterMinInvW && iw_hi < kRasterMaxInvW)) return false;
  const float most = std::max({std::fabs(u_lo), std::fabs(u_hi), std::fabs(v_lo), std::fabs(v_hi)});
  return most / iw_lo < 0.5f * kRasterTexLimit;
}

// True when the three vertices carry one colour: the smooth planes then have
// no slope and give the flat routine's value at every pixel.
bool OneColour(const RasterVertexIn* in) {
  for (int i = 1; i < 3; ++i)
    if (!(in[i].r == in[0].r && in[i].g == in[0].g && in[i].b == in[0].b && in[i].a == in[0].a)) return false;
  return true;
}

}  // namespace

void RasterDrawTriangle(qv_primitive_block* block, const qv_screen_vertex* v0, const qv_screen_vertex* v1,
                        const qv_screen_vertex* v2) {
  const RasterBlock& rb = *reinterpret_cast<const RasterBlock*>(block);
  RasterVertexIn in[3];
  if (!RasterVertexRead(rb, v0, &in[0]) || !RasterVertexRead(rb, v1, &in[1]) || !RasterVertexRead(rb, v2, &in[2]))
    return;
  int64_t x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    x[i] = Snap(in[i].sx);
    y[i] = Snap(in[i].sy);
  }
  int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
  if (area == 0) return;
  if (area < 0) {  // either winding draws; keep vertex 0 first for flat colour
    std::swap(x[1], x[2]);
    std::swap(y[1], y[2]);
    std::swap(in[1], in[2]);
    area = -area;
  }
  RasterPrim p;
  const int64_t min_x = std::min({x[0], x[1], x[2]}), max_x = std::max({x[0], x[1], x[2]});
  const int64_t min_y = std::min({y[0], y[1], y[2]}), max_y = std::max({y[0], y[1], y[2]});
  p.px0 = static_cast<int32_t>(std::max<int64_t>(RasterCeilDiv(min_x - 8, 16), 0));
  p.px1 = static_cast<int32_t>(std::min<int64_t>(RasterFloorDiv(max_x - 8, 16) + 1, rb.clip_w));
  p.py0 = static_cast<int32_t>(std::max<int64_t>(RasterCeilDiv(min_y - 8, 16), 0));
  p.py1 = static_cast<int32_t>(std::min<int64_t>(RasterFloorDiv(max_y - 8, 16) + 1, rb.clip_h));
  if (p.px0 >= p.px1 || p.py0 >= p.py1) return;
  for (int e = 0; e < 3; ++e) {
    const int i = e, j = (e + 1) % 3;
    const int64_t a = y[i] - y[j], b = x[j] - x[i];
    // A pixel centre on an edge belongs to the triangle only on a top or left edge.
    const bool top_left = a > 0 || (a == 0 && b > 0);
    p.e_a[e] = a;
    p.e_b[e] = b;
    p.e_c[e] = -(a * x[i] + b * y[i]) - (top_left ? 0 : 1);
  }

  p.x0 = static_cast<float>(x[0]) / 16.0f;
  p.y0 = static_cast<float>(y[0]) / 16.0f;
  const float d1x = static_cast<float>(x[1] - x[0]) / 16.0f, d1y = static_cast<float>(y[1] - y[0]) / 16.0f;
  const float d2x = static_cast<float>(x[2] - x[0]) / 16.0f, d2y = static_cast<float>(y[2] - y[0]) / 16.0f;
  const float inv = 256.0f / static_cast<float>(area);
  auto plane = [&](float a0, float a1, float a2) {
    const float da1 = a1 - a0, da2 = a2 - a0;
    return RasterPlane{a0, (da1 * d2y - da2 * d1y) * inv, (d1x * da2 - d2x * da1) * inv};
  };
  p.z = plane(in[0].z, in[1].z, in[2].z);
  p.iw = plane(in[0].iw, in[1].iw, in[2].iw);
  p.uw = plane(in[0].uw, in[1].uw, in[2].uw);
  p.vw = plane(in[0].vw, in[1].vw, in[2].vw);
  const bool smooth = ((rb.features >> RASTER_F_SHADE_SHIFT) & 3) == 2;
  const bool one_colour = smooth && OneColour(in);
  if (smooth && !one_colour) {
    p.a = plane(in[0].a, in[1].a, in[2].a);
    p.r = plane(in[0].r, in[1].r, in[2].r);
    p.g = plane(in[0].g, in[1].g, in[2].g);
    p.b = plane(in[0].b, in[1].b, in[2].b);
  } else {
    p.a = {in[0].a, 0.0f, 0.0f};
    p.r = {in[0].r, 0.0f, 0.0f};
    p.g = {in[0].g, 0.0f, 0.0f};
    p.b = {in[0].b, 0.0f, 0.0f};
  }
  const float corner_x[3] = {0.0f, d1x, d2x}, corner_y[3] = {0.0f, d1y, d2y};
  const bool fog_nil = (rb.features & RASTER_F_FOG) && FogNilOver(rb, p, corner_x, corner_y);
  // Proving the clamps idle costs more than they do over a small triangle.
  const int64_t box = int64_t{p.px1 - p.px0} * (p.py1 - p.py0);
  p.bounded = (rb.features & RASTER_F_TEX) && box >= 256 && ClampsIdle(p, corner_x, corner_y);
  rb.fill_for[(fog_nil ? 1 : 0) | (one_colour ? 2 : 0)](rb, &p);
}

void RasterFillReference(const RasterBlock& rb, const void* prim) {
  const RasterPrim& p = *static_cast<const RasterPrim*>(prim);
  const RasterDynamicMode mode(rb.features);
  for (int y = p.py0; y < p.py1; ++y) {
    for (int x = p.px0; x < p.px1; ++x) {
      const int64_t cx = 16 * static_cast<int64_t>(x) + 8, cy = 16 * static_cast<int64_t>(y) + 8;
      bool inside = true;
      for (int e = 0; e < 3; ++e) inside = inside && p.e_a[e] * cx + p.e_b[e] * cy + p.e_c[e] >= 0;
      if (inside) RasterSpan(mode, rb, p, y, x, x + 1);
    }
  }
}

void RasterPlotReference(const RasterBlock& rb, const void* prim, int x, int y) {
  RasterSpan(RasterDynamicMode(rb.features), rb, *static_cast<const RasterPrim*>(prim), y, x, x + 1);
}
