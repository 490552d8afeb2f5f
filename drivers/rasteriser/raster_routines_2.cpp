// Pixel routines for RGB565 output with depth test.
#include "drivers/rasteriser/raster_routines.h"

const RasterRoutines* RasterRoutinesTable2() { return raster_routines::kTable<2>.data(); }
