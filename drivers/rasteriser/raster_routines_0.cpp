// Pixel routines for RGB565 output, no depth test.
#include "drivers/rasteriser/raster_routines.h"

const RasterRoutines* RasterRoutinesTable0() { return raster_routines::kTable<0>.data(); }
