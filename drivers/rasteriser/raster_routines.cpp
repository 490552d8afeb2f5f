// The fast pixel routines: one triangle fill and one pixel plot per feature
// combination, instantiated here and picked by RasterBegin from a table.
#include <array>
#include <utility>

#include "drivers/rasteriser/raster_internal.h"

namespace {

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

template <uint32_t... I>
constexpr std::array<RasterRoutines, sizeof...(I)> MakeTable(std::integer_sequence<uint32_t, I...>) {
  return {{RasterRoutines{&FillTriangle<RasterFeaturesCanonical(I)>, &Plot<RasterFeaturesCanonical(I)>}...}};
}

constexpr auto kTable = MakeTable(std::make_integer_sequence<uint32_t, RASTER_F_COUNT>{});

}  // namespace

const RasterRoutines& RasterRoutinesFor(uint32_t features) { return kTable[features & (RASTER_F_COUNT - 1)]; }
