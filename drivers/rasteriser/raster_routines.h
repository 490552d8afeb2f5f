// The fast pixel routines: one triangle fill and one pixel plot per feature
// combination. The combinations are instantiated in four files, split by the
// two lowest feature bits, so that they compile side by side.
#pragma once

#include <array>
#include <utility>

#include "drivers/rasteriser/raster_local.h"

namespace raster_routines {

// The pixels [xa, xb) of row y whose centres pass all three edge tests: solved
// per edge from the same integer edge functions the reference path evaluates.
inline bool RowExtent(const RasterPrim& p, int y, int* xa, int* xb) {
  int64_t lo = p.px0, hi = p.px1;
  const int64_t cy = 16 * static_cast<int64_t>(y) + 8;
  for (int e = 0; e < 3; ++e) {
    const int64_t a = p.e_a[e];
    const int64_t k = p.e_b[e] * cy + p.e_c[e];  // need a*X + k >= 0, X = 16x + 8
    if (a > 0) {
      const int64_t x = RasterCeilDiv(RasterCeilDiv(-k, a) - 8, 16);
      if (x > lo) lo = x;
    } else if (a < 0) {
      const int64_t x = RasterFloorDiv(RasterFloorDiv(k, -a) - 8, 16) + 1;
      if (x < hi) hi = x;
    } else if (k < 0) {
      return false;
    }
  }
  if (lo >= hi) return false;
  *xa = static_cast<int>(lo);
  *xb = static_cast<int>(hi);
  return true;
}

template <uint32_t F>
void FillTriangle(const RasterBlock& rb, const void* prim) {
  const RasterPrim& p = *static_cast<const RasterPrim*>(prim);
  constexpr RasterStaticMode<F> mode{};
  for (int y = p.py0; y < p.py1; ++y) {
    int xa, xb;
    if (RowExtent(p, y, &xa, &xb)) RasterSpan(mode, rb, p, y, xa, xb);
  }
}

template <uint32_t F>
void Plot(const RasterBlock& rb, const void* prim, int x, int y) {
  constexpr RasterStaticMode<F> mode{};
  RasterSpan(mode, rb, *static_cast<const RasterPrim*>(prim), y, x, x + 1);
}

// The routines for every feature set whose two lowest bits are Low, indexed by
// the feature bits shifted down by two.
template <uint32_t Low, uint32_t... I>
constexpr std::array<RasterRoutines, sizeof...(I)> MakeTable(std::integer_sequence<uint32_t, I...>) {
  return {{RasterRoutines{&FillTriangle<RasterFeaturesCanonical(I << 2 | Low)>,
                          &Plot<RasterFeaturesCanonical(I << 2 | Low)>}...}};
}

template <uint32_t Low>
constexpr auto kTable = MakeTable<Low>(std::make_integer_sequence<uint32_t, RASTER_F_COUNT / 4>{});

}  // namespace raster_routines

// One quarter of the table each (raster_routines_N.cpp).
const RasterRoutines* RasterRoutinesTable0();
const RasterRoutines* RasterRoutinesTable1();
const RasterRoutines* RasterRoutinesTable2();
const RasterRoutines* RasterRoutinesTable3();
