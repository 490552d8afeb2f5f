// A physics world for the driving tests and benchmark: a flat ground of two
// triangles (or none), the game's physics callbacks, and cars built in code
// with the sample car's handling derived as the car loader derives it.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "cars/car_physics.h"
#include "cars/vehicle_model.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "game/data/general_parameters.h"
#include "game/records/car.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/roster/non_car_list.h"
#include "game/roster/race_cars.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "support/zolt_faces.h"

// A fresh physics world under the car tick's callbacks, its face queries
// answered by faces_in_box; the tables it replaces go into *saved_world and
// *saved_physics for EndCarTickWorld to put back.
inline void BeginCarTickWorld(decltype(tWorld_callbacks::faces_in_box) faces_in_box, tWorld_callbacks* saved_world,
                              tPhysics_callbacks* saved_physics) {
  static uint8_t workspace[kPhysics_workspace_size];
  ZoltInitWorkspace(workspace, sizeof workspace);
  ZoltSetGameServices(nullptr);
  ZoltResetWorld();
  *saved_world = gWorld_callbacks;
  *saved_physics = gPhysics_callbacks;
  gWorld_callbacks.faces_in_box = faces_in_box;
  gWorld_callbacks.surface = SetBodyGroundPlane;
  gWorld_callbacks.actor_found = nullptr;
  SetCarTickCallbacks();
}
inline void EndCarTickWorld(const tWorld_callbacks& saved_world, const tPhysics_callbacks& saved_physics) {
  ZoltResetWorld();
  gWorld_callbacks = saved_world;
  gPhysics_callbacks = saved_physics;
}

class DrivingWorld {
 public:
  struct Car {
    qv_actor actor{};
    tCollision_object body{};
    tCollision_shape* shape = nullptr;
    tCar_spec* spec = nullptr;
    std::unique_ptr<tCar_spec> own;  // opponents own their record; the player's is the game state's
    ~Car() { ZoltFreeShape(shape); }
  };

  // ground_half: half the ground's side in world units (0: no ground).
  explicit DrivingWorld(float ground_half = 200.0f) {
    gGround_half = ground_half;
    BeginCarTickWorld(Ground, &saved_world_, &saved_physics_);
    ResetGameState();
    ClearRaceCars();
    ClearActiveNonCars();
    for (tMaterial_modifiers& row : gRace_info.material_modifiers) row = {};
    gRace_info.material_modifiers[0].tyre_road_friction = 1.0f;
    gRace_info.material_modifiers[0].down_force = 1.0f;
    for (float& f : gGeneral.power_factors) f = 1.0f;
    gGravity_multiplier = 1.0f;
    gSettle_timer = kSettle_idle;
    gDrivable_body_count = 0;
    road_.identifier = const_cast<char*>("ROAD.MAT");
  }
  ~DrivingWorld() {
    cars_.clear();
    EndCarTickWorld(saved_world_, saved_physics_);
    ClearRaceCars();
    ResetGameState();
  }
  DrivingWorld(const DrivingWorld&) = delete;
  DrivingWorld& operator=(const DrivingWorld&) = delete;

  using tCar_builder = void (*)(Car* c, int driver);
  // A car of driver kind standing at x, y, z, heading along -z (or turned to
  // head along +z), added to the world and the active list. The first car of
  // driver kind 8 is the game state's player car; every other car has a
  // record of its own in the opponents' list.
  tCar_spec* AddCar(float x, float z, int driver = kDriver_local_player, tCar_builder build = BuildSampleCar,
                    float y = 0.02f, bool heading_plus_z = false) {
    auto c = std::make_unique<Car>();
    const bool player = driver == kDriver_local_player && !gProgram_state.player_car.collision_object;
    if (player) {
      c->spec = &gProgram_state.player_car;
      *c->spec = tCar_spec{};
    } else {
      c->own = std::make_unique<tCar_spec>();
      c->spec = c->own.get();
    }
    tCar_spec* car = c->spec;
    build(c.get(), driver);
    qv_matrix34 pose;
    QvMatrix34Identity(&pose);
    if (heading_plus_z) QvMatrix34RotateY(&pose, 0x8000);
    pose.m[3][0] = x, pose.m[3][1] = y, pose.m[3][2] = z;
    ZoltSetBodyAndActorMatrix(&c->body, &pose);
    qv_vector3 still{};
    ZoltAddBodyMoving(&c->body, &pose, &still, &still);
    if (!player) AddRaceCar(driver == kDriver_net_player ? 1 : 2, car);
    cars_.push_back(std::move(c));
    // Set up before any race runs, as the race start does: marked and rebuilt.
    RefreshActiveCarList();
    RebuildActiveCarList();
    return car;
  }

  // One frame of period_ms of the car tick.
  void Frame(uint32_t period_ms = 40) {
    RunCarPhysics(now_, period_ms);
    now_ += period_ms;
  }
  uint32_t Now() const { return now_; }
  qv_material* Road() { return &road_; }

