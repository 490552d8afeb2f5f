// What the race loop and the frame render call of the world effects while
// their modules are not built: smoke, the placement
// editor. Each does nothing yet. Their owners replace them.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_pixelmap;
struct tCar_spec;

// The frame render's layers.
void RenderSmokeAndDust(qv_actor* camera, qv_pixelmap* pixelmap, const qv_matrix34* camera_matrix, uint32_t period);
// The end of a network race: a car's pulse effect stops.
void StopCarPulse(tCar_spec* car);
// A car leaving the race: out of the flames and sparks, and no longer the
// viewed car (the view goes back to the player's).
void ForgetCarEffects(tCar_spec* car);
