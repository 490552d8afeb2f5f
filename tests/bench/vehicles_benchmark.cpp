// The car physics' cost on the shared car scene (four cars on a flat ground
// of two triangles, full throttle for 5 s, then a fixed left steer, 500 steps
// of 40 ms), built with the project's own cars: the scene's chassis box,
// mass, inertia, wheel hard points, springs and dampers, and tyres holding
// about 1.2 times their load, stepped through the car tick. The cars take the
// other library's inputs, so the two runs are like for like: the same engine
// force at the rear wheels every step (0.42 g from rest, no gearbox), the same
// linear drag, and from step 126 the same front wheel angle. Each run is timed
// step by step; prints microseconds per step (median of 5 runs, also over the
// first 50 steps), the allocations the steps made and, per car, the speed at
// 5 s, where it ends, how far it turned, the circle it drives, its height
// range, largest tilt, the steps on which its tyres slide (an axle sliding
// counts its two wheels, as the other library counts wheel-steps) and
// wheel-steps without ground contact. Any wheel off the ground or a tilt past
// 60 degrees is a FAIL.
// Given the other library's microseconds per step for the same scene, it
// prints the ratio.
//   vehicles_benchmark [--vs US]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/count_allocations.h"
#include "support/driving_world.h"

namespace {

constexpr int kRuns = 5;
constexpr int kCars = 4, kSteps = 500, kSteer_from = 126;
constexpr float kWorld = 6.9f;
// The scene, in world units.
constexpr float kChassis_half[3] = {0.35f, 0.2f, 0.8f};
constexpr float kStart_y = 0.3f;
constexpr float kWheel_radius = 0.12f, kWheel_x = 0.3f, kWheel_y = -0.1f, kWheel_z = 0.55f;
constexpr float kSusp_rest = 0.1f;
constexpr float kStiffness = 16.0f;    // per unit mass per wheel: newtons per metre for a mass of 1
constexpr float kDamping = 2.75f;      // the scene's compression and rebound dampings, averaged
constexpr float kSteer = 0.4f;         // radians of the front wheels
constexpr float kEngine_force = 0.6f;  // per unit mass, world units per second squared (0.3 a rear wheel)
constexpr float kLinear_drag = 0.4f;   // per second
constexpr int kFit_from = 250, kSettle = 25;

// The scene's car as a car of this game: a chassis box whose centre is its
// centre of mass, wheel rays from a wheel's radius below each hard point.
void BuildSceneCar(DrivingWorld::Car* c, int driver) {
  DrivingWorld::BuildSampleCar(c, driver);
  tCar_spec* car = c->spec;
  tCollision_object* body = &c->body;
  c->shape->bounds = {{{-kChassis_half[0], -kChassis_half[1], -kChassis_half[2]}},
                      {{kChassis_half[0], kChassis_half[1], kChassis_half[2]}}};
  ZoltPrepareShape(c->shape);
  const float mass = 1, x = kChassis_half[0], y = kChassis_half[1], z = kChassis_half[2];
  body->mass = mass;
  body->centre_of_mass = {};
  body->inertia = {{mass / 3 * (y * y + z * z), mass / 3 * (x * x + z * z), mass / 3 * (x * x + y * y)}};
  ZoltCalcBodyBounds(body);
  car->cmpos = {};
  const float wheel_y = (kWheel_y - kWheel_radius) * kWorld;
  for (int i = 0; i < 4; ++i) {
    const float side = (i & 1) ? 1.0f : -1.0f, end = i < 2 ? 1.0f : -1.0f;  // rear is +z, forward -z
    car->wheel_pos[i] = {{side * kWheel_x * kWorld, wheel_y, end * kWheel_z * kWorld}};
  }
  for (int a = 0; a < 2; ++a) {
    car->spring_rate[a] = kStiffness * mass;
    car->damper_rate[a] = kDamping * mass;
    car->max_travel[a] = kSusp_rest * kWorld;
  }
  // The wheels' reach to the ground where the car starts, as the car reset leaves it.
  for (float& t : car->susp_distance) t = (kStart_y + kWheel_y - kWheel_radius) * kWorld;
  // Tyres holding about 1.2 times their load (friction angle atan(4 x 1.2)).
  const float load = 5 * mass, grip = std::sqrt(load * 0.5f) * 4.8f / 4;
  car->grip_front = car->grip_rear = grip;
  car->grip_slide_rear = grip * 0.9f;
  car->slide_grip = 0.9f;
  car->long_grip_ratio = 1;
  car->rolling_resistance[0] = car->rolling_resistance[1] = 0;
  // An engine of 0.42 g from rest in first gear, five gears to 160 km/h.
  car->gear_count = 5;
  car->torque_scale = mass * 0.69f * 5;
  car->speed_per_rev = 160 * 0.44444445f / 5 * 0.00016666666f;
  car->brake_base = car->brake_rise = 0;
  car->downforce_speed = 100;
  car->max_curvature = std::tan(kSteer) / (2 * kWheel_z * kWorld);
}

struct Car_stats {
  double v_straight = 0;
  double pos[3] = {}, speed = 0, yaw = 0, yaw_prev = 0;
  double cx = 0, cz = 0, radius = 0, dev = 0;
  double min_y = 1e9, max_y = -1e9, max_tilt = 0;
  int lost = 0, slid = 0, slid_wheels = 0;
  std::vector<double> fx, fz;
};

struct Run {
  double us = 0, us50 = 0;
  long allocations = 0;
  Car_stats car[kCars];
};

void FitCircle(Car_stats& c) {
  double A[3][4] = {};
  for (size_t i = 0; i < c.fx.size(); i++) {
    double r[3] = {c.fx[i], c.fz[i], 1}, b = -(c.fx[i] * c.fx[i] + c.fz[i] * c.fz[i]);
    for (int j = 0; j < 3; j++) {
      for (int k = 0; k < 3; k++) A[j][k] += r[j] * r[k];
      A[j][3] += r[j] * b;
    }
  }
  for (int p = 0; p < 3; p++) {
    int m = p;
    for (int j = p + 1; j < 3; j++)
      if (std::fabs(A[j][p]) > std::fabs(A[m][p])) m = j;
    for (int k = 0; k < 4; k++) std::swap(A[p][k], A[m][k]);
    for (int j = 0; j < 3; j++) {
      if (j == p) continue;
      double f = A[j][p] / A[p][p];
      for (int k = 0; k < 4; k++) A[j][k] -= f * A[p][k];
    }
  }
  double D = A[0][3] / A[0][0], E = A[1][3] / A[1][1], F = A[2][3] / A[2][2];
  c.cx = -D / 2;
  c.cz = -E / 2;
  c.radius = std::sqrt(c.cx * c.cx + c.cz * c.cz - F);
  for (size_t i = 0; i < c.fx.size(); i++)
    c.dev = std::max(c.dev, std::fabs(std::hypot(c.fx[i] - c.cx, c.fz[i] - c.cz) - c.radius));
}

Run RunScene() {
  Run r;
  DrivingWorld world(100.0f);
  tCar_spec* cars[kCars];
  for (int i = 0; i < kCars; ++i) {
    const float x = (i & 1) ? 1.0f : -1.0f, z = (i & 2) ? 1.3f : -1.3f;
    // A car without the player's drivetrain: its drive force is what the run sets.
    cars[i] = world.AddCar(x, z, kDriver_opponent, BuildSceneCar, kStart_y, true);
    r.car[i].fx.reserve(kSteps);
    r.car[i].fz.reserve(kSteps);
  }
  CountEngineAllocations engine_blocks;
  const long before = gAllocations;
  double total = 0;
  for (int s = 1; s <= kSteps; ++s) {
    for (tCar_spec* car : cars) {
      car->control_flags = kControl_accelerate;
      car->drive_force = kEngine_force * kWorld * car->collision_object->mass;
      if (s >= kSteer_from) {
        // A fixed left steer: the steer bit keeps the self-centring off.
        car->control_flags |= kControl_steer_left;
        car->curvature = car->max_curvature;
      }
    }
    auto t0 = std::chrono::steady_clock::now();
    world.Frame(40);
    total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    if (s == 50) r.us50 = total / 50;
    for (int i = 0; i < kCars; ++i) {
      Car_stats& c = r.car[i];
      tCollision_object* body = cars[i]->collision_object;
      // The other library's damping, applied after its step as it does.
      const float keep = std::exp(-kLinear_drag * 0.04f);
      for (float& v : body->velocity.v) v *= keep;
      const qv_matrix34& m = body->matrix;
      c.lost += 4 - cars[i]->wheels_on_ground;
      if (cars[i]->skid_flags) ++c.slid;
      c.slid_wheels += 2 * ((cars[i]->skid_flags & 1) != 0) + 2 * ((cars[i]->skid_flags & 2) != 0);
      // Heading: the car's forward axis is -z.
      double yaw = std::atan2(-m.m[2][0], -m.m[2][2]), d = yaw - c.yaw_prev;
      d -= 2 * M_PI * std::round(d / (2 * M_PI));
      if (s > 1) c.yaw += d;
      c.yaw_prev = yaw;
      if (s >= kSettle) {
        c.min_y = std::min(c.min_y, double(m.m[3][1]));
        c.max_y = std::max(c.max_y, double(m.m[3][1]));
      }
      c.max_tilt = std::max(c.max_tilt, std::acos(std::min(1.0, double(m.m[1][1]))) * 180 / M_PI);
      if (s == kSteer_from - 1) c.v_straight = QvVector3Length(&body->velocity);
      if (s >= kFit_from) c.fx.push_back(m.m[3][0]), c.fz.push_back(m.m[3][2]);
    }
  }
  r.us = total / kSteps;
  r.allocations = gAllocations - before;
  for (int i = 0; i < kCars; ++i) {
    Car_stats& c = r.car[i];
    const tCollision_object* body = cars[i]->collision_object;
    for (int k = 0; k < 3; ++k) c.pos[k] = body->matrix.m[3][k];
    c.speed = QvVector3Length(&body->velocity);
    FitCircle(c);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  double theirs = 0;
  for (int i = 1; i < argc; ++i)
    if (i + 1 < argc && std::strcmp(argv[i], "--vs") == 0) theirs = std::atof(argv[++i]);
  std::vector<Run> runs;
  for (int k = 0; k < kRuns; ++k) runs.push_back(RunScene());
  std::vector<double> us, us50;
  for (const Run& r : runs) us.push_back(r.us), us50.push_back(r.us50);
  std::sort(us.begin(), us.end());
  std::sort(us50.begin(), us50.end());
  const Run& r = runs.back();
  std::printf("vehicles: %d cars, %d steps of 40 ms: %.1f us/step (first 50: %.1f), allocations in the steps %ld\n",
              kCars, kSteps, us[kRuns / 2], us50[kRuns / 2], r.allocations);
  bool ok = true;
  for (int i = 0; i < kCars; ++i) {
    const Car_stats& c = r.car[i];
    const bool car_ok = c.lost == 0 && c.max_tilt < 60;
    ok = ok && car_ok;
    std::printf(
        "car %d: %.3f u/s at 5 s; ends at (%.3f, %.3f, %.3f) at %.3f u/s, turned %.1f deg; circle r %.3f (max "
        "deviation %.4f); y %.4f..%.4f; tilt <= %.2f deg; sliding steps %d (%d wheel-steps); wheel-steps off the "
        "ground %d: %s\n",
        i, c.v_straight, c.pos[0], c.pos[1], c.pos[2], c.speed, c.yaw * 180 / M_PI, c.radius, c.dev, c.min_y, c.max_y,
        c.max_tilt, c.slid, c.slid_wheels, c.lost, car_ok ? "ok" : "FAIL");
  }
  if (theirs > 0) std::printf("other library %.1f us/step, ratio ours/theirs %.2f\n", theirs, us[kRuns / 2] / theirs);
  return ok ? 0 : 1;
}
