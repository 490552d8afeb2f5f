// Rasteriser internals: the per-primitive set-up record, the feature bits that
// pick a pixel routine, and the span routine every path shares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drivers/rasteriser/raster.h"

// Feature bits of a pixel routine, decided once per batch from the state.
enum : uint32_t {
  RASTER_F_DST8 = 1u << 0,  // INDEX_8 destination, else RGB_565
  RASTER_F_ZTEST = 1u << 1,
  RASTER_F_ZWRITE = 1u << 2,
  RASTER_F_TEX = 1u << 3,
  RASTER_F_SHADE_SHIFT = 4,  // 2 bits: 0 no colour, 1 flat, 2 smooth
  RASTER_F_KEY = 1u << 6,    // skip texels with alpha (or index) 0
  RASTER_F_GADDR = 1u << 7,  // general texel addressing (mirror, wrap of any size)
  RASTER_F_BLEND = 1u << 8,
  RASTER_F_FOG = 1u << 9,
  RASTER_F_COUNT = 1u << 10,
};

// Folds combinations that draw the same way onto one routine.
constexpr uint32_t RasterFeaturesCanonical(uint32_t f) {
  if (!(f & RASTER_F_TEX)) f &= ~(RASTER_F_KEY | RASTER_F_GADDR);
  if (((f >> RASTER_F_SHADE_SHIFT) & 3) == 3) f &= ~(1u << RASTER_F_SHADE_SHIFT);
  return f;
}

// Guard band for screen positions (pixels) and limits that keep every float to
// integer conversion defined.
constexpr float kRasterGuard = 16384.0f;
constexpr float kRasterMinInvW = 1.0e-12f;
constexpr float kRasterMaxInvW = 1.0e12f;
constexpr float kRasterTexLimit = 1073741824.0f;  // 2^30

// A value across a primitive: v at the set-up origin, and its steps per pixel.
struct RasterPlane {
  float v, dx, dy;
};

// One primitive ready for the pixel routine. Attribute values at a pixel centre
// (X, Y) are plane.v + plane.dy * (Y - y0) + plane.dx * (X - x0), evaluated in
// exactly that order by every path so that they agree to the bit.
struct RasterPrim {
  float x0, y0;
  RasterPlane z, iw, uw, vw, a, r, g, b;  // a: alpha, or the index in 8-bit output
  // Triangle edges in 28.4 fixed point: inside where e_a*X + e_b*Y + e_c >= 0 at
  // pixel centres, the top-left rule already folded into e_c.
  int64_t e_a[3], e_b[3], e_c[3];
  int32_t px0, px1, py0, py1;  // pixel box to visit, clipped: [px0, px1) x [py0, py1)
  // At every pixel the fill draws, 1/W lies within [kRasterMinInvW,
  // kRasterMaxInvW] and the texel coordinates within +-kRasterTexLimit, so
  // that clamping them changes nothing there.
  bool bounded = false;
};

using RasterFillFn = void (*)(const RasterBlock& rb, const void* prim);
struct RasterRoutines {
  RasterFillFn fill;
  void (*plot)(const RasterBlock& rb, const void* prim, int x, int y);
};
const RasterRoutines& RasterRoutinesFor(uint32_t features);

// Plain path: visits every pixel of the box and tests it against the edges.
void RasterFillReference(const RasterBlock& rb, const void* prim);
void RasterPlotReference(const RasterBlock& rb, const void* prim, int x, int y);

// The draw entries of the block.
void RasterDrawTriangle(qv_primitive_block* block, const qv_screen_vertex* v0, const qv_screen_vertex* v1,
                        const qv_screen_vertex* v2);
void RasterDrawLine(qv_primitive_block* block, const qv_screen_vertex* v0, const qv_screen_vertex* v1,
                    const qv_screen_vertex* v2);
void RasterDrawPoint(qv_primitive_block* block, const qv_screen_vertex* v0, const qv_screen_vertex* v1,
                     const qv_screen_vertex* v2);

// Per-vertex inputs read from a screen vertex for the features of a batch.
struct RasterVertexIn {
  float sx, sy, z, iw, uw, vw, a, r, g, b;
};
// Reads v for rb; false when its position is not finite (the primitive is dropped).
bool RasterVertexRead(const RasterBlock& rb, const qv_screen_vertex* v, RasterVertexIn* out);
// Fills the planes of p with constant values from v, set-up origin at (x, y).
void RasterPrimConstant(RasterPrim* p, const RasterVertexIn& v, float x, float y);

// Vector fill for features on a target clip_w wide at the level in force, or NULL.
RasterFillFn RasterVectorFill(uint32_t features, int32_t clip_w);
// The way of fetching texels the vector fills of batches begun now take.
int RasterVectorFetch();

