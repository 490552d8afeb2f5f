// Stand-ins for the effects a car's set-up calls whose own modules are not
// built yet; each goes when its module lands.
#pragma once

#include "engine/math/qv_math.h"

struct qv_actor;
struct tCar_spec;
struct tCollision_object;
struct tCrush_data;
struct tExplosion_list;
struct tNon_car_spec;
struct tStorage_space;

// What damage, wasting and recovery call of the flames, explosions, smoke and
// animations before they are built: nothing burns, explodes or smokes yet.
// Starts the list's flashes on actor, scaled by size and moved by offset (either may be NULL).
void StartExplosion(const tExplosion_list* list, qv_actor* actor, const qv_bounds3* size, const qv_vector3* offset);
// Sets the car burning at a damage unit's fire point: a stage (0 fiercest..2)
// of a failing unit, or a wasted car for ms.
void BurnDamagedCar(tCar_spec* car, int unit, int stage);
void BurnWastedCar(tCar_spec* car, int unit, int ms);
// Cuts the car's remaining flame time to at most 2000 ms.
void DouseCarFlames(tCar_spec* car);

// The smashables of a car's parts (smashables): none has levels or flames
// yet, so there is nothing to smash, lower, reset, put out or clean.
void SmashAllCarParts(tCar_spec* car);
void ResetCarSmashLevels(tCar_spec* car);
void RepairPartSmashLevels(tCar_spec* car, tCrush_data* part);
void ResetPartSmashLevels(tCar_spec* car, tCrush_data* part);
void StopCarFlames(tCar_spec* car);
void ClearCarScorching(tCar_spec* car);
// One smoke puff at a world position moving with velocity, fading by fade a second.
void AddSmokePuff(const qv_vector3* position, const qv_vector3* velocity, float strength, float fade, int kind);

// ---------------------------------------------------------------- collisions
// Smashes a physical non-car object a car pushed loose: nothing yet.
void SmashNonCarObject(tNon_car_spec* object, tCollision_object* body, const qv_vector3* position,
                       const qv_vector3* velocity);
// Sparks of a car against the world (amount from the surface row) and of two
// cars against each other: none yet.
void CreateCollisionSparks(const qv_vector3* point, const qv_vector3* velocity, const qv_vector3* impulse, float amount,
                           tCar_spec* car);
void CreateCarCrashSparks(const qv_vector3* point, const qv_vector3* velocity, const qv_vector3* impulse,
                          tCar_spec* car, tCar_spec* other);
// The body has left the water it was in: no splashes are kept yet.
void MarkOutOfWater(tCollision_object* body);
