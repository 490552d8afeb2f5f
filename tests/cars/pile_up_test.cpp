// Four sample cars rammed into a pile: the collision pass settles each group
// within its rounds (the cap's message stays rare) and no car is left inside
// another.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "services/fatal_errors.h"
#include "support/driving_world.h"

namespace {

int CountLines(const std::string& text, const std::string& line) {
  int n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// How far the box of car a reaches into the box of car b along the axis of b
// that separates them least (0 when apart).
double Overlap(const tCollision_object* a, const tCollision_object* b) {
  const qv_bounds3& box = b->local_bounds;
  double least = 1e9;
  for (int axis = 0; axis < 3; ++axis) {
    double lo = 1e9, hi = -1e9;
    for (int k = 0; k < 8; ++k) {
      qv_vector3 corner{{k & 1 ? a->local_bounds.max.v[0] : a->local_bounds.min.v[0],
                         k & 2 ? a->local_bounds.max.v[1] : a->local_bounds.min.v[1],
                         k & 4 ? a->local_bounds.max.v[2] : a->local_bounds.min.v[2]}};
      qv_vector3 world, in_b;
      QvMatrix34ApplyPoint(&world, &corner, &a->matrix);
      ZoltWorldToLocalPoint(&in_b, &world, &b->matrix);
      lo = std::fmin(lo, in_b.v[axis]);
      hi = std::fmax(hi, in_b.v[axis]);
    }
    least = std::fmin(least, std::fmin(hi - box.min.v[axis], box.max.v[axis] - lo));
  }
  return least > 0 ? least : 0;
}

TEST(PileUp, FourCarsRammedTogetherSettleWithinTheirRounds) {
  DrivingWorld world;
  // Two lanes side by side, two cars a lane nose to tail, each 0.002 from its
  // neighbours; the rear pair drives into the front pair and the lanes close
  // on each other, so the four end pressed together.
  tCar_spec* cars[4];
  const float x[4] = {-0.131f, 0.131f, -0.131f, 0.131f}, z[4] = {0, 0, 0.622f, 0.622f};
  for (int i = 0; i < 4; ++i) {
    cars[i] = world.AddCar(x[i], z[i], kDriver_opponent);
    const bool rear = i >= 2;
    cars[i]->collision_object->velocity = {{x[i] > 0 ? -0.2f : 0.2f, 0, rear ? -1.5f : 0}};
  }
  setenv("ROADMANGLER_LOG", "1", 1);
  OpenDiagnostics();
  testing::internal::CaptureStderr();
  constexpr int kFrames = 150;
  for (int f = 0; f < kFrames; ++f) world.Frame();
  const std::string log = testing::internal::GetCapturedStderr();
  CloseDiagnostics();
  unsetenv("ROADMANGLER_LOG");
  const int capped = CountLines(log, "Too many loops in DoCollisions");
  EXPECT_LE(capped, kFrames / 50) << "of " << kFrames << " sub-steps";
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) {
      if (i == k) continue;
      EXPECT_LT(Overlap(cars[i]->collision_object, cars[k]->collision_object), 0.01) << i << " in " << k;
    }
  }
}

}  // namespace
