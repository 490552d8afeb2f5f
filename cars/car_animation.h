// What makes cars look alive and cheap to draw each frame: levels of detail,
// brake and reversing lights, computer cars' revs, steering and wheel
// animation, reflections, hiding cars out of sight and the stunt bonuses of
// the player's car; the suspension set-up from the car's data, the lift-off
// flying mode, the way-out query and the line queries against the world.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_material;
struct tCar_spec;
struct tCollision_object;

// Level-of-detail factors by screen mode (0 low, 1 high resolution) and the
// car simplification option (0..4); a factor below 0.001 means "as far as can be".
extern const float kLod_factors[2][5];

// The value a car seen from squared distance d is measured by: d / factor, or
// the largest float for a factor below 0.001.
float CarModelLevelValue(float d, float factor);
// The level of detail for a car of value v: the highest n from lod_count - 1
// down to 1 whose lod_distances[n] is below v, else 0.
int ChooseCarModelLevel(const tCar_spec* car, float v);
// Per frame before rendering: each active shown car at the level its
// distance from the camera picks; at level 0 a pristine car with a shell
// model shows only the shell (outside the replay).
void PickCarModelLevels();
// After rendering: level 0 again on every active car.
void RestoreCarModelLevels();

// Light bits (read by the material animations).
enum : uint32_t { kCar_light_brake = 4, kCar_light_reverse = 8 };
// The light bits of one car from its controls, brake, gear and forward velocity.
uint32_t CarLightBits(const tCar_spec* car, int local_player);
// Per frame: every active shown car's light_bits.
void SetCarLightBits();

// The revs a computer car shows: during the start countdown c (above 0) a
// racing engine, else 800 + (red_line - 800) x frac(speedo_speed x 333.333).
float ComputerCarRevs(const tCar_spec* car, int countdown, uint32_t now);
// How far a car's wheels turn in a frame of period ms (the amounts added to
// their spin variables): the non-driven wheels roll with the speedometer; a
// player's driven wheels follow the engine in gear, stand still in neutral
// with the handbrake on and roll otherwise; a computer car's driven wheels roll.
struct tWheel_turns {
  float driven, non_driven;
};
tWheel_turns WheelTurnsPerFrame(const tCar_spec* car, uint32_t period);
// Per frame of the race and of the replay viewer (period in ms).
void UpdateCarAnimations(uint32_t period);
// After the race: every car leaves its special volume, then one animation pass.
void ClearCarSpecialVolumes();

// The stunt timers of the player's car (ms of game time, 0 = clear).
struct tStunt_timers {
  uint32_t spin_start;
  uint32_t airborne_start;
  uint32_t last_not_flat;  // the last time the car was not on four wheels
  uint32_t landing;
  uint32_t upside_down;
  uint32_t last_bonus;
};
// What one frame tells the stunt timers about the player's car.
struct tStunt_frame {
  uint32_t now;
  qv_vector3 spin;     // the body's angular velocity
  qv_vector3 inertia;  // its moments of inertia
  int wheels_on_ground;
  float up_y;       // y of the car's up axis
  int odd_gravity;  // in a special volume whose gravity factor is not 1
};
extern tStunt_timers gStunt_timers;
// Game time of the last frame the player's car had a wheel on the ground.
extern uint32_t gLast_wheels_down_time;
// Clears every stunt timer (race start, recovery, network resets).
void ResetStuntTimers();
// One frame of the spin and flip rules: 1 when a bonus is due now (the
// timers then restart with the bonus time), else 0.
int StepStuntTimers(tStunt_timers* timers, const tStunt_frame& frame);

// Springs, dampers and travel per axle from the car's data: give scales B
// (axle of wheels 2, 3) and A (axle of wheels 0, 1), a damping scale and
// height offsets; (1, 1, 1, 0, 0) gives the car file's suspension.
void SetCarSuspension(tCar_spec* car, float give_b, float give_a, float damping, float height_b, float height_a);
// The lowest reach of the car below its centre (body units): its wheels at
// full travel or its body's box bottom.
float GetCarLowestPoint(const tCar_spec* car);

// The lift-off mode's thrust axis (0 x, 1 y, 2 z) and speed.
extern int gFly_thrust_axis;
extern float gFly_speed;
// Replaces the driving step of the player's car while the lift-off mode is on.
void FlyCar(tCar_spec* car, float dt);

// Outside a race 1; else the physics library's way out for the car's body
// among the world's bodies: 0 found (direction set), -1 nothing touches,
// otherwise another body overlaps.
int FindCarCollisionNormal(tCar_spec* car, qv_vector3* direction);
// Set while FindCarCollisionNormal asks the library (read by the non-car code).
extern int gCollision_normal_query;

// The first face of the track's world crossed by start + t vector (t in
// 0..1; t = 100 when none), with its normal and material.
void FindWorldFaceAlongLine(const qv_vector3* start, const qv_vector3* vector, qv_vector3* normal, float* t,
                            qv_material** material);
// The same with start and vector in metres.
void FindWorldFaceAlongScaledLine(const qv_vector3* start, const qv_vector3* vector, qv_vector3* normal, float* t,
                                  qv_material** material);
// A line query against one body's collected world faces.
struct tBody_line_query {
  qv_vector3 hit;  // out
  float t;         // out: 0 when nothing was hit
  tCollision_object* body;
};
// The nearest of the body's collected faces cut by the segment (special
// faces skipped while excluded): the surface row of its material ('0'..'9'
// give 1..10, others 0), or 0 with t = 0 when none.
int FindBodyFaceAlongLine(const qv_vector3* start, const qv_vector3* vector, tBody_line_query* query);
int FindBodyFaceAlongScaledLine(const qv_vector3* start, const qv_vector3* vector, tBody_line_query* query);

// Debug operations no key reaches, each showing what it did: car against car
// collisions on or off (a flag nothing reads), the physics frozen, the
// opponents in neutral, and the viewed car's downforce speed stepped by 50
// (past 300 it jumps to 2000, past 2000 back to 50).
extern int gCar_car_collisions;
void ToggleCarCarCollisions();
void TogglePhysicsFreeze();
void ToggleOpponentsNeutral();
void StepViewedCarDownforce();

// The face camera's hooks; none does anything.
void SetGurncamDrivingState(int code);
void PlayGurncamReaction(int code);
void ResetGurncamForRace();
void FreeGurncam();
void DrawGurncamView(int target);
