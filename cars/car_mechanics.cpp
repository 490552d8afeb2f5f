// A car's mechanics: its physics body with mass and inertia, the four wheel
// blocks and the handling values derived from them.
#include <cmath>
#include <cstring>

#include "cars/car_loading.h"
#include "cars/car_loading_local.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/world/non_car_files.h"
#include "physics/zolt/zolt.h"
#include "platform/platform.h"
#include "services/fatal_errors.h"
#include "services/memory_classes.h"
#include "services/world_scale.h"

namespace {

constexpr float kTwelfth = 0.083333336f;
constexpr double kDegrees_to_radians = 0.017444444444444446;
constexpr float kCar_object_friction = 0.4f;
constexpr int kWheel_blocks = 4;

// The translation of an actor's transform (none for an identity transform).
qv_vector3 Translation(const qv_actor* actor) {
  if (actor->t.type == QV_TRANSFORM_IDENTITY) return {};
  const float* t = actor->t.t.mat.m[3];
  return {{t[0], t[1], t[2]}};
}

// The position of the first main wheel actor named name (any case), up to the car's root.
qv_vector3 WheelActorPosition(const tCar_spec* car, const char* name) {
  qv_vector3 p{};
  for (int i = 0; i < 4; ++i) {
    const qv_actor* wheel = car->wheel_actors[i];
    if (!wheel || !wheel->identifier || StrCaseCompare(wheel->identifier, name) != 0) continue;
    for (const qv_actor* a = wheel; a && a != car->car_master_actor; a = a->parent) {
      qv_vector3 t = Translation(a);
      QvVector3Accumulate(&p, &t);
    }
    break;
  }
  return p;
}

struct tWheel_angles {
  float front_grip;  // degrees
  float rear_grip;
  float rear_slide;
  // The lines of the grip angles and of the longitudinal grip ratio that
  // hold, and of the centre of mass: a handling refused names them.
  int grip_line;
  int ratio_line;
  int centre_line;
};

// The handling the car file's values give, refused with the line of one.
[[noreturn]] void RefuseHandling(const tCar_load& load, int line, const char* why) {
  FatalErrorInFile(kFatal_file_corrupted, nullptr, load.file, line, false, why);
}

void ReadWheelBlock(tCar_load& load, tCar_spec* car, tWheel_angles* angles) {
  FILE* f = load.f;
  SkipDataLine(f);  // not used
  SkipDataLine(f);  // not used
  char name[kData_line_size] = "";
  ReadString(f, name, sizeof name);
  qv_vector3 position;
  ReadVector3(f, &position);
  int front = ReadInt(f) != 0;
  SkipDataLine(f);  // not used
  float give = ReadFloat(f);
  car->damping_ratio = ReadFloat(f);
  car->slide_grip = ReadFloat(f);
  float d1 = 0, d2 = 0;
  ReadTwoFloats(f, &d1, &d2);
  angles->grip_line = LineJustRead(f);
  float ratio = ReadFloat(f);
  const int ratio_line = LineJustRead(f);
  float rolling = ReadFloat(f);
  if (position.v[0] == 0 && position.v[1] == 0 && position.v[2] == 0) position = WheelActorPosition(car, name);
  car->wheel_pos[2 * front + (position.v[0] > 0)] = position;
  if (front) {
    car->front_susp_give = give;
    car->rolling_resistance[0] = rolling;
    angles->front_grip = d1;
  } else {
    car->rear_susp_give = give;
    car->rolling_resistance[1] = rolling;
    car->long_grip_ratio = ratio;
    angles->rear_grip = d1;
    angles->rear_slide = d2;
    angles->ratio_line = ratio_line;
  }
}

float Tan(float degrees) { return static_cast<float>(std::tan(degrees * kDegrees_to_radians)); }

// The handling values from the file's values: zr, zf and the centre of mass
// z are taken before scaling. The axles must differ and the centre of mass
// lie between them, or the grip values divide by zero or go imaginary. On an
// axle it leaves the other axle no grip.
void DeriveHandling(const tCar_load& load, tCar_spec* car, const tWheel_angles& angles, float top_speed,
                    float acceleration) {
  tCollision_object* body = car->collision_object;
  float mass = body->mass;
  float zr = car->wheel_pos[0].v[2], zf = car->wheel_pos[2].v[2], cz = body->centre_of_mass.v[2];
  if (zf == zr || !((cz >= zr && cz <= zf) || (cz >= zf && cz <= zr)))
    RefuseHandling(load, angles.centre_line, "a centre of mass not between the axles");
  car->ride_height = (body->local_bounds.min.v[1] + 0.01f) * kWorld_scale;
  car->brake_base *= mass * 12;
  car->brake_rise *= mass * 12;
  QvVector3Scale(&car->cmpos, &body->centre_of_mass, kWorld_scale);
  car->speed_per_rev = top_speed * 0.44444445f / float(car->gear_count) * 0.00016666666f;
  car->torque_scale = mass * acceleration * float(car->gear_count);
  float load_factor = 5 * mass;
  float rear_share = std::sqrt(load_factor * (zf - cz) / (zf - zr));
  car->grip_rear = rear_share * Tan(angles.rear_grip) / 4;
  car->grip_front = std::sqrt(load_factor * (zr - cz) / (zr - zf)) * Tan(angles.front_grip) / 4;
  car->grip_slide_rear = rear_share * Tan(angles.rear_slide) / 4;
  // The tyres share the brake force out in proportion to these two grips:
  // with neither, every step of the car would divide by zero.
  if (car->grip_front / car->long_grip_ratio + car->grip_slide_rear == 0)
    RefuseHandling(load, angles.grip_line, "no grip to share the brakes between");
  for (qv_vector3& w : car->wheel_pos) {
    w.v[0] *= kWorld_scale;
    w.v[1] = car->ride_height;
    w.v[2] *= kWorld_scale;
  }
}

}  // namespace

