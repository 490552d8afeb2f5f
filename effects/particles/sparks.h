// Sparks and shrapnel: made at impacts, moved and drawn each frame, recorded
// into the action replay (kinds 10 and 11) and restored from it.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct qv_pixelmap;
struct tCar_spec;

// Once per race frame before rendering: the flames, the splashes, then the
// shrapnel's step.
void UpdateEffects(uint32_t elapsed_ms);
// The main view, after the scene: moves and draws the sparks (they move while
// drawn, once a frame).
void DrawSparks(qv_actor* camera, qv_pixelmap* colour, const qv_matrix34* camera_matrix, uint32_t elapsed_ms);

// A car's contact with the track or an object, in world space (the impulse
// in the world's units); spark_factor is the touched surface's. *velocity
// gets the surface's push.
void CreateCollisionSparks(const qv_vector3* point, qv_vector3* velocity, const qv_vector3* impulse, float spark_factor,
                           tCar_spec* car);
// Two cars in contact. From an impulse of length 10 on: shrapnel, and sparks
// in the frame of the local player's car (car1 when it is the player's, else
// car2); velocity, point and impulse are then overwritten with the
// velocity's part along the impulse and the point and impulse in that car's
// frame.
void CreateCarCrashSparks(qv_vector3* point, qv_vector3* velocity, qv_vector3* impulse, tCar_spec* car1,
                          tCar_spec* car2);
// Up to 20 tumbling pieces from an impulse of 10 on; their materials from
// the list when given, else the default one or the cars' own.
void CreateShrapnelShower(const qv_vector3* point, const qv_vector3* velocity, const qv_vector3* unit_normal,
                          float impulse_size, tCar_spec* car1, tCar_spec* car2, int material_count,
                          qv_material* const* materials);
// The same for smashed scenery (no cars).
void CreateSmashShrapnel(const qv_vector3* point, const qv_vector3* velocity, const qv_vector3* unit_normal,
                         float impulse_size, int material_count, qv_material* const* materials);

// A drop of spray thrown off a car in water: a water spark at point (the
// car's frame) flying at velocity (the car's frame, units a second).
void AddWaterSpark(tCar_spec* car, const qv_vector3& point, const qv_vector3& velocity);

// Race start and the replay's resets.
void ClearSparks();
void ClearShrapnel();
// Restoring from the replay: key = slot + kind x 256; the world position is
// taken into the car's frame when the slot is still attached to one.
void SetSpark(uint32_t key, const qv_vector3& world_position, const qv_vector3& streak);
// key = slot, with 0x8000 when age and material come too.
void SetShrapnelPiece(uint32_t key, const qv_vector3& position, uint16_t age, qv_material* material);
// Every spark attached to the car ends.
void ForgetCarSparks(const tCar_spec* car);

// The track's shrapnel assets: FRAG4 and FRAG5 at half size, the default
// material M14 (also the moving actors' own) and the 30 pieces; and their release.
void LoadShrapnelAssets();
void DisposeShrapnelAssets();