  // The sample car's handling: the car file's values and what the loader
  // derives (grip angles of 76 and 70 degrees give tyres that hold about the
  // car's weight).
  static inline float kGrip_angle = 76, kSlide_angle = 70;
  static void BuildSampleCar(Car* c, int driver) {
    constexpr float s = 6.9f;
    tCar_spec* car = c->spec;
    c->actor.t.type = QV_TRANSFORM_MATRIX34_LP;
    QvMatrix34Identity(&c->actor.t.t.mat);
    c->shape = ZoltNewBoxShape(QV_MEMORY_APPLICATION);
    c->shape->bounds = {{{-0.13f, 0.015f, -0.31f}}, {{0.13f, 0.19f, 0.31f}}};
    ZoltPrepareShape(c->shape);
    tCollision_object* body = &c->body;
    body->actor = &c->actor;
    body->shapes = c->shape;
    body->owner = car;
    body->owner_kind = 1;
    body->collide_mask = 0xffff;
    body->object_friction = 0.4f;
    body->surface_distance = kZolt_no_surface;
    const float mass = 1200;
    body->mass = mass;
    body->centre_of_mass = {{0, 0.1f, 0}};
    const float X = 0.26f, Y = 0.14f, Z = 0.62f, k = 0.083333336f;
    body->inertia = {{mass * (Y * Y + Z * Z) * k, mass * (X * X + Z * Z) * k, mass * (X * X + Y * Y) * k}};
    ZoltCalcBodyBounds(body);
    car->driver = driver;
    car->collision_object = body;
    car->car_master_actor = &c->actor;
    car->max_curvature = 1 / 0.87f / s;
    car->gear_count = 5;
    car->brake_base = 0.6f * mass * 12;
    car->brake_rise = 1.2f * mass * 12;
    car->downforce_speed = 100;
    car->damping_ratio = 0.5f;
    car->slide_grip = 0.9f;
    car->long_grip_ratio = 1.0f;
    car->rolling_resistance[0] = car->rolling_resistance[1] = 0.05f;
    car->front_susp_give = car->rear_susp_give = 0.02f;
    const float zr = 0.2f, zf = -0.2f, cz = 0;
    car->wheel_pos[0] = {{-0.12f, 0, zr}};
    car->wheel_pos[1] = {{0.12f, 0, zr}};
    car->wheel_pos[2] = {{-0.12f, 0, zf}};
    car->wheel_pos[3] = {{0.12f, 0, zf}};
    car->ride_height = (0.015f + 0.01f) * s;
    car->cmpos = {{0, 0.1f * s, 0}};
    car->speed_per_rev = 160 * 0.44444445f / 5 * 0.00016666666f;
    car->torque_scale = mass * 1.3f * 5;
    const float load = 5 * mass, rad = 0.017444444444444446f;
    const float rear_share = std::sqrt(load * (zf - cz) / (zf - zr));
    car->grip_rear = rear_share * std::tan(kGrip_angle * rad) / 4;
    car->grip_front = std::sqrt(load * (zr - cz) / (zr - zf)) * std::tan(kGrip_angle * rad) / 4;
    car->grip_slide_rear = rear_share * std::tan(kSlide_angle * rad) / 4;
    for (qv_vector3& w : car->wheel_pos) {
      w.v[0] *= s;
      w.v[1] = car->ride_height;
      w.v[2] *= s;
    }
    // The file's suspension (gives 1, 1, damping 1, no height offsets).
    const float r = std::fabs((car->wheel_pos[0].v[2] - car->cmpos.v[2]) / (car->wheel_pos[2].v[2] - car->cmpos.v[2]));
    const float ga = car->front_susp_give * s, gb = car->rear_susp_give * s;
    car->spring_rate[0] = 5 * mass / ((r + 1) * ga);
    car->spring_rate[1] = 5 * mass / ((1 / r + 1) * gb);
    car->damper_rate[0] = std::sqrt(5.0f) * mass / ((r + 1) * std::sqrt(ga)) * car->damping_ratio;
    car->damper_rate[1] = std::sqrt(5.0f) * mass / ((1 / r + 1) * std::sqrt(gb)) * car->damping_ratio;
    car->max_travel[0] = ga + car->ride_height;
    car->max_travel[1] = gb + car->ride_height;
    // What the car reset sets.
    for (float& t : car->susp_distance) t = car->ride_height;
    car->mass_multiplier = car->grip_multiplier = car->engine_power = 1.0f;
    car->step_time_override = -1;
    car->traction_limit_on = 1;
    car->joystick_left = car->joystick_right = car->joystick_accel = car->joystick_brake = -1;
    car->revs = 0;
  }

 private:
  static inline float gGround_half = 200.0f;
  static inline qv_material road_{};
  static int Ground(tFace_query_box*, tCollision_face* faces, int capacity, tWorld_callbacks*) {
    const float h = gGround_half;
    if (capacity < 2 || h <= 0) return 0;
    faces[0] = Face({{-h, 0, -h}}, {{-h, 0, h}}, {{h, 0, h}}, &road_);
    faces[1] = Face({{-h, 0, -h}}, {{h, 0, h}}, {{h, 0, -h}}, &road_);
    return 2;
  }

  tWorld_callbacks saved_world_{};
  tPhysics_callbacks saved_physics_{};
  std::vector<std::unique_ptr<Car>> cars_;
  uint32_t now_ = 1000;
};