void ReadMechanics(tCar_load& load, tCar_spec* car) {
  FILE* f = load.f;
  // 22. Steering, brakes, gears, speed and the body.
  float turning = ReadFloat(f);
  // Its inverse bounds the steering: with 0 the bound is infinite, the
  // opponents steer to it and a centred stick gives 0 times it, and the
  // tyre forces come out NaN.
  if (turning == 0) RefuseLine(f, load.file);
  car->max_curvature = 1 / turning / kWorld_scale;
  car->brake_base = ReadFloat(f);
  car->brake_rise = ReadFloat(f);
  car->gear_count = ReadInt(f);
  float top_speed = ReadFloat(f);
  float acceleration = ReadFloat(f);
  auto* body = static_cast<tCollision_object*>(QvMemCalloc(1, sizeof(tCollision_object), kMem_collision_object));
  if (!body) FatalError(kFatal_out_of_memory, "car body");
  car->collision_object = body;
  body->owner = car;
  body->owner_kind = 1;
  body->collide_mask = 0xffff;
  body->ignore_mask = 0;
  body->actor = car->car_master_actor;
  for (int i = 0; i < 4; ++i) SkipDataLine(f);
  ReadVector3(f, &body->centre_of_mass);
  tWheel_angles angles{};
  angles.centre_line = LineJustRead(f);
  body->mass = ReadFloat(f);
  // The handling takes roots of the mass and the engine divides by it.
  if (!(body->mass > 0)) RefuseLine(f, load.file);
  float x = 0, y = 0, z = 0;
  ReadThreeFloats(f, &x, &y, &z);
  body->inertia = qv_vector3{{body->mass * (y * y + z * z) * kTwelfth, body->mass * (x * x + z * z) * kTwelfth,
                              body->mass * (x * x + y * y) * kTwelfth}};
  car->downforce_speed = ReadFloat(f);
  // The vehicle model divides by it.
  if (car->downforce_speed == 0) RefuseLine(f, load.file, "a down force speed of 0");
  if (ReadInt(f) != kWheel_blocks) {
    // The file and the line of its wheel count: "Car file DATA/CARS/X/X.TXT (line 7) doesn't ...".
    char place[kMax_path_length + 64], text[kMax_path_length + 128];
    FormatFilePlace(place, sizeof place, load.file, LineJustRead(f), DataFileEnded(f), nullptr);
    snprintf(text, sizeof text, "Car file %s doesn't have four wheels", place);
    PDFatalError(text);
  }
  // 23. The wheels.
  for (int i = 0; i < kWheel_blocks; ++i) ReadWheelBlock(load, car, &angles);
  // The vehicle model divides by it too.
  if (car->long_grip_ratio == 0) RefuseHandling(load, angles.ratio_line, "a longitudinal grip ratio of 0");
  // 24. Friction against other bodies and the body's shapes.
  body->object_friction = kCar_object_friction;
  // The crush set-up takes every shape of a car with crush data as a
  // polyhedron, and another kind has no points to take: such a car is refused
  // any other kind, on the line that gives it.
  ReadPhysicsShape(&body->shapes, f, load.file, car->crush_data != nullptr);
  ZoltCalcBodyBounds(body);
  // 25. What the handling derives from them.
  DeriveHandling(load, car, angles, top_speed, acceleration);
}
