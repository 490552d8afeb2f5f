// Eight-pixel fills for processors with AVX2, part 3 of the table; compiled
// with -mavx2, run only after the processor has been asked.
#include "drivers/rasteriser/raster_lanes_avx2.h"
#include "drivers/rasteriser/raster_vector.h"

template <>
const RasterFillFn* RasterVectorTableAvx2<3>() {
#ifdef __AVX2__
  return raster_vector::kTable<Avx2, 3>.fill;
#else
  return nullptr;
#endif
}
