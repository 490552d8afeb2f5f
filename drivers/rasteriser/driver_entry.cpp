// Entry of the rasteriser's driver image, looked up by the engine's loader.
// The library's device and objects are not made here yet: the entry answers no
// device, which the loader reports as a driver that could not begin.
#include "engine/qv_device.h"

extern "C" __attribute__((visibility("default"))) qv_device* QvDrv1Begin(const char* arguments) {
  (void)arguments;
  return nullptr;
}
