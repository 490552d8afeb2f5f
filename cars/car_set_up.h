// Putting cars into a fresh state before a race or when they come back into
// play, placing them on the starting grid or at free network start points,
// switching a car's actor tree between its levels of detail, and raising
// damage units.
#pragma once

#include <cstdint>

struct qv_actor;
struct tCar_spec;
struct tRace_info;

// The lowest point of the world: the minimum y of the track actor tree's
// bounds, taken at race start.
extern float gWorld_lowest_point;

// The column of the game-type tables (upgrades, hit factors, repair and
// recovery prices, trade-in): the difficulty, or 3 + the network game type.
int UpgradeColumn();

// Grid slot offsets in the car's frame before the turn by the heading: slot s
// stands -(s mod 2) to the side and 0.4 (s mod 2) + 2 (s div 2) back.
struct tGrid_offset {
  float x, z;
};
tGrid_offset GridSlotOffset(int slot);
// A start point is free when no other car stands nearer than this (squared).
constexpr float kFree_start_point_distance_squared = 16.0f;
// Heights the world's vertical ray query answers when it finds nothing.
constexpr float kRay_nothing_above = 30000.0f;
constexpr float kRay_nothing_below = -30000.0f;

// The actor's model for level of detail level (from its level-of-detail
// table): with a model it becomes a model actor showing it, without one an
// actor of type none. Actors without a table are left alone.
void SetActorModelLevel(qv_actor* actor, int level);
// SetActorModelLevel over the car's whole tree; current_lod = level.
void SetCarModelLevel(tCar_spec* car, int level);

// A fresh state where the car's actor stands (a parked car's actor is moved
// back first); unpark also brings a car that is out of play back.
void ResetCar(tCar_spec* car, int unpark);
void ResetAndUnparkCar(tCar_spec* car);
// Race start, after the cars are placed: the race's start point and the
// world's lowest point, no active non-car objects, every car of the race reset.
void ResetAllCarsForRace(tRace_info* race);
// Places the car of grid row index at grid slot slot, or in a network game
// without grid starts at a free network start point; standing on the ground
// the world's vertical ray query finds under it. A row without a car is skipped.
void PlaceCarAtStart(tRace_info* race, int index, int slot);
// PlaceCarAtStart (race, i, i) for every grid row.
void PlaceAllCarsAtStart(tRace_info* race);
// The height a car is placed at from the two heights of the vertical ray
// query: above unless nothing was found there, else below unless nothing was
// found there either, else 0.
float StartHeight(float above, float below);

// When amount > 0, adds it to damage unit unit's level, at most 99.
void AddDamageToUnit(tCar_spec* car, int unit, int amount);
// The same for the local player's car on one unit, then its damage effects.
void DamageEngine(int amount);
void DamageTransmission(int amount);
void DamageSteering(int amount);
void DamageLFWheel(int amount);
void DamageLFBrake(int amount);
void DamageLRBrake(int amount);
void DamageLRWheel(int amount);
void DamageRFWheel(int amount);
void DamageRFBrake(int amount);
void DamageRRBrake(int amount);
void DamageRRWheel(int amount);
// The action replay's hook for a click on none of its buttons: nothing.
void ReplayClickOffButtons(int flag);

// Parking (a network player's car out of play): marks a car in use out of
// play and, when its actor's x is below 500, moves
// the actor by (1000, 1000, 1000) and its position with it.
void ParkCarOffWorld(tCar_spec* car);
// The inverse: in play again, and an actor beyond x 500 moves back by 1000 on each axis.
void UnparkCar(tCar_spec* car);
