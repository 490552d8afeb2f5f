// The fast pixel routines: one triangle fill and one pixel plot per feature
// combination. The combinations are instantiated in four files, split by the
// two lowest feature bits, so that they compile side by side.
#pragma once

#include <array>
#include <utility>

#include "drivers/rasteriser/raster_local.h"

namespace raster_routines {

template <uint32_t F>
void FillTriangle(const RasterBlock& rb, const void* prim) {
  const RasterPrim& p = *static_cast<const RasterPrim*>(prim);
  constexpr RasterStaticMode<F> mode{};
  RasterRowWalk walk;
  RasterRowWalkStart(&walk, p);
  for (int y = p.py0; y < p.py1; ++y) {
    int xa, xb;
    if (RasterRowWalkNext(&walk, p, &xa, &xb)) RasterSpan(mode, rb, p, y, xa, xb);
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