// ------------------------------------------------------------ pixel arithmetic
// The helpers below have internal linkage (static): the vector routines compile
// them for wider instruction sets too, and that copy must stay in its own file.

// NaN-safe clamp: NaN gives lo.
static inline float RasterClampf(float v, float lo, float hi) {
  v = v > lo ? v : lo;
  return v < hi ? v : hi;
}
// Integer division rounding down / up, for b > 0.
static inline int64_t RasterFloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
static inline int64_t RasterCeilDiv(int64_t a, int64_t b) { return -RasterFloorDiv(-a, b); }
// floor for a value already within +-2^30.
static inline int RasterFloorInt(float v) {
  const int i = static_cast<int>(v);
  return i - (v < static_cast<float>(i) ? 1 : 0);
}
// round(x / 255) for 0 <= x <= 255 * 255 * 2.
static inline int RasterDiv255(int x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}
// A texel coordinate under wrap, clamp or mirror, for any size.
static inline int RasterAddressGeneral(int t, int size, RasterAddress mode) {
  if (mode == RASTER_CLAMP) return t < 0 ? 0 : (t >= size ? size - 1 : t);
  const int period = mode == RASTER_MIRROR ? 2 * size : size;
  int m = t % period;
  if (m < 0) m += period;
  return m < size ? m : period - 1 - m;
}

// floor(a / b) for 0 < b < 2^31: a 32-bit division where a fits in 32 bits
// (on some processors a 64-bit division costs several times as much).
static inline int64_t RasterFloorDivBy(int64_t a, int32_t b) {
  if (a == static_cast<int32_t>(a)) {
    const auto n = static_cast<int32_t>(a);
    return n / b - (n % b < 0 ? 1 : 0);
  }
  return a / b - (a % b < 0 ? 1 : 0);
}

// The rows of a triangle walked from py0 down: per row, the pixels [xa, xb)
// whose centres pass all three edge tests. With k the edge's value at X = 0 on
// the row (X = 16x + 8, need a*X + k >= 0), each edge keeps floor(k / |a|) as
// a quotient and a remainder, divided out once for the first row and then
// stepped by those of 16b, the change of k from row to row: a row costs no
// division, and the bounds are those of the same integer edge functions the
// reference path evaluates. An edge with a = 0 keeps k itself (|a| taken as 1).
// Edge set-up keeps |a| below 2^20 and |16b| below 2^24.
struct RasterRowWalk {
  int64_t q[3], dq[3];
  int32_t r[3], dr[3], div[3];
  int32_t lo, hi;
};

[[gnu::always_inline]] static inline void RasterRowWalkStart(RasterRowWalk* w, const RasterPrim& p) {
  w->lo = p.px0;
  w->hi = p.px1;
  const int64_t cy = 16 * static_cast<int64_t>(p.py0) + 8;
  for (int e = 0; e < 3; ++e) {
    const auto a = static_cast<int32_t>(p.e_a[e] < 0 ? -p.e_a[e] : p.e_a[e]);
    const int32_t div = a > 0 ? a : 1;
    const int64_t k = p.e_b[e] * cy + p.e_c[e];
    const auto step = static_cast<int32_t>(16 * p.e_b[e]);
    w->div[e] = div;
    w->q[e] = RasterFloorDivBy(k, div);
    w->r[e] = static_cast<int32_t>(k - w->q[e] * div);
    w->dq[e] = RasterFloorDivBy(step, div);
    w->dr[e] = static_cast<int32_t>(step - w->dq[e] * div);
  }
}

// Narrows [*lo, *hi) to edge e of the current row, then steps the edge to the
// next row. Without branches on the remainder: its carries fall as the slope
// does, at no pattern a predictor learns.
[[gnu::always_inline]] static inline void RasterRowWalkEdge(RasterRowWalk* w, const RasterPrim& p, int e, int64_t* lo,
                                                            int64_t* hi) {
  const int64_t q = w->q[e];
  const int64_t a = p.e_a[e];
  // a > 0: X >= ceil(-k / a) = -q, so x >= ceil((-q - 8) / 16).
  const int64_t from = -((q + 8) >> 4);
  // a < 0: X <= floor(k / -a) = q, so x <= floor((q - 8) / 16).
  const int64_t to = ((q - 8) >> 4) + 1;
  // a = 0: every pixel of the row, or none.
  *lo = a > 0 && from > *lo ? from : *lo;
  *hi = a < 0 && to < *hi ? to : *hi;
  *hi = a == 0 && q < 0 ? *lo : *hi;
  const int32_t over = w->r[e] + w->dr[e] - w->div[e];  // >= 0: a carry
  const int32_t no_carry = over >> 31;                  // 0 or -1
  w->r[e] = over + (w->div[e] & no_carry);
  w->q[e] = q + w->dq[e] + 1 + no_carry;
}

