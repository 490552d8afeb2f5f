// Stand-ins for the effects a car's set-up calls whose own modules are not
// built yet; each goes when its module lands.
#pragma once

#include "engine/math/qv_math.h"

struct qv_actor;
struct tCar_spec;
struct tCollision_object;
struct tStorage_space;

// What damage, wasting and recovery call of the flames, smoke and animations
// before they are built: nothing burns or smokes yet.
// Sets the car burning at a damage unit's fire point: a stage (0 fiercest..2)
// of a failing unit, or a wasted car for ms.
void BurnDamagedCar(tCar_spec* car, int unit, int stage);
void BurnWastedCar(tCar_spec* car, int unit, int ms);
// Cuts the car's remaining flame time to at most 2000 ms.
void DouseCarFlames(tCar_spec* car);

// A car's flames and scorching: none burns yet, so there is nothing to put out or clean.
void StopCarFlames(tCar_spec* car);
void ClearCarScorching(tCar_spec* car);

// The body has left the water it was in: no splashes are kept yet.
void MarkOutOfWater(tCollision_object* body);
