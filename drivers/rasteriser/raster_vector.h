// Triangle fills that draw several pixels of a span at once, written once over
// a lane type L (SSE2, AVX2) that each raster_vector_*.cpp supplies. Every lane
// makes the same float and integer operations, in the same order, as the span
// template in raster_local.h makes for its pixel, so the pixels agree to the bit.
//
// Include this only from a raster_vector_*.cpp (or a test), with L declared in
// an unnamed namespace (raster_lanes_*.h): the routines then have internal
// linkage, and code compiled for a wider instruction set cannot stand in for
// the baseline copy of a shared inline function.
#pragma once

#include <cstdint>
#include <utility>

#include "drivers/rasteriser/raster_local.h"

// The vector fill tables, one part each (0..3, raster_vector_*_<part>.cpp), by
// the feature bits' index in that part (NULL entries: the scalar routine
// draws), or NULL where the file was built without that instruction set.
template <int Part>
const RasterFillFn* RasterVectorTableSse2();
template <int Part>
const RasterFillFn* RasterVectorTableAvx2();
template <>
const RasterFillFn* RasterVectorTableSse2<0>();
template <>
const RasterFillFn* RasterVectorTableSse2<1>();
template <>
const RasterFillFn* RasterVectorTableSse2<2>();
template <>
const RasterFillFn* RasterVectorTableSse2<3>();
template <>
const RasterFillFn* RasterVectorTableAvx2<0>();
template <>
const RasterFillFn* RasterVectorTableAvx2<1>();
template <>
const RasterFillFn* RasterVectorTableAvx2<2>();
template <>
const RasterFillFn* RasterVectorTableAvx2<3>();
// Times both ways of fetching texels with AVX2; returns the faster.
int RasterFasterFetchAvx2();

