// The vehicle model every car runs once per physics sub-step: four wheel rays
// against the track faces and drivable objects, spring-damper suspension,
// gravity, steering self-centring, down force, then the two-axle tyre force
// solution with grip limits and skids, and the integration of all forces into
// the body's velocities. Inside it lengths are metres, speeds metres per
// second and forces newtons with the body mass as kilograms.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct tCar_spec;
struct tCollision_face;
struct tCollision_object;
struct tMaterial_modifiers;

constexpr int kMax_drivable_bodies = 50;
// The top-level bodies cars can stand on, rebuilt at every sub-step.
extern tCollision_object* gDrivable_bodies[kMax_drivable_bodies];
extern int gDrivable_body_count;
// The settle timer shared by every car (seconds; 100 = idle). Never reset.
extern float gSettle_timer;
constexpr float kSettle_idle = 100.0f;

// Where the tyres' slides show: a skidding wheel's ground point marked for its
// skid mark (faces: the track face under each wheel this step, or none), and
// the tyre sound and smoke of a wheel over its grip.
struct tTyre_effects {
  void (*mark_contact_point)(tCar_spec* car, tCollision_face* const faces[4], int wheel);
  void (*surface_effects)(tCar_spec* car, int wheel, float overload, int row);
};
extern tTyre_effects gTyre_effects;

// What the two halves of the model share within one call (car frame, metric).
struct tWheel_step {
  float s;                          // the step in seconds
  float mass;                       // M
  qv_vector3 force;                 // F, the sum of every force so far
  qv_vector3 torque;                // T, about the centre of mass
  float load[4];                    // N_i, the wheels' spring forces
  int count;                        // wheels touching
  qv_vector3 normal;                // the unit contact normal (after the down force)
  qv_vector3 velocity;              // v_c, the body's velocity x 6.9
  qv_vector3 spin;                  // w, the body's angular velocity
  float axle_ratio;                 // r = (front z - cm z) / (rear z - cm z)
  float delivered_drive;            // the forward force the rear tyres delivered
  tCollision_face* wheel_faces[4];  // the track face under each wheel, or none
};

// Whether the body's range of the world face table is still its own: stamped
// with the table's generation, or with the one before while the table has not
// refilled as far as the range.
bool BodyFaceRangeCurrent(const tCollision_object* body);

// Whether a material or actor name marks a smashable: 12 characters with '|' sixth.
bool IsSmashableName(const char* name);

// The surface row of the ground under a wheel (its wheel_material, row 0 when out of range).
const tMaterial_modifiers& WheelSurface(const tCar_spec* car, int wheel);

// One sub-step of the car's vehicle model (the body actor's translation is
// in metres while it runs).
void CollideCarWithWorld(tCar_spec* car, float seconds);

// The pieces, for tests.
// The egg-box bump raising a wheel at ground point p (metres): with the
// folded coordinates q = |trunc(c x 512)| mod 2048 (2048 - q above 1024) and
// m = qx + qz folded the same way, less 400 and at least 0, the height is
// m x bumpiness x normal_y x 2.3584906e-5.
float WheelBumpHeight(const qv_vector3& p, float bumpiness, float normal_y);
// The spring force of a touching wheel: compression t, its last compression,
// its axle's spring, damper and travel; a first touch (last = travel) not
// moving into the ground (into_ground 0) is capped at 5 x mass with t made
// travel. Never negative. t may change.
float WheelSpringForce(float* t, float last, float travel, float spring, float damper, float seconds, float mass,
                       int into_ground);
// The tyre forces of a step whose wheels touch: adds them to step's force
// and torque and sets the car's grip totals and skid flags.
void SolveTyreForces(tCar_spec* car, tWheel_step* step);
// Turns the step's force and torque into the body's velocities, with the
// settle rule and drag (also when no wheel touches).
void IntegrateCarForces(tCar_spec* car, tWheel_step* step);