// The current row's pixels, then steps to the next row; false when the row
// has none.
[[gnu::always_inline]] static inline bool RasterRowWalkNext(RasterRowWalk* w, const RasterPrim& p, int* xa, int* xb) {
  int64_t lo = w->lo, hi = w->hi;
  RasterRowWalkEdge(w, p, 0, &lo, &hi);
  RasterRowWalkEdge(w, p, 1, &lo, &hi);
  RasterRowWalkEdge(w, p, 2, &lo, &hi);
  if (lo >= hi) return false;
  *xa = static_cast<int>(lo);
  *xb = static_cast<int>(hi);
  return true;
}

// Feature bits seen as compile-time constants (fast path) or as fields read at
// run time (reference path); the span routine takes either.
template <uint32_t F>
struct RasterStaticMode {
  static constexpr bool dst8 = F & RASTER_F_DST8;
  static constexpr bool ztest = F & RASTER_F_ZTEST;
  static constexpr bool zwrite = F & RASTER_F_ZWRITE;
  static constexpr bool tex = F & RASTER_F_TEX;
  static constexpr int shade = (F >> RASTER_F_SHADE_SHIFT) & 3;
  static constexpr bool key = F & RASTER_F_KEY;
  static constexpr bool gaddr = F & RASTER_F_GADDR;
  static constexpr bool blend = F & RASTER_F_BLEND;
  static constexpr bool fog = F & RASTER_F_FOG;
};

struct RasterDynamicMode {
  bool dst8, ztest, zwrite, tex;
  int shade;
  bool key, gaddr, blend, fog;
  explicit RasterDynamicMode(uint32_t f)
      : dst8(f & RASTER_F_DST8),
        ztest(f & RASTER_F_ZTEST),
        zwrite(f & RASTER_F_ZWRITE),
        tex(f & RASTER_F_TEX),
        shade((f >> RASTER_F_SHADE_SHIFT) & 3),
        key(f & RASTER_F_KEY),
        gaddr(f & RASTER_F_GADDR),
        blend(f & RASTER_F_BLEND),
        fog(f & RASTER_F_FOG) {}
};

