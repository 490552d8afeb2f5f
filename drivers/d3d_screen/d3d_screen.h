// The screen device "D3D": one output facility that makes a 16-bit full-screen
// pixelmap presented through an OS window, with a 256-entry colour lookup
// table for 8-bit pictures copied onto it.
#pragma once

#include "engine/core/qv_device.h"
#include "engine/pixelmap/qv_pixelmap.h"

// Begins the driver (the argument string is not used): the device object, or
// NULL while it is already begun or out of memory. The device's free
// operation closes the screen.
qv_device* D3dScreenDriverBegin(const char* arguments);
