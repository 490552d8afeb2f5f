// The car tick: once per frame of live play it prepares the active cars and
// physical non-car objects, steps the physics world over the frame and
// derives what the camera, sound, replay and head-up display read of each
// car. The physics library calls back here before and after each 40 ms
// sub-step (where each car's vehicle model runs) and when a body moved, came
// to rest, was hit or had its ground plane refreshed.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct tCar_spec;
struct tNon_car_spec;
struct tPhysical_head;
struct tCollision_object;
struct tCollision_face;

// The ground distance of a body without a ground plane.
constexpr float kNo_ground_plane = 10000.0f;
// 0, 1 (the player's car is below the ground) or 2 (it has just come out); read by car recovery.
extern int32_t gPlayer_below_ground;
// Set while the player's car's last ground face was a marked ('!') one.
extern int32_t gLast_ground_was_marked;
// The viewed car's body velocity at the start of the last sub-step.
extern qv_vector3 gViewed_car_velocity;
// Debug toggles of the car tick: physics frozen, opponents stopped.
extern int32_t gPhysics_frozen;
extern int32_t gOpponents_stopped;

// The tick: start_ms is the race time of the frame, period_ms the frame period.
void RunCarPhysics(uint32_t start_ms, uint32_t period_ms);
// Puts the car tick's five slots below into the physics callback record.
void SetCarTickCallbacks();
// The physics callback record's slots.
void BeforePhysicsStep();
void AfterPhysicsStep();
void BodyMovedDispatch(tCollision_object* body, int value);
// Non-zero lets the library put the body to rest.
int BodyHaltedDispatch(tCollision_object* body);
// Non-zero makes the library set the body moving.
int BodyCollidedDispatch(tCollision_object* root, tCollision_object* other);
// World-table slot: the body's ground plane from the face found under it (or none).
void SetBodyGroundPlane(tCollision_object* body, tCollision_face* face);
int GetPlayerBelowGround();

// A non-car made active (a scenery object a car touched, a split half, a part
// that came off) or released: into or out of the active non-car list and, at
// once, the tick's list of the frame's cars and physical objects (built at the
// frame's start), so that the rest of the frame's step treats it as the others
// or no more. Activating gives 0 when the active list is full (the object
// joins neither); deactivating gives 0 when it was not active.
int ActivateNonCarInTick(tNon_car_spec* object);
int DeactivateNonCarInTick(const tNon_car_spec* object);

// One car's work in a sub-step (a non-negative step_time_override replaces seconds; 0 skips it).
void StepCarPhysics(tCar_spec* car, float seconds);
void StepNonCarPhysics(tNon_car_spec* noncar, float seconds);
// A received state waiting in the car, applied at the sub-step it is stamped with.
void ApplyPendingNetState(tCar_spec* car);
// The host moved car (a hit, a push, putting it back on the track): states of
// it stamped before the physics clock + ahead_ms are stale (the rule of
// NetStampIsStale, car.h). States are stamped and compared on the physics
// clock, so every stamp the host gives is of that clock.
void MarkNetStatesStaleBefore(tCar_spec* car, uint32_t ahead_ms);
// The contact flags of a body's last collision pass: it touched the world, another body.
enum : uint32_t { kContact_world = 1, kContact_body = 2 };
uint32_t BodyContactFlags(const tCollision_object* body);
// Clears the asleep-by-network mark of every body of the world. On the host a
// car whose body another body hit takes a reset stamp 40 ms ahead of the
// sub-step (its player's older states are stale) and its crush goes to every
// player again.
void ClearNetAsleepMarks(tCollision_object* first);
// After the step: pos, speed, direction, the speedometer and the wheels' display.
void UpdateCarsAfterStep(uint32_t end_ms, uint32_t period_ms);
// The steering and wheel drops the car's animation shows.
void RecordCarWheels(tCar_spec* car);

// The speed a car reports for the frame it starts moving.
constexpr float kStarting_speed = 0.0001f;
