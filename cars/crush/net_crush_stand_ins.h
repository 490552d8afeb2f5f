// Stand-ins for the crush blocks of a car's network state, whose module (the
// network crush items) is not built yet; it replaces them.
#pragma once

#include <cstdint>
#include <span>

#include "services/binary_io.h"

struct tCar_spec;

// The crush-sample block's size for this car (0: no block is sent) and its
// packing; the size of a received block at the start of rest (-1 when it
// does not fit rest) and its application (false when it does not fit the
// car); the split plane's 8 bytes; the twist and split plane of the car's
// last stored state applied. Nothing is crushed over the network yet: no
// block is sent or applied.
int CalcCrushStateNetSize(const tCar_spec* car);
void PackCrushState(tByte_writer* w, const tCar_spec* car);
int GetCrushStateBlockSize(std::span<const uint8_t> rest);
bool UnpackCrushState(tCar_spec* car, std::span<const uint8_t> block);
void PackSplitPlane(tByte_writer* w, const float plane[4]);
void ApplyNetCarTwist(tCar_spec* car);
void ApplyNetSplitPlane(tCar_spec* car);
