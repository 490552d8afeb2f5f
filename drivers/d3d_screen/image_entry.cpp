// The driver image's entry: the engine begins the screen device through it.
#include "drivers/d3d_screen/d3d_screen.h"

extern "C" __attribute__((visibility("default"))) qv_device* QvDrv1Begin(const char* arguments) {
  return D3dScreenDriverBegin(arguments);
}
