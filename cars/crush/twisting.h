// Twisting a car: an impact too hard to crush bends the front or rear end
// rigidly about a pivot line on a threshold plane and blends the stretch to
// the far end of the car smoothly. Models, crush samples, wheels and the
// centre of mass follow; repair turns the twist back step by step.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct tCar_spec;
struct tCrush_impact;
struct tTwist;

// Twists the car at an impact whose centre lies beyond one of its twist
// planes (the pivot on that plane, the angle from the blow's strength and
// direction, quantised to 20-degree steps, at most 70 degrees about x and
// 50 about y). Returns 1 when it twisted, else 0. A coin the impact's seed
// decides (alike on every machine) picks the side of an end-on blow.
int TwistCarFromImpact(tCar_spec* car, const tCrush_impact* impact);
// Applies a twist of angles x, y, z (angle units) about pivot, blended to
// nothing at far_z: parts, models, samples, wheels, centre of mass, damage.
// Ends with the damage as a crash of the car alone (DoCarCrashDamage, then
// the fire effects when it answers 1) and returns that answer.
int TwistCar(tCar_spec* car, uint16_t x, uint16_t y, uint16_t z, const qv_vector3* pivot, float far_z);
// Moves point (car frame) by the current twist: rigidly on the pivot's
// side, blended between the pivot plane and far z, not at all beyond.
void TwistPoint(qv_vector3* point, const tTwist* twist);
// Turns each twist angle back by at most 8 units per ms of period; every
// twisted thing follows, and at angles 0 the car is whole again (twisted 0).
// *remaining gets twice the turns still to go before the step; returns the
// turns made.
float UntwistCarStep(tCar_spec* car, uint32_t period, float* remaining);
// Undoes any twist at once (steps of 2000 ms until the car is whole).
void UntwistCar(tCar_spec* car);
// The samples' point counts and targets as before the twist.
void RestoreTwistedSamples(tCar_spec* car);
// The wheel animations and positions as before the twist (the animation
// shifts recorded), the suspension set again, no steering bias.
void RestoreTwistedWheels(tCar_spec* car);
// An angle (as computed from a blow) quantised to 20-degree steps and held
// within -limit..limit. A negative angle within the limit is truncated as
// its 16-bit value, which rounds it away from 0 to a step that may lie up
// to one step past -limit (53000 gives 50960).
uint16_t QuantiseTwistAngle(uint16_t angle, uint16_t limit);
// A test aid: the next of five test twists on the player's car; returns the
// number of calls so far.
int CycleTestTwist();
