// What the race loop and the frame render call of the world effects while
// their modules are not built: smashes, debris, skid marks, flash sprites,
// shadows, the sky model, sparks and smoke, the special camera effect and
// the placement editor. Each does nothing yet. Their owners replace them.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_pixelmap;
struct tCar_spec;
struct tCollision_object;
struct tSmashable_info;

// Per frame, in the race loop's order.
void ProcessSmashActivations();
void UpdateEffects(uint32_t period);
void ProcessDebrisAndRepairs();
void UpdateFlashSprites();
// The frame render's layers.
void DrawSparks(qv_actor* camera, qv_pixelmap* pixelmap, const qv_matrix34* camera_matrix, uint32_t period);
void RenderSmokeAndDust(qv_actor* camera, qv_pixelmap* pixelmap, const qv_matrix34* camera_matrix, uint32_t period);
// A car part's smashable hit by a crush with energy (the car, its body and
// position, the part's actor): nothing is smashed yet.
void QueueCrushSmash(tCar_spec* car, tCollision_object* body, const qv_vector3* car_position, qv_actor* actor,
                     tSmashable_info* smashable, float energy);
// The end of a network race: a car's pulse effect stops.
void StopCarPulse(tCar_spec* car);
// A car leaving the race: out of the flames and sparks, and no longer the
// viewed car (the view goes back to the player's).
void ForgetCarEffects(tCar_spec* car);
