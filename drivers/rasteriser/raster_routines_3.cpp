// Pixel routines for 8-bit output with depth test.
#include "drivers/rasteriser/raster_routines.h"

const RasterRoutines* RasterRoutinesTable3() { return raster_routines::kTable<3>.data(); }
