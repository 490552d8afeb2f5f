// Splitting a car: the grid a cut snaps to, the cutting plane and its
// refusals, and the side of a cut a point lies on.
#include "cars/crush/car_splitting.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cars/crush_data.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "game/records/car.h"
#include "physics/zolt/zolt.h"

namespace {

TEST(SnapToSplitGrid, SnapsInsideTheGridAndRefusesBeyondIt) {
  struct Case {
    float value, step, low, high;
    int result;
    float snapped;
  } const cases[] = {
      {0.375f, 0.25f, 0, 1, 1, 0.5f},    // a half rounds away from zero
      {0.3f, 0.25f, 0, 1, 1, 0.25f},     //
      {1.1f, 0.25f, 0, 1, 1, 1},         // within half a step of the end
      {1.125f, 0.25f, 0, 1, 0, 1.125f},  // half a step past it
      {-0.125f, 0.25f, 0, 1, 0, -0.125f},
      {-0.76f, 0.5f, -1, 1, 1, -1},
      {0.4f, 3, 0, 1, 1, 0},  // at least one step
      {0.6f, 3, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    float v = c.value;
    EXPECT_EQ(SnapToSplitGrid(&v, c.step, c.low, c.high), c.result);
    EXPECT_FLOAT_EQ(v, c.snapped);
  }
}

// A car whose body box is 2 x 1 x 4 (x -1..1, y 0..1, z -2..2) and whose main
// model spans z -1..1 only.
class SplitPlane : public testing::Test {
 protected:
  void SetUp() override {
    body_.local_bounds = {{{-1, 0, -2}}, {{1, 1, 2}}};
    model_.bounds = {{{-1, 0, -1}}, {{1, 1, 1}}};
    table_.models[0] = &model_;
    model_actor_.user = &table_;
    car_.collision_object = &body_;
    car_.car_model_actor = &model_actor_;
    car_.crush_data = &crush_;
    crush_.keep_point = {{0.9f, 0.9f, 0.9f}};
  }
  int Find(int mode, float a, float b = 0, float c = 0) {
    const float input[3] = {a, b, c};
    return FindSplitPlane(&car_, mode, input, plane_);
  }
  float Side(const qv_vector3& p) const {
    return plane_[0] * p.v[0] + plane_[1] * p.v[1] + plane_[2] * p.v[2] - plane_[3];
  }
  void ExpectPlane(float nx, float ny, float nz, float d) const {
    const float expected[4] = {nx, ny, nz, d};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(plane_[k], expected[k], 2e-4f) << k;
  }

  tCollision_object body_{};
  qv_model model_{};
  tLod_table table_{};
  qv_actor model_actor_{};
  tCar_crush crush_{};
  tCar_spec car_{};
  float plane_[4] = {};
};

// Lines along and across the car and a height: each plane is turned so the
// keep point stays on the car's side.
TEST_F(SplitPlane, FindsTheSnappedPlaneWithTheKeepPointKept) {
  ASSERT_EQ(Find(0, 1, 0, 0.313f), 1);  // x = 0.313 snaps to 0.32
  ExpectPlane(1, 0, 0, 0.32f);
  ASSERT_EQ(Find(0, 0, 1, 0.5f), 1);
  ExpectPlane(0, 0, 1, 0.5f);
  crush_.keep_point = {{0, 0, -1.5f}};
  ASSERT_EQ(Find(0, 0, 1, 0.5f), 1);
  ExpectPlane(0, 0, -1, -0.5f);
  EXPECT_GT(Side(crush_.keep_point), 0);
  // A slanting line x + z / 2 = 0 meets the box's ends at x = 1 and x = -1.
  ASSERT_EQ(Find(0, 1, 0.5f, 0), 1);
  const float s = 1 / std::sqrt(5.0f);
  ExpectPlane(-2 * s, 0, -s, 0);
  crush_.keep_point = {{0, 0.2f, 0}};
  ASSERT_EQ(Find(1, 0.5f), 1);
  ExpectPlane(0, -1, 0, -0.5f);
}

TEST_F(SplitPlane, RefusesCutsNearTheEndsAndCarsThatCannotBeCut) {
  EXPECT_EQ(Find(0, 0, 1, 0.9f), 1);
  EXPECT_EQ(Find(0, 0, 1, 0.96f), 0);  // within 0.4 m of the model's end
  EXPECT_EQ(Find(0, 0, 1, -0.96f), 0);
  EXPECT_EQ(Find(0, 1, 0, 0.6f), 0);     // outside the box's middle half
  EXPECT_EQ(Find(0, 1, 0, 3), 0);        // off the grid
  EXPECT_EQ(Find(0, 0.0005f, 0, 0), 0);  // no line
  EXPECT_EQ(Find(1, 1.5f), 0);           // above the car
  crush_.twisted = 1;
  EXPECT_EQ(Find(0, 0, 1, 0), 0);
  crush_.twisted = 0;
  crush_.split = 1;
  EXPECT_EQ(Find(0, 0, 1, 0), 0);
  car_.crush_data = nullptr;
  EXPECT_EQ(Find(0, 0, 1, 0), 0);
}

TEST_F(SplitPlane, APointIsBeyondOnlyTheCutOfASplitCar) {
  const qv_vector3 ahead{{0, 0, 1}}, behind{{0, 0, -1}}, on{{0, 0, 0}};
  crush_.split_plane[2] = 1;
  EXPECT_EQ(IsPointBeyondSplitPlane(&car_, &behind), 0);
  crush_.split = 1;
  EXPECT_EQ(IsPointBeyondSplitPlane(&car_, &behind), 1);
  EXPECT_EQ(IsPointBeyondSplitPlane(&car_, &ahead), 0);
  EXPECT_EQ(IsPointBeyondSplitPlane(&car_, &on), 0);
  car_.crush_data = nullptr;
  EXPECT_EQ(IsPointBeyondSplitPlane(&car_, &behind), 0);
}

}  // namespace
