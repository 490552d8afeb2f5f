// The rasteriser as a primitive library driver: the device holding the
// library "Default-Primitives-Float", its primitive states and stored buffers.
#pragma once

#include <cstdint>

#include "engine/core/qv_device.h"

// Part bits the library's states hold: PRIMITIVE (the appearance a material
// prepares) and OUTPUT (colour and depth buffers), kept apart so that a
// material restore never puts back the buffers current when it was prepared.
constexpr uint32_t kRasterPartPrimitive = 0x80000000u;
constexpr uint32_t kRasterPartOutput = 0x40000000u;

// Driver begin: makes the device "RASTER" with its library. Programs and tests
// register it with QvDevAddStatic; the driver image's entry calls it too.
qv_device* RasterLibraryBegin(const char* arguments);
