// A box dropped onto a small grid of track faces through the game's glue:
// it lands without passing through, settles flat, sleeps, and wakes when the
// game moves it.
#include <cmath>
#include <cstdlib>
#include <new>

#include "game/flow/wiring.h"
#include "game/world/track_columns.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt_local.h"
#include "physics_fixture.h"
#include "support/count_allocations.h"
#include "support/scene_fixture.h"
#include "support/zolt_boxes.h"
#include "support/zolt_stacks.h"

namespace {

constexpr float kHalf = 0.25f;  // the box's half size
constexpr uint32_t kStep = 40;

class ZoltSceneTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    InitPhysics();
    InstallAllHooks();  // the track's faces reach the library through the game's wiring
    ZoltResetWorld();
    // A 2 x 2 grid of 4-unit cells, each holding a floor of 2 x 2 tiles at y = 0.
    gTrack_columns = {};
    gTrack_columns.columns = gTrack_columns.rows = 2;
    gTrack_columns.cell_width = gTrack_columns.cell_depth = 4;
    gTrack_columns.x_origin = gTrack_columns.z_origin = -4;
    for (int r = 0; r < 2; ++r) {
      rows_[r] = cells_[r];
      for (int c = 0; c < 2; ++c) {
        qv_actor* column = QvActorAllocate(QV_ACTOR_NONE, nullptr);
        MakeModelActor(MakeFloorModel("floor", 2, 2, -4.0f + 4 * c, -4.0f + 4 * r, 0, nullptr), column);
        cells_[r][c] = {column, nullptr, nullptr};
      }
    }
    gTrack_columns.cells = rows_;
    shape_ = ZoltNewBoxShape(QV_MEMORY_APPLICATION);
    shape_->bounds = {V(-kHalf, -kHalf, -kHalf), V(kHalf, kHalf, kHalf)};
    ZoltPrepareShape(shape_);
    box->shapes = shape_;
    box->mass = 1;
    float I = (2 * kHalf) * (2 * kHalf) / 6;  // a solid cube of side 0.5
    box->inertia = V(I, I, I);
    ZoltCalcBodyBounds(box.get());
  }
  void TearDown() override {
    ZoltResetWorld();
    ZoltFreeShapeList(shape_);
    gTrack_columns = {};
    ZoltSetErrorCallback(nullptr);
    SceneTest::TearDown();
  }
  void Step() {
    ZoltStepWorld(&gPhysics_callbacks, now_, kStep);
    now_ += kStep;
  }
  // The lowest corner of the box, from its body matrix.
  float Bottom() const {
    float low = 1e9f;
    for (int k = 0; k < 8; ++k) {
      qv_vector3 c = V(k & 1 ? kHalf : -kHalf, k & 2 ? kHalf : -kHalf, k & 4 ? kHalf : -kHalf), w;
      QvMatrix34ApplyPoint(&w, &c, &box.body.matrix);
      low = std::fmin(low, w.v[1]);
    }
    return low;
  }
  tTrack_column_cell cells_[2][2];
  tTrack_column_cell* rows_[2];
  tCollision_shape* shape_ = nullptr;
  BodyWithActor box;
  uint32_t now_ = 1000;
};

