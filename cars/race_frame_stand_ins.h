// What the race loop, the camera and the frame render call of the cars while
// their modules are not built: the physical non-car objects. Each does what
// the race relies on of it, which so far is nothing. Their owners replace them.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct tCar_spec;
struct tNon_car_spec;

// A non-car object made physical so the camera can follow it (none yet).
tNon_car_spec* MakeNonCarPhysical(qv_actor* actor);
