// Four-pixel fills on the x86-64 baseline (SSE2), part 1 of the table.
#include "drivers/rasteriser/raster_lanes_sse2.h"
#include "drivers/rasteriser/raster_vector.h"

template <>
const RasterFillFn* RasterVectorTableSse2<1>() {
#ifdef __SSE2__
  return raster_vector::kTable<Sse2, 1>.fill;
#else
  return nullptr;
#endif
}