TEST_F(ZoltSceneTest, ADroppedBoxLandsSettlesFlatSleepsAndWakesWhenMoved) {
  // Dropped from 1.5 units, turned a little about two axes, over the corner of four cells.
  qv_matrix34 start;
  qv_vector3 axis = zolt::Unit(V(1, 0, 0.5f));
  QvMatrix34Rotate(&start, 0x0600, &axis);
  QvMatrix34PostTranslate(&start, 0.1f, 1.5f, -0.2f);
  ZoltSetBodyAndActorMatrix(box.get(), &start);
  qv_vector3 still = V(0, 0, 0);
  ASSERT_EQ(ZoltAddBodyMoving(box.get(), nullptr, &still, &still), kZolt_ok);
  ZoltSetBodyParam(box.get(), kZolt_param_weight, 1.0);

  // Falling, then the landing stops the fall without passing through.
  float fastest = 0, lowest = 10, rebound = -1;
  int landed_at = -1, asleep_at = -1;
  ASSERT_GT(gAllocations, 0);  // the counter sees the test's own allocations
  CountEngineAllocations engine_blocks;
  long before_engine_block = gAllocations;
  QvMemFree(QvMemAllocate(16, QV_MEMORY_APPLICATION));
  ASSERT_GT(gAllocations, before_engine_block);  // and the engine's blocks
  long allocations = gAllocations;
  for (int i = 0; i < 200 && asleep_at < 0; ++i) {
    Step();
    fastest = std::fmin(fastest, box->velocity.v[1]);
    lowest = std::fmin(lowest, Bottom());
    if (landed_at < 0 && box->velocity.v[1] > -0.2f && fastest < -1) landed_at = i;
    if (landed_at >= 0) rebound = std::fmax(rebound, box->velocity.v[1]);
    if (box->asleep) asleep_at = i;
  }
  EXPECT_EQ(gAllocations, allocations);  // the steps allocated nothing
  EXPECT_LT(fastest, -1.5f);             // it fell
  EXPECT_GE(landed_at, 0);               // the faces stopped it
  EXPECT_GT(rebound, 0.0f);              // and threw it back up a little
  EXPECT_GT(lowest, 0.0f);               // never into the floor
  ASSERT_GE(asleep_at, 0) << "the box never went to sleep";
  // Flat on the floor, resting within the contact skins.
  float up = std::fmax(std::fmax(std::fabs(box->matrix.m[0][1]), std::fabs(box->matrix.m[1][1])),
                       std::fabs(box->matrix.m[2][1]));
  EXPECT_GT(up, 0.999f);  // one face of the box looks straight up
  EXPECT_NEAR(Bottom(), 0, 0.01f);
  EXPECT_EQ(box->velocity.v[1], 0.0f);
  std::printf("landed after %d sub-steps, asleep after %d, lowest corner %.4f, rests at %.4f\n", landed_at, asleep_at,
              lowest, Bottom());

  // Asleep, it stays where it is.
  qv_matrix34 resting = box->matrix;
  for (int i = 0; i < 10; ++i) Step();
  EXPECT_EQ(box->asleep, 1);
  EXPECT_EQ(box->matrix.m[3][1], resting.m[3][1]);

  // The game puts it at rest and moves it a little into the floor: it wakes and moves again.
  ASSERT_EQ(ZoltSetBodyAtRest(box.get()), kZolt_ok);
  qv_matrix34 moved = resting;
  moved.m[3][0] += 0.3f;
  moved.m[3][1] -= 0.02f;
  ASSERT_EQ(ZoltSetBodyMatrix(box.get(), &moved), kZolt_ok);
  Step();
  EXPECT_EQ(box->asleep, 0);
  EXPECT_EQ(ZoltGetBodyState(box.get()), kZolt_state_moving);
  int asleep_again = -1;
  for (int i = 0; i < 200 && asleep_again < 0; ++i) {
    Step();
    if (box->asleep) asleep_again = i;
  }
  EXPECT_GE(asleep_again, 0);
  EXPECT_GT(Bottom(), 0.0f);
  EXPECT_LT(Bottom(), 0.01f);
}

}  // namespace

namespace {

// The y of the body's centre.
float Height(const tCollision_object* b) { return b->matrix.m[3][1]; }

// Three boxes, each narrower than the one below and the top one turned a
// little: the stack settles and goes to sleep.
TEST(ZoltBoxStack, ThreeBoxesSettleOnOneAnotherAndSleep) {
  ZoltBoxWorld world;
  tCollision_object* box[3];
  for (int i = 0; i < 3; ++i) {
    qv_matrix34 pose;
    qv_vector3 up = V(0, 1, 0);
    QvMatrix34Rotate(&pose, qv_angle(i == 2 ? 0x0300 : 0), &up);
    QvMatrix34PostTranslate(&pose, 0, 0.51f + 1.01f * float(i), 0);
    float half = 0.5f - 0.1f * float(i);
    box[i] = world.AddBox(V(half, 0.5f, half), 1, pose);
  }
  CountEngineAllocations engine_blocks;
  long allocations = gAllocations;
  int asleep_at = -1;
  for (int i = 0; i < 200 && asleep_at < 0; ++i) {
    world.Step();
    if (world.Asleep() == 3) asleep_at = i;
  }
  EXPECT_EQ(gAllocations, allocations);
  ASSERT_GE(asleep_at, 0) << "heights " << Height(box[0]) << " " << Height(box[1]) << " " << Height(box[2]);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(Height(box[i]), 0.5f + float(i), 0.02f) << i;  // stacked within the contact skins
    EXPECT_NEAR(box[i]->matrix.m[1][1], 1, 1e-3) << i;         // upright
  }
  // Asleep, the stack stays as it is.
  qv_matrix34 top = box[2]->matrix;
  for (int i = 0; i < 20; ++i) world.Step();
  EXPECT_EQ(world.Asleep(), 3);
  EXPECT_EQ(box[2]->matrix.m[3][1], top.m[3][1]);
  std::printf("three boxes asleep after %d sub-steps at %.4f %.4f %.4f\n", asleep_at, Height(box[0]), Height(box[1]),
              Height(box[2]));
}

