// Pixel routines for 8-bit output, no depth test.
#include "drivers/rasteriser/raster_routines.h"

const RasterRoutines* RasterRoutinesTable1() { return raster_routines::kTable<1>.data(); }
