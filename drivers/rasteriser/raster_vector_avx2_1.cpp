// Eight-pixel fills for processors with AVX2, part 1 of the table; compiled
// with -mavx2, run only after the processor has been asked.
#include "drivers/rasteriser/raster_lanes_avx2.h"
#include "drivers/rasteriser/raster_vector.h"

template <>
const RasterFillFn* RasterVectorTableAvx2<1>() {
#ifdef __AVX2__
  return raster_vector::kTable<Avx2, 1>.fill;
#else
  return nullptr;
#endif
}