// Three boxes of one size, each a little aside from the one below.
std::vector<tCollision_object*> AddSteppedBoxes(ZoltBoxWorld& world) {
  std::vector<tCollision_object*> boxes;
  for (int i = 0; i < 3; ++i) {
    boxes.push_back(world.AddBox(V(0.5f, 0.5f, 0.5f), 1,
                                 Translation(0.05f * float(i), 0.55f + 1.05f * float(i), -0.03f * float(i))));
  }
  return boxes;
}

// Boxes resting on the ground and on one another come to rest: every box
// sleeps within 100 sub-steps (4 s), none goes further than 0.01 from where
// it first fell asleep, each stands upright on what is below it within the
// contact skins, and the steps allocate nothing.
TEST(ZoltRestingStacks, ComeToRestSleepAndStayWhereTheyRest) {
  struct Case {
    const char* what;
    std::vector<tCollision_object*> (*build)(ZoltBoxWorld&);
    std::vector<float> heights;  // resting centre heights, from the bottom up
    std::vector<int> level;      // contacts between each box and the ground
  };
  const Case cases[] = {
      {"a tower of 8 boxes, each turned a quarter from the one below",
       AddTower,
       {0.25f, 0.75f, 1.25f, 1.75f, 2.25f, 2.75f, 3.25f, 3.75f},
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"a plank on two boxes and a cube on the plank", AddBridge, {0.5f, 0.5f, 1.25f, 1.75f}, {1, 1, 2, 3}},
      {"three equal boxes, each a little aside from the one below", AddSteppedBoxes, {0.5f, 1.5f, 2.5f}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZoltBoxWorld world;
    std::vector<tCollision_object*> boxes = c.build(world);
    RestWatch watch(boxes);
    CountEngineAllocations engine_blocks;
    long allocations = gAllocations;
    for (int step = 1; step <= kTower_steps; ++step) {
      world.Step();
      watch.After(step);
    }
    EXPECT_EQ(gAllocations, allocations);
    EXPECT_GE(watch.all_asleep_from, 1);
    EXPECT_LE(watch.all_asleep_from, 100);
    EXPECT_LE(watch.drift, 0.01);
    for (size_t i = 0; i < boxes.size(); ++i) {
      float skin = 0.008f * float(c.level[i]);
      EXPECT_GE(Height(boxes[i]), c.heights[i] - 0.002f) << i;
      EXPECT_LE(Height(boxes[i]), c.heights[i] + skin) << i;
      EXPECT_GT(boxes[i]->matrix.m[1][1], 0.999f) << i;
    }
    std::printf("%s: asleep from sub-step %d, drift %.4f, top at %.4f\n", c.what, watch.all_asleep_from, watch.drift,
                Height(boxes.back()));
  }
}

}  // namespace

namespace {

TEST(ZoltInterpenetration, ABoxStartingInsideAnotherSlidesOutOfIt) {
  ZoltBoxWorld world;
  tCollision_object* below = world.AddBox(V(0.5f, 0.5f, 0.5f), 1, Translation(0, 0.51f, 0));
  // The upper box starts 0.15 deep in the lower one's top, moving away along x.
  tCollision_object* above = world.AddBox(V(0.4f, 0.25f, 0.4f), 1, Translation(0.05f, 1.11f, 0));
  qv_vector3 away = V(1.5f, 0, 0), still = V(0, 0, 0);
  ZoltSetBodyMoving(above, &away, &still, 0);
  int out_at = -1;
  for (int i = 0; i < 100; ++i) {
    world.Step();
    qv_bounds3 a, b;
    ZoltTransformBounds(&a, &above->local_bounds, &above->matrix);
    ZoltTransformBounds(&b, &below->local_bounds, &below->matrix);
    if (out_at < 0 && !ZoltBoundsOverlap(&a, &b)) out_at = i;
  }
  ASSERT_GE(out_at, 0) << "still inside at " << Height(above) << ", x " << above->matrix.m[3][0];
  EXPECT_LT(out_at, 40);
  // The lower box was not dragged along or thrown.
  EXPECT_NEAR(below->matrix.m[3][0], 0, 0.1f);
  EXPECT_NEAR(Height(below), 0.5f, 0.02f);
  std::printf("out of the lower box after %d sub-steps, now at x %.3f\n", out_at, above->matrix.m[3][0]);
}

}  // namespace
