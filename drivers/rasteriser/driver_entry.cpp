// Entry of the rasteriser's driver image, looked up by the engine's loader.
#include "drivers/rasteriser/raster_library.h"

extern "C" __attribute__((visibility("default"))) qv_device* QvDrv1Begin(const char* arguments) {
  return RasterLibraryBegin(arguments);
}
