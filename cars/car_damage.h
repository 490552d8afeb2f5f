// Damage units and wasting: the twelve units of a car raised by impacts
// through the car file's clauses, who rammed whom in a crash and what the
// local player is paid for it, fires as units fail, wobbling wheels and the
// car's health.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct tCar_spec;

// The unit levels run from 0 (sound) to this (ruined).
constexpr int kMax_damage_level = 99;
// The unit of each wheel in the order of wheel_actors (front left, front
// right, rear left, rear right).
constexpr int kFirst_wheel_unit = 8;
// A crash is still credited to the car that rammed before within these
// times (multimedia timer ms): the player's hit, any car's ram.
constexpr uint32_t kHit_memory_ms = 5000;
constexpr uint32_t kRam_memory_ms = 750;

// At the start of every physics step for each car in the race: unit levels
// as the step's start, no impact yet, the body's pose and velocities kept.
void SnapshotCarForCrash(tCar_spec* car);
// Every unit's level taken as already shown by the fire effects.
void RememberDamageValues(tCar_spec* car);

// Damage from one impact: impact_point in the car body's frame picks the
// struck side of its box, whose clauses turn |impulse| into unit damage;
// other_car_present says a car did it (bottom hits by the world count half).
// The local player's car also shakes the screen.
void DamageCar(tCar_spec* car, const qv_vector3* impact_point, const qv_vector3* impulse, int other_car_present);
// Raises one unit by amount: nothing below 5, for an invulnerable car or a
// player's driver unit; 99 is reached only by a rise of 10 or more. Checks
// wasting, and spills oil in single player when the engine or transmission
// fails this step.
void DamageUnit(tCar_spec* car, int unit, int amount);
// Every unit takes a random amount least..most; impact_energy grows by 0.5.
void DamageAllUnits(tCar_spec* car, int least, int most);

// The attribution of a crash between a and b (b may be NULL, a wall or
// scenery): remembers who hit whom, shifts damage from the rammer to the
// victim and pays the local player credits and time. Returns 1 when the
// caller should run UpdateDamageEffects on a and b (a crash with energy,
// or a lone hit long after any ram), else 0.
int DoCarCrashDamage(tCar_spec* a, tCar_spec* b);

// 1 when this call finds the car wasted (engine, transmission or driver
// ruined, or all four wheels) and marks it; 0 when it is not wasted or was
// already marked.
int CheckCarWasted(tCar_spec* car);
// Wastes the car whatever its units say: race over for the local player in
// single player, or when no opponent is left running; oil under it.
void MarkCarWasted(tCar_spec* car);

// The fire stage (0 fiercest .. 2) a unit enters when its level rises from
// previous_level to level, or -1 when it passes no stage (the driver unit never burns).
int DamageFireStage(int unit, int level, int previous_level);
// Starts fires for units of a car in the race whose level rose through a
// fire stage since the last call, then takes the levels as seen.
void UpdateDamageEffects(tCar_spec* car);
// Per race frame: the wheels of damaged wheel units wobble (nothing while a
// replay is paused).
void WobbleDamagedWheels(uint32_t period);
// 0 for a wasted car, else 100 - the worst of engine, transmission, driver
// and the mean of the wheel units.
int CarHealthPercent(const tCar_spec* car);