// Draws pixels [xa, xb) of row y of primitive p.
template <class M>
inline void RasterSpan(const M& m, const RasterBlock& rb, const RasterPrim& p, int y, int xa, int xb) {
  const float fy = (static_cast<float>(y) + 0.5f) - p.y0;
  const float z_row = p.z.v + p.z.dy * fy;
  const float iw_row = p.iw.v + p.iw.dy * fy;
  const float uw_row = p.uw.v + p.uw.dy * fy;
  const float vw_row = p.vw.v + p.vw.dy * fy;
  const float a_row = p.a.v + p.a.dy * fy;
  const float r_row = p.r.v + p.r.dy * fy;
  const float g_row = p.g.v + p.g.dy * fy;
  const float b_row = p.b.v + p.b.dy * fy;
  uint8_t* const crow = rb.colour_base + static_cast<ptrdiff_t>(y) * rb.colour_row;
  uint16_t* const zrow = (m.ztest || m.zwrite) ? rb.depth_base + static_cast<ptrdiff_t>(y) * rb.depth_row : nullptr;
  for (int x = xa; x < xb; ++x) {
    const float fx = (static_cast<float>(x) + 0.5f) - p.x0;
    uint16_t zv = 0;
    if (m.ztest || m.zwrite) {
      zv = static_cast<uint16_t>(static_cast<int>(RasterClampf(z_row + p.z.dx * fx, 0.0f, 65535.0f)));
      if (m.ztest && zv >= zrow[x]) continue;
    }
    float rw = 0.0f;  // W at this pixel
    if (m.tex || m.fog) {
      rw = 1.0f / RasterClampf(iw_row + p.iw.dx * fx, kRasterMinInvW, kRasterMaxInvW);
    }
    int texel = 0;
    if (m.tex) {
      const float u = RasterClampf((uw_row + p.uw.dx * fx) * rw, -kRasterTexLimit, kRasterTexLimit);
      const float v = RasterClampf((vw_row + p.vw.dx * fx) * rw, -kRasterTexLimit, kRasterTexLimit);
      int tu = RasterFloorInt(u);
      int tv = RasterFloorInt(v);
      if (m.gaddr) {
        tu = RasterAddressGeneral(tu, rb.tex_w, rb.address_u);
        tv = RasterAddressGeneral(tv, rb.tex_h, rb.address_v);
      } else {
        tu &= rb.mask_u;
        tu = tu < 0 ? 0 : (tu >= rb.tex_w ? rb.tex_w - 1 : tu);
        tv &= rb.mask_v;
        tv = tv < 0 ? 0 : (tv >= rb.tex_h ? rb.tex_h - 1 : tv);
      }
      texel = tv * rb.tex_w + tu;
    }
    int fog8 = 0;
    if (m.fog) {
      fog8 = static_cast<int>(RasterClampf((rw - rb.fog_min) * rb.fog_scale, 0.0f, 1.0f) * 255.0f + 0.5f);
    }
    if (m.dst8) {
      int idx;
      if (m.tex) {
        idx = rb.texel_index[texel];
        if (m.key && idx == 0) continue;
        if (m.shade) {
          const float i = m.shade == 2 ? a_row + p.a.dx * fx : a_row;
          const int row = static_cast<int>(RasterClampf(i, 0.0f, static_cast<float>(rb.shade_rows - 1)));
          idx = rb.shade[row * rb.shade_row_bytes + idx];
        }
      } else {
        const float i = m.shade == 2 ? a_row + p.a.dx * fx : a_row;
        idx = static_cast<int>(RasterClampf(i, 0.0f, 255.0f));
      }
      if (m.fog) idx = rb.fog_tab[RasterDiv255(fog8 * (rb.fog_rows - 1)) * rb.fog_row_bytes + idx];
      if (m.blend) idx = rb.blend_tab[idx * rb.blend_row_bytes + crow[x]];
      crow[x] = static_cast<uint8_t>(idx);
    } else {
      int cr = 255, cg = 255, cb = 255, ca = 255, va = 255;
      if (m.shade) {
        if (m.shade == 2) {
          cr = static_cast<int>(RasterClampf(r_row + p.r.dx * fx, 0.0f, 255.0f));
          cg = static_cast<int>(RasterClampf(g_row + p.g.dx * fx, 0.0f, 255.0f));
          cb = static_cast<int>(RasterClampf(b_row + p.b.dx * fx, 0.0f, 255.0f));
          if (m.blend) va = static_cast<int>(RasterClampf(a_row + p.a.dx * fx, 0.0f, 255.0f));
        } else {
          cr = static_cast<int>(RasterClampf(r_row, 0.0f, 255.0f));
          cg = static_cast<int>(RasterClampf(g_row, 0.0f, 255.0f));
          cb = static_cast<int>(RasterClampf(b_row, 0.0f, 255.0f));
          if (m.blend) va = static_cast<int>(RasterClampf(a_row, 0.0f, 255.0f));
        }
      }
      if (m.tex) {
        uint32_t t = rb.texels[texel];
        if (m.key) {
          if (t < 0x01000000u) continue;
        } else {
          t |= 0xFF000000u;
        }
        ca = static_cast<int>(t >> 24);
        const int tr = (t >> 16) & 255, tg = (t >> 8) & 255, tb = t & 255;
        if (m.shade) {
          cr = RasterDiv255(tr * cr);
          cg = RasterDiv255(tg * cg);
          cb = RasterDiv255(tb * cb);
        } else {
          cr = tr;
          cg = tg;
          cb = tb;
        }
      }
      if (m.fog) {
        cr = RasterDiv255(cr * (255 - fog8) + rb.fog_r * fog8);
        cg = RasterDiv255(cg * (255 - fog8) + rb.fog_g * fog8);
        cb = RasterDiv255(cb * (255 - fog8) + rb.fog_b * fog8);
      }
      uint16_t* const d = reinterpret_cast<uint16_t*>(crow) + x;
      if (m.blend) {
        const int alpha = RasterDiv255(RasterDiv255(rb.opacity8 * va) * ca);
        const int dv = *d;
        const int d5r = dv >> 11, d6g = (dv >> 5) & 63, d5b = dv & 31;
        const int dr = (d5r << 3) | (d5r >> 2), dg = (d6g << 2) | (d6g >> 4), db = (d5b << 3) | (d5b >> 2);
        cr = RasterDiv255(cr * alpha + dr * (255 - alpha));
        cg = RasterDiv255(cg * alpha + dg * (255 - alpha));
        cb = RasterDiv255(cb * alpha + db * (255 - alpha));
      }
      *d = static_cast<uint16_t>(((cr >> 3) << 11) | ((cg >> 2) << 5) | (cb >> 3));
    }
    if (m.zwrite) zrow[x] = zv;
  }
}
