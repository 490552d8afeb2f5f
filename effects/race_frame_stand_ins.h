// What the race loop and the frame render call of the world effects while
// their modules are not built: the flames. Each does nothing yet. Their owners replace them.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_pixelmap;
struct tCar_spec;

// The end of a network race: a car's pulse effect stops.
void StopCarPulse(tCar_spec* car);
// A car leaving the race: out of the flames and sparks, and no longer the
// viewed car (the view goes back to the player's).
void ForgetCarEffects(tCar_spec* car);