namespace raster_vector {

// The stages a fill shares are inlined into every fill: as calls they pass
// vectors through memory and reload the block's constants at every step.
#define RASTER_INLINE [[gnu::always_inline]] inline

// L provides, for N lanes of 32 bits:
//   F, I                      float and integer vectors (masks are I, all ones when set)
//   Set(float), Set(int), Lanes() (0, 1, .. N-1)
//   Add, Sub, Mul, Div, Max, Min on F (Max/Min as SSE: the second operand for NaN)
//   Trunc(F) -> I, Float(I) -> F, Less(F, F) -> I
//   kRoundsDown: whether RoundDown(F) -> F (each lane to the integer at or below) is there
//   Add, Sub, And, AndNot(a, b) = ~a & b, Or, Greater(I, I) -> I (signed)
//   Shr<k> (logical), Shl<k>, Clamp(I, hi): 0..hi
//   Mul16(I, I): products below 65536; Index(v, u, w) = v * w + u for v, u < w <= 32768
//   Load16(const uint16_t*) -> I; Store16(uint16_t*, I value, I mask): the masked lanes
//   Store16Pair(uint16_t* p, I v, uint16_t* q, I w, I mask): Store16(p, v, mask) and Store16(q, w, mask)
//   ShlBy(I, int k): each lane shifted left by k
//   All(I): every lane of a mask set; Put16, Put16Pair: Store16, Store16Pair of every lane
//   Gather(const uint32_t*, I), Any(I), Equal(I, I), First(I): lane 0
//   LoadTexels(const uint32_t*): N texels from memory in order
//   Window(const uint32_t* p, I d): p[d] per lane, for 0 <= d < N
//   Store(int32_t*, I): N lanes to aligned memory; Load(const int32_t*): N lanes from memory
// and, in the same I, for 2N pixels in lanes of 16 bits:
//   Narrow(I lo, I hi): lo's lanes then hi's (each -32768..32767) as 16-bit lanes
//   Set16(int), Add16, Sub16 (wrapping), Shr16<k> (logical), Shl16<k>; Mul16 as above
//   MulHi16: the high 16 bits of the unsigned product; Greater16 (signed)
//   Split(I t0, I t1, I bytes[4]): the bytes of texels t0 then t1 (blue, green,
//     red, alpha), each in 16-bit lanes
//   LoadPixels(const uint16_t*), StorePixels(uint16_t*, I): 2N pixels
//   Select(I mask, I a, I b): a where mask is set, else b

// round(x / 255) per lane, as RasterDiv255.
template <class L>
inline typename L::I Div255(typename L::I x) {
  x = L::Add(x, L::Set(128));
  return L::template Shr<8>(L::Add(x, L::template Shr<8>(x)));
}

// round(x / 255) in 16-bit lanes, as RasterDiv255 for 0 <= x <= 255 * 255:
// x + 128 + (x + 128) / 256 then stays below 65536.
// With y = x + 128 = 256q + r: (y + q) >> 8 is q + (r + q) / 256 rounded
// down, and y * 257 >> 16 is q + (256 (r + q) + r) / 65536 rounded down, which
// for r < 256 is the same.
template <class L>
inline typename L::I Div255x16(typename L::I x) {
  return L::MulHi16(L::Add16(x, L::Set16(128)), L::Set16(257));
}

// A float clamped and truncated, as static_cast<int>(RasterClampf(v, lo, hi)).
template <class L>
inline typename L::I ClampTrunc(typename L::F v, float lo, float hi) {
  return L::Trunc(L::Min(L::Max(v, L::Set(lo)), L::Set(hi)));
}

// RasterFloorInt per lane.
template <class L>
inline typename L::I Floor(typename L::F v) {
  if constexpr (L::kRoundsDown) {
    return L::Trunc(L::RoundDown(v));  // the same integer for any v within +-2^30
  } else {
    const typename L::I i = L::Trunc(v);
    return L::Add(i, L::Less(v, L::Float(i)));  // a set mask is -1
  }
}

// Whether lane i holds lane 0's value + i.
template <class L>
inline bool Consecutive(typename L::I v) {
  return !L::Any(L::AndNot(L::Equal(v, L::Add(L::Set(L::First(v)), L::Lanes())), L::Set(-1)));
}

// Plane values along a row: at the pixel centre of each lane.
template <class L>
struct RowPlane {
  typename L::F row, dx;
  RowPlane(const RasterPlane& p, float fy) : row(L::Set(p.v + p.dy * fy)), dx(L::Set(p.dx)) {}
  RowPlane(typename L::F row_value, typename L::F step) : row(row_value), dx(step) {}
  typename L::F At(typename L::F fx) const { return L::Add(row, L::Mul(dx, fx)); }
};

// The texels at index, by the processor's gather or by one load a lane,
// whichever the batch was given (see RasterVectorFetch).
template <class L>
RASTER_INLINE typename L::I Texels(const uint32_t* texels, typename L::I index, int fetch) {
  return fetch == RASTER_FETCH_LOADS ? L::GatherByLoads(texels, index) : L::Gather(texels, index);
}

// The texels at index. Where every lane's texel lies within N texels after
// lane 0's (a map drawn at about a texel a pixel or larger), one load and a
// shuffle fetch them.
template <class L>
RASTER_INLINE typename L::I FetchTexels(const RasterBlock& rb, typename L::I index, int texel_count) {
  const int first = L::First(index);
  const typename L::I d = L::Sub(index, L::Set(first));
  if (first <= texel_count - L::N && !L::Any(L::And(d, L::Set(-L::N)))) return L::Window(rb.texels + first, d);
  return Texels<L>(rb.texels, index, rb.fetch);
}

// The vector of a span's pixels from xs on (of a span ending at xb): the
// first pixel of its lanes (inside the target: at the right edge the lanes
// start left of xs and the ones before xs are not the span's), the lanes to
// draw, their pixel centres from the set-up origin and their depths (the one
// depth of the primitive where one_depth is given).
template <class L>
struct Step {
  int base;
  typename L::I live, zv;
  typename L::F fx;
  // Drops the lanes that fail the depth test; false when none is left.
  template <uint32_t F>
  RASTER_INLINE bool Start(const RasterBlock& rb, const RasterPrim& p, const RowPlane<L>& z, const uint16_t* zrow,
                           int xs, int xb, const typename L::I* one_depth = nullptr) {
    return At<F>(p, z, zrow, xs + L::N <= rb.clip_w ? xs : rb.clip_w - L::N, xs, xb, one_depth);
  }
  // The same for the lanes from pixel first on.
  template <uint32_t F>
  RASTER_INLINE bool At(const RasterPrim& p, const RowPlane<L>& z, const uint16_t* zrow, int first, int xs, int xb,
                        const typename L::I* one_depth) {
    base = first;
    const typename L::I xi = L::Add(L::Set(base), L::Lanes());
    live = L::AndNot(L::Greater(L::Set(xs), xi), L::Greater(L::Set(xb), xi));
    fx = L::Sub(L::Add(L::Float(xi), L::Set(0.5f)), L::Set(p.x0));
    return Depth<F>(z, zrow, one_depth);
  }
  // The same for lanes that start at pixel first, every one on or after the
  // span's first pixel, with centre their pixel centres (first + lane + 0.5,
  // exact) and end the span's end.
  template <uint32_t F>
  RASTER_INLINE bool Inside(typename L::F x0, const RowPlane<L>& z, const uint16_t* zrow, int first,
                            typename L::F centre, typename L::F end) {
    base = first;
    live = L::Less(centre, end);
    fx = L::Sub(centre, x0);
    return Depth<F>(z, zrow, nullptr);
  }
  template <uint32_t F>
  RASTER_INLINE bool Depth(const RowPlane<L>& z, const uint16_t* zrow, const typename L::I* one_depth) {
    constexpr RasterStaticMode<F> m{};
    zv = L::Set(0);
    if (m.ztest || m.zwrite) zv = one_depth ? *one_depth : ClampTrunc<L>(z.At(fx), 0.0f, 65535.0f);
    if (m.ztest) live = L::And(live, L::Greater(L::Load16(zrow + base), zv));
    return !m.ztest || L::Any(live);
  }
};

// The operations of the colour stages on L's 32-bit lanes (N pixels) and on
// its 16-bit lanes (2N pixels); And, Or and Mul16 serve both.
template <class L>
struct Lanes32 {
  using I = typename L::I;
  static I Set(int v) { return L::Set(v); }
  static I Add(I a, I b) { return L::Add(a, b); }
  static I Sub(I a, I b) { return L::Sub(a, b); }
  template <int K>
  static I Shr(I a) {
    return L::template Shr<K>(a);
  }
  template <int K>
  static I Shl(I a) {
    return L::template Shl<K>(a);
  }
  static I Div255(I x) { return raster_vector::Div255<L>(x); }
};

template <class L>
struct Lanes16 {
  using I = typename L::I;
  static I Set(int v) { return L::Set16(v); }
  static I Add(I a, I b) { return L::Add16(a, b); }
  static I Sub(I a, I b) { return L::Sub16(a, b); }
  template <int K>
  static I Shr(I a) {
    return L::template Shr16<K>(a);
  }
  template <int K>
  static I Shl(I a) {
    return L::template Shl16<K>(a);
  }
  static I Div255(I x) { return Div255x16<L>(x); }
};

// A pixel's colour c on from its texel's red, green and blue (textured
// modes): the tint, the fog (fog8), the blend by alpha with the target's
// pixels cold, and the RGB565 value, on the lanes W works.
template <class L, class W, uint32_t F>
RASTER_INLINE typename L::I Shade(const RasterBlock& rb, typename L::I tr, typename L::I tg, typename L::I tb,
                                  typename L::I cr, typename L::I cg, typename L::I cb, typename L::I alpha,
                                  typename L::I fog8, typename L::I cold) {
  using VI = typename L::I;
  constexpr RasterStaticMode<F> m{};
  if (m.tex) {
    if (m.shade) {
      cr = W::Div255(L::Mul16(tr, cr));
      cg = W::Div255(L::Mul16(tg, cg));
      cb = W::Div255(L::Mul16(tb, cb));
    } else {
      cr = tr, cg = tg, cb = tb;
    }
  }
  if (m.fog) {
    const VI keep = W::Sub(W::Set(255), fog8);
    cr = W::Div255(W::Add(L::Mul16(cr, keep), L::Mul16(W::Set(rb.fog_r), fog8)));
    cg = W::Div255(W::Add(L::Mul16(cg, keep), L::Mul16(W::Set(rb.fog_g), fog8)));
    cb = W::Div255(W::Add(L::Mul16(cb, keep), L::Mul16(W::Set(rb.fog_b), fog8)));
  }
  if (m.blend) {
    const VI rest = W::Sub(W::Set(255), alpha);
    const VI d5r = W::template Shr<11>(cold), d6g = L::And(W::template Shr<5>(cold), W::Set(63)),
             d5b = L::And(cold, W::Set(31));
    const VI dr = L::Or(W::template Shl<3>(d5r), W::template Shr<2>(d5r));
    const VI dg = L::Or(W::template Shl<2>(d6g), W::template Shr<4>(d6g));
    const VI db = L::Or(W::template Shl<3>(d5b), W::template Shr<2>(d5b));
    cr = W::Div255(W::Add(L::Mul16(cr, alpha), L::Mul16(dr, rest)));
    cg = W::Div255(W::Add(L::Mul16(cg, alpha), L::Mul16(dg, rest)));
    cb = W::Div255(W::Add(L::Mul16(cb, alpha), L::Mul16(db, rest)));
  }
  return L::Or(L::Or(W::template Shl<11>(W::template Shr<3>(cr)), W::template Shl<5>(W::template Shr<2>(cg))),
               W::template Shr<3>(cb));
}

// The rest of a pixel from its texel t (alpha settled; unused untextured) and
// its colour c on: the tint, the fog (fog8), the blend with what the target
// row crow holds by weight (opacity times vertex alpha, 0..255), and the store
// of the step's live lanes (and of their depths in zrow).
template <class L, uint32_t F>
RASTER_INLINE void Finish(const RasterBlock& rb, typename L::I t, typename L::I cr, typename L::I cg, typename L::I cb,
                          typename L::I weight, typename L::I fog8, uint16_t* crow, uint16_t* zrow, const Step<L>& at) {
  using VI = typename L::I;
  constexpr RasterStaticMode<F> m{};
  const VI byte = L::Set(255);
  VI c565;
  if (m.tex && !m.shade && !m.fog && !m.blend) {
    // The texel as it stands: the top bits of each byte straight into place.
    c565 = L::Or(L::Or(L::And(L::template Shr<8>(t), L::Set(0xF800)), L::And(L::template Shr<5>(t), L::Set(0x07E0))),
                 L::And(L::template Shr<3>(t), L::Set(0x001F)));
  } else if (m.tex && !m.fog && !m.blend) {
    // Only the tint: red and blue go together, in the two 16-bit halves of
    // a lane (each product stays below 65536), green alone.
    const VI red_blue = Div255x16<L>(L::Mul16(L::And(t, L::Set(0x00FF00FF)), L::Or(L::template Shl<16>(cr), cb)));
    const VI green = Div255x16<L>(L::Mul16(L::And(L::template Shr<8>(t), byte), cg));
    c565 = L::Or(
        L::Or(L::And(L::template Shr<8>(red_blue), L::Set(0xF800)), L::And(L::template Shl<3>(green), L::Set(0x07E0))),
        L::template Shr<3>(L::And(red_blue, L::Set(0xF8))));
  } else {
    const VI ca = m.tex ? L::template Shr<24>(t) : byte;
    const VI cold = m.blend ? L::Load16(crow + at.base) : L::Set(0);
    const VI alpha = m.blend ? Div255<L>(L::Mul16(weight, ca)) : L::Set(0);
    c565 = Shade<L, Lanes32<L>, F>(rb, L::And(L::template Shr<16>(t), byte), L::And(L::template Shr<8>(t), byte),
                                   L::And(t, byte), cr, cg, cb, alpha, fog8, cold);
  }
  // Inside a primitive every lane is drawn more often than not: then nothing
  // of the target's is kept, and need not be read.
  if (L::All(at.live)) {
    if (m.zwrite)
      L::Put16Pair(crow + at.base, c565, zrow + at.base, at.zv);
    else
      L::Put16(crow + at.base, c565);
  } else if (m.zwrite) {
    L::Store16Pair(crow + at.base, c565, zrow + at.base, at.zv, at.live);
  } else {
    L::Store16(crow + at.base, c565, at.live);
  }
}

// Finish for the 2N pixels of two steps side by side (hi's lanes follow lo's)
// of a textured mode, from the bytes of their texels (blue, green, red,
// alpha), in 16-bit lanes: every value stays below 65536, so each lane's
// result is the 32-bit lane's. The colour, weight and fog come in 16-bit
// lanes; live16 holds the pixels to store. Solid: every live texel's alpha is
// 255, so that the blend's alpha is the weight itself (a product with 255
// rounds back to the same value).
template <class L, uint32_t F, bool Solid>
RASTER_INLINE void FinishPair(const RasterBlock& rb, const typename L::I (&texel)[4], typename L::I cr,
                              typename L::I cg, typename L::I cb, typename L::I weight, typename L::I fog8,
                              typename L::I live16, uint16_t* crow, uint16_t* zrow, const Step<L>& lo,
                              const Step<L>& hi) {
  using VI = typename L::I;
  constexpr RasterStaticMode<F> m{};
  static_assert(m.tex);
  const VI cold = L::LoadPixels(crow + lo.base);
  const VI alpha = !m.blend ? L::Set16(0) : Solid ? weight : Div255x16<L>(L::Mul16(weight, texel[3]));
  const VI c565 = Shade<L, Lanes16<L>, F>(rb, texel[2], texel[1], texel[0], cr, cg, cb, alpha, fog8, cold);
  L::StorePixels(crow + lo.base, L::Select(live16, c565, cold));
  if (m.zwrite) {
    L::Store16(zrow + lo.base, lo.zv, lo.live);
    L::Store16(zrow + hi.base, hi.zv, hi.live);
  }
}

// The fog amount (0..255) at W rw.
template <class L>
RASTER_INLINE typename L::I Fog8(const RasterBlock& rb, typename L::F rw) {
  const typename L::F f = L::Mul(L::Sub(rw, L::Set(rb.fog_min)), L::Set(rb.fog_scale));
  return L::Trunc(L::Add(L::Mul(L::Min(L::Max(f, L::Set(0.0f)), L::Set(1.0f)), L::Set(255.0f)), L::Set(0.5f)));
}

// The rows of p, for RGB565 output. In each row's span of pixels [xa, xb)
// the lanes cover [base, base + N) inside [0, clip_w); a lane outside the
// span, or one whose pixel fails a test, stores back the value it found.
// What holds for the whole primitive is worked out before the rows: the
// stores may alias anything, so that values read in the loop from the block
// or the primitive would be read again at every step.
template <class L, uint32_t F>
void Spans(const RasterBlock& rb, const RasterPrim& p) {
  using VF = typename L::F;
  using VI = typename L::I;
  constexpr RasterStaticMode<F> m{};
  constexpr int N = L::N;
  // Where 1/w is the same all over (a flat picture facing the camera), a
  // vector's texels often lie side by side in one texture row: one load
  // then fetches them.
  const bool flat_w = p.iw.dx == 0 && p.iw.dy == 0;
  const VI mask_u = L::Set(rb.mask_u), mask_v = L::Set(rb.mask_v);
  const bool clamp_u = rb.mask_u == ~0, clamp_v = rb.mask_v == ~0;
  const int tex_shift = rb.tex_shift, last_u = rb.tex_w - 1, last_v = rb.tex_h - 1, tex_w = rb.tex_w;
  const uint32_t* const texels = rb.texels;
  const int fetch = rb.fetch;
  const int clip_w = rb.clip_w;
  const VF x0 = L::Set(p.x0), stride = L::Set(static_cast<float>(N));
  const VF dz = L::Set(p.z.dx), diw = L::Set(p.iw.dx), duw = L::Set(p.uw.dx), dvw = L::Set(p.vw.dx);
  const VF da = L::Set(p.a.dx), dr = L::Set(p.r.dx), dg = L::Set(p.g.dx), db = L::Set(p.b.dx);
  // Where every drawn pixel's 1/W and texel coordinates lie within their
  // clamps (RasterPrim::bounded), the rows leave the clamps out.
  const auto rows = [&]<bool kBounded>() {
    RasterRowWalk walk;
    RasterRowWalkStart(&walk, p);
    for (int y = p.py0; y < p.py1; ++y) {
      int xa, xb;
      if (!RasterRowWalkNext(&walk, p, &xa, &xb)) continue;
      const float fy = (static_cast<float>(y) + 0.5f) - p.y0;
      const auto row = [fy](const RasterPlane& plane) { return L::Set(plane.v + plane.dy * fy); };
      const RowPlane<L> z(row(p.z), dz), iw(row(p.iw), diw), uw(row(p.uw), duw), vw(row(p.vw), dvw), a(row(p.a), da),
          r(row(p.r), dr), g(row(p.g), dg), b(row(p.b), db);
      uint16_t* const crow = reinterpret_cast<uint16_t*>(rb.colour_base + static_cast<ptrdiff_t>(y) * rb.colour_row);
      uint16_t* const zrow = (m.ztest || m.zwrite) ? rb.depth_base + static_cast<ptrdiff_t>(y) * rb.depth_row : nullptr;
      // Flat colour is one value for the whole primitive.
      VI flat_r = L::Set(255), flat_g = flat_r, flat_b = flat_r, flat_a = flat_r;
      if (m.shade == 1) {
        flat_r = L::Set(static_cast<int>(RasterClampf(p.r.v + p.r.dy * fy, 0.0f, 255.0f)));
        flat_g = L::Set(static_cast<int>(RasterClampf(p.g.v + p.g.dy * fy, 0.0f, 255.0f)));
        flat_b = L::Set(static_cast<int>(RasterClampf(p.b.v + p.b.dy * fy, 0.0f, 255.0f)));
        flat_a = L::Set(static_cast<int>(RasterClampf(p.a.v + p.a.dy * fy, 0.0f, 255.0f)));
      }
      // Pixel centres move on by N a step, exactly: the lanes of a step inside
      // the target need only the test against the span's end.
      const VF end = L::Set(static_cast<float>(xb));
      VF centre = L::Add(L::Float(L::Add(L::Set(xa), L::Lanes())), L::Set(0.5f));
      for (int xs = xa; xs < xb; xs += N, centre = L::Add(centre, stride)) {
        Step<L> at;
        if (xs + N <= clip_w ? !at.template Inside<F>(x0, z, zrow, xs, centre, end)
                             : !at.template Start<F>(rb, p, z, zrow, xs, xb))
          continue;
        VF rw = L::Set(0.0f);
        if (m.tex || m.fog) {
          const VF w = iw.At(at.fx);
          rw = L::Div(L::Set(1.0f), kBounded ? w : L::Min(L::Max(w, L::Set(kRasterMinInvW)), L::Set(kRasterMaxInvW)));
        }
        VI cr = L::Set(255), cg = cr, cb = cr, va = cr;
        if (m.shade == 2) {
          cr = ClampTrunc<L>(r.At(at.fx), 0.0f, 255.0f);
          cg = ClampTrunc<L>(g.At(at.fx), 0.0f, 255.0f);
          cb = ClampTrunc<L>(b.At(at.fx), 0.0f, 255.0f);
          if (m.blend) va = ClampTrunc<L>(a.At(at.fx), 0.0f, 255.0f);
        } else if (m.shade == 1) {
          cr = flat_r, cg = flat_g, cb = flat_b;
          if (m.blend) va = flat_a;
        }
        VI t = L::Set(0);
        if (m.tex) {
          const VF lim_lo = L::Set(-kRasterTexLimit), lim_hi = L::Set(kRasterTexLimit);
          // Bounded, a lane not drawn may hold any coordinate, even not a
          // number: converted, it is wrapped or clamped into the map as any
          // other, so that every lane still addresses a texel.
          const auto limit = [&](VF c) { return kBounded ? c : L::Min(L::Max(c, lim_lo), lim_hi); };
          const VI tu = Floor<L>(limit(L::Mul(uw.At(at.fx), rw)));
          const VI tv = Floor<L>(limit(L::Mul(vw.At(at.fx), rw)));
          VI iu, iv;
          if (m.gaddr) {
            // Inside the map every mode addresses the texel itself (a head-up
            // picture's quad never leaves it); only a vector with a lane outside
            // takes the general rule lane by lane. Every lane, live or not, must
            // address a texel: the gather reads them all.
            iu = tu, iv = tv;
            const VI outside = L::Or(L::Or(L::Greater(L::Set(0), tu), L::Greater(tu, L::Set(rb.tex_w - 1))),
                                     L::Or(L::Greater(L::Set(0), tv), L::Greater(tv, L::Set(rb.tex_h - 1))));
            if (L::Any(outside)) {
              alignas(32) int32_t us[N], vs[N];
              L::Store(us, tu);
              L::Store(vs, tv);
              for (int i = 0; i < N; ++i) {
                us[i] = RasterAddressGeneral(us[i], rb.tex_w, rb.address_u);
                vs[i] = RasterAddressGeneral(vs[i], rb.tex_h, rb.address_v);
              }
              iu = L::Load(us), iv = L::Load(vs);
            }
          } else {
            // A wrapped axis is masked to its power-of-two size, where the clamp
            // would change nothing: only a clamped axis (mask ~0) is clamped.
            iu = L::And(tu, mask_u), iv = L::And(tv, mask_v);
            if (clamp_u) iu = L::Clamp(iu, last_u);
            if (clamp_v) iv = L::Clamp(iv, last_v);
          }
          const VI index = tex_shift >= 0 ? L::Add(L::ShlBy(iv, tex_shift), iu) : L::Index(iv, iu, tex_w);
          t = flat_w && Consecutive<L>(index) ? L::LoadTexels(texels + L::First(index))
                                              : Texels<L>(texels, index, fetch);
          if (m.key) {
            at.live = L::And(at.live, L::Greater(L::template Shr<24>(t), L::Set(0)));
            if (!L::Any(at.live)) continue;
          } else if (m.blend) {
            t = L::Or(t, L::Set(static_cast<int>(0xFF000000u)));  // only the blend reads the alpha
          }
        }
        const VI fog8 = m.fog ? Fog8<L>(rb, rw) : L::Set(0);
        const VI weight = m.blend ? Div255<L>(L::Mul16(L::Set(rb.opacity8), va)) : L::Set(0);
        Finish<L, F>(rb, t, cr, cg, cb, weight, fog8, crow, zrow, at);
      }
    }
  };
  if (m.tex && p.bounded)
    rows.template operator()<true>();
  else
    rows.template operator()<false>();
}

// What stays the same over a flat picture facing the camera (1/w the same all
// over): W, the fog, and where they have no slope, the colour and the depth.
// Each is the general span's own expression, which gives this value at every
// pixel: a plane with no slope adds a zero to its value there. The fog, the
// colour and the weight are in 16-bit lanes. Where u has no slope down the
// screen, columns holds each screen column's map column, from screen column
// column0 on.
template <class L>
struct FlatPicture {
  typename L::F rw;
  typename L::I fog8, cr, cg, cb, weight, zv;
  bool one_colour, one_depth;
  const int32_t* columns;
  int column0;
};

// The map column (wrapped or clamped) at pixel centres fx from the origin.
template <class L>
RASTER_INLINE typename L::I MapColumn(const RasterBlock& rb, const RowPlane<L>& uw, typename L::F fx,
                                      typename L::F rw) {
  const typename L::I tu =
      Floor<L>(L::Min(L::Max(L::Mul(uw.At(fx), rw), L::Set(-kRasterTexLimit)), L::Set(kRasterTexLimit)));
  const typename L::I iu = L::And(tu, L::Set(rb.mask_u));
  return rb.mask_u == ~0 ? L::Clamp(iu, rb.tex_w - 1) : iu;
}

// Pixels [xa, xb) of row y of p, a flat picture, for textured RGB565 output
// with a wrapped or clamped map, 2N pixels a step (the target is at least
// that wide). Draws what Span draws. Plain: a picture of one colour and one
// depth with a column table whose rows read one map row each (sprites and
// smoke), for which the compiler drops the other cases. Solid: every texel
// the key lets through is opaque.
template <class L, uint32_t F, bool Plain, bool Solid = false>
void FlatSpan(const RasterBlock& rb, const RasterPrim& p, const FlatPicture<L>& k, int y, int xa, int xb) {
  using VF = typename L::F;
  using VI = typename L::I;
  constexpr RasterStaticMode<F> m{};
  constexpr int N = L::N;
  const float fy = (static_cast<float>(y) + 0.5f) - p.y0;
  const RowPlane<L> z(p.z, fy), uw(p.uw, fy), vw(p.vw, fy), a(p.a, fy), r(p.r, fy), g(p.g, fy), b(p.b, fy);
  uint16_t* const crow = reinterpret_cast<uint16_t*>(rb.colour_base + static_cast<ptrdiff_t>(y) * rb.colour_row);
  uint16_t* const zrow = (m.ztest || m.zwrite) ? rb.depth_base + static_cast<ptrdiff_t>(y) * rb.depth_row : nullptr;
  const VF lim_lo = L::Set(-kRasterTexLimit), lim_hi = L::Set(kRasterTexLimit);
  const auto v_of = [&](VF fx) {
    const VI tv = Floor<L>(L::Min(L::Max(L::Mul(vw.At(fx), k.rw), lim_lo), lim_hi));
    const VI iv = L::And(tv, L::Set(rb.mask_v));
    return rb.mask_v == ~0 ? L::Clamp(iv, rb.tex_h - 1) : iv;
  };
  // With no slope of v across the screen row, the whole row reads one row
  // of the map.
  const bool one_map_row = Plain || p.vw.dx == 0;
  const VI map_row = one_map_row ? L::Set(L::First(v_of(L::Set(0.0f))) * rb.tex_w) : L::Set(0);
  const int texel_count = rb.tex_w * rb.tex_h;
  const auto texels = [&](const Step<L>& at) {
    const VI iu = Plain || k.columns ? L::Load(k.columns + (at.base - k.column0)) : MapColumn<L>(rb, uw, at.fx, k.rw);
    const VI index = one_map_row ? L::Add(map_row, iu) : L::Index(v_of(at.fx), iu, rb.tex_w);
    return FetchTexels<L>(rb, index, texel_count);
  };
  const VI* const one_depth = Plain || k.one_depth ? &k.zv : nullptr;
  for (int xs = xa; xs < xb; xs += 2 * N) {
    const int base = xs + 2 * N <= rb.clip_w ? xs : rb.clip_w - 2 * N;
    Step<L> lo, hi;
    const bool any_lo = lo.template At<F>(p, z, zrow, base, xs, xb, one_depth);
    if (!hi.template At<F>(p, z, zrow, base + N, xs, xb, one_depth) && !any_lo) continue;
    const VI t0 = texels(lo), t1 = texels(hi);
    VI texel[4];
    L::Split(t0, t1, texel);
    VI live16 = L::Narrow(lo.live, hi.live);
    if (m.key) {
      live16 = L::And(live16, L::Greater16(texel[3], L::Set16(0)));
      if (!L::Any(live16)) continue;
      if (m.zwrite) {
        lo.live = L::And(lo.live, L::Greater(L::template Shr<24>(t0), L::Set(0)));
        hi.live = L::And(hi.live, L::Greater(L::template Shr<24>(t1), L::Set(0)));
      }
    } else {
      texel[3] = L::Set16(255);
    }
    VI cr = k.cr, cg = k.cg, cb = k.cb, weight = k.weight;
    if (!Plain && !k.one_colour) {
      const auto lanes = [&](const RowPlane<L>& plane) {
        return L::Narrow(ClampTrunc<L>(plane.At(lo.fx), 0.0f, 255.0f), ClampTrunc<L>(plane.At(hi.fx), 0.0f, 255.0f));
      };
      cr = lanes(r), cg = lanes(g), cb = lanes(b);
      if (m.blend) weight = Div255x16<L>(L::Mul16(L::Set16(rb.opacity8), lanes(a)));
    }
    FinishPair<L, F, Solid || !m.key>(rb, texel, cr, cg, cb, weight, k.fog8, live16, crow, zrow, lo, hi);
  }
}

// Flat pictures take their own span: textured, RGB565 output, a wrapped or
// clamped map.
constexpr bool FlatPictureMode(uint32_t f) { return (f & RASTER_F_TEX) && !(f & (RASTER_F_DST8 | RASTER_F_GADDR)); }

constexpr bool NoSlope(const RasterPlane& p) { return p.dx == 0 && p.dy == 0; }

template <class L, uint32_t F>
void FillFlatPicture(const RasterBlock& rb, const RasterPrim& p) {
  constexpr RasterStaticMode<F> m{};
  FlatPicture<L> k;
  const typename L::F at = L::Set(0.0f);
  const auto value = [&](const RasterPlane& plane) { return RowPlane<L>(plane, 0.0f).At(at); };
  const auto wide = [](typename L::I v) { return L::Narrow(v, v); };
  k.rw = L::Div(L::Set(1.0f), L::Min(L::Max(value(p.iw), L::Set(kRasterMinInvW)), L::Set(kRasterMaxInvW)));
  k.fog8 = m.fog ? wide(Fog8<L>(rb, k.rw)) : L::Set16(0);
  k.one_colour = m.shade != 2 || (NoSlope(p.r) && NoSlope(p.g) && NoSlope(p.b) && (!m.blend || NoSlope(p.a)));
  k.cr = k.cg = k.cb = L::Set16(255);
  typename L::I va = L::Set16(255);
  if (m.shade && k.one_colour) {
    k.cr = wide(ClampTrunc<L>(value(p.r), 0.0f, 255.0f));
    k.cg = wide(ClampTrunc<L>(value(p.g), 0.0f, 255.0f));
    k.cb = wide(ClampTrunc<L>(value(p.b), 0.0f, 255.0f));
    va = wide(ClampTrunc<L>(value(p.a), 0.0f, 255.0f));
  }
  k.weight = m.blend ? Div255x16<L>(L::Mul16(L::Set16(rb.opacity8), va)) : L::Set16(0);
  k.one_depth = NoSlope(p.z);
  k.zv = ClampTrunc<L>(value(p.z), 0.0f, 65535.0f);
  // Where u has no slope down the screen, each screen column's map column is
  // worked out once. A row's steps start at most 2N - 1 pixels left of the
  // box (at the target's right edge) and end at most 2N - 1 pixels right of it.
  constexpr int N = L::N, kMaxColumns = 256;
  alignas(32) int32_t columns[kMaxColumns + 5 * N];
  k.columns = nullptr;
  k.column0 = p.px0 - 2 * N;
  if (p.uw.dy == 0 && p.px1 - p.px0 <= kMaxColumns) {
    const RowPlane<L> uw(p.uw, 0.0f);
    for (int i = 0; i < p.px1 - p.px0 + 4 * N; i += N) {
      const typename L::F fx =
          L::Sub(L::Add(L::Float(L::Add(L::Set(k.column0 + i), L::Lanes())), L::Set(0.5f)), L::Set(p.x0));
      L::Store(columns + i, MapColumn<L>(rb, uw, fx, k.rw));
    }
    k.columns = columns;
  }
  const bool plain = k.one_colour && k.one_depth && k.columns && p.vw.dx == 0;
  RasterRowWalk walk;
  RasterRowWalkStart(&walk, p);
  for (int y = p.py0; y < p.py1; ++y) {
    int xa, xb;
    if (!RasterRowWalkNext(&walk, p, &xa, &xb)) continue;
    if (m.key && m.blend && plain && rb.alpha_0_or_255)
      FlatSpan<L, F, true, m.key && m.blend>(rb, p, k, y, xa, xb);
    else if (plain)
      FlatSpan<L, F, true>(rb, p, k, y, xa, xb);
    else
      FlatSpan<L, F, false>(rb, p, k, y, xa, xb);
  }
}

template <class L, uint32_t F>
void FillTriangle(const RasterBlock& rb, const void* prim) {
  const RasterPrim& p = *static_cast<const RasterPrim*>(prim);
  if constexpr (FlatPictureMode(F)) {
    if (NoSlope(p.iw) && rb.clip_w >= 2 * L::N) return FillFlatPicture<L, F>(rb, p);
  }
  Spans<L, F>(rb, p);
}

// The modes drawn here: RGB565 output, with any texel addressing.
constexpr bool Covered(uint32_t f) { return !(f & RASTER_F_DST8); }

template <class L, uint32_t F>
constexpr RasterFillFn FillFor() {
  if constexpr (Covered(F))
    return &FillTriangle<L, F>;
  else
    return nullptr;
}

// The fills are compiled in four files per instruction set, split by the
// depth-test and depth-write bits: the whole table in one file took minutes to
// compile and well over a gigabyte of memory, with debug information far
// longer. PartOf gives a feature set's part, InPart its index there.
constexpr int kParts = 4;
constexpr uint32_t kPartSize = RASTER_F_COUNT / kParts;
constexpr uint32_t PartOf(uint32_t f) { return (f >> 1) & 3; }
constexpr uint32_t InPart(uint32_t f) { return (f & 1) | (f >> 3 << 1); }
constexpr uint32_t FeaturesOf(uint32_t part, uint32_t i) { return (i & 1) | part << 1 | (i >> 1) << 3; }
static_assert(PartOf(FeaturesOf(3, kPartSize - 1)) == 3 && InPart(FeaturesOf(2, kPartSize - 1)) == kPartSize - 1);

// Fill routines of one part by their index there; NULL where the scalar
// routine draws. A plain array, so that no shared library code is compiled
// into the vector files.
template <class L>
struct Table {
  RasterFillFn fill[kPartSize];
};

template <class L, uint32_t Part, uint32_t... I>
constexpr Table<L> MakeTable(std::integer_sequence<uint32_t, I...>) {
  return {{FillFor<L, RasterFeaturesCanonical(FeaturesOf(Part, I))>()...}};
}

template <class L, uint32_t Part>
constexpr Table<L> kTable = MakeTable<L, Part>(std::make_integer_sequence<uint32_t, kPartSize>{});

}  // namespace raster_vector
