// Sparks and shrapnel: what a scrape and a car crash make, the pools' caps
// and ring, the first move of a spark made inside a physics step, and the 3D
// line's near plane and depth test.
#include "effects/particles/sparks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>

#include "effects/particles/effects_state.h"
#include "effects/particles/flames.h"
#include "effects/particles/line_drawing.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "game/records/car.h"
#include "game/records/root_actors.h"
#include "support/game_fixture.h"

namespace {

int Live(uint32_t mask) { return std::popcount(mask); }

class SparksTest : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    ResetEffectsState();
    car_ = std::make_unique<tCar_spec>();
    car_->driver = kDriver_local_player;
    car_actor_.t.type = QV_TRANSFORM_MATRIX34;
    QvMatrix34Identity(&car_actor_.t.t.mat);
    car_actor_.t.t.mat.m[3][0] = 5;  // the car stands at x = 5
    car_->car_master_actor = &car_actor_;
    other_ = std::make_unique<tCar_spec>();
    other_->driver = kDriver_opponent;
    camera_ = QvActorAllocate(QV_ACTOR_CAMERA, nullptr);
    auto* data = static_cast<qv_camera*>(camera_->type_data);
    data->field_of_view = QvDegreesToAngle(90);
    data->hither_z = 1;
    data->yon_z = 100;
    data->aspect = 1;
    QvMatrix34Identity(&camera_matrix_);
    gScene_on_3d_card = 0;
  }
  void TearDown() override {
    gScene_on_3d_card = 1;
    QvActorFree(camera_);
    ResetEffectsState();
    GameDataTest::TearDown();
  }

  std::unique_ptr<tCar_spec> car_, other_;
  qv_actor car_actor_{};
  qv_actor* camera_ = nullptr;
  qv_matrix34 camera_matrix_{};
};

TEST_F(SparksTest, ScrapeOnSurfaceWithoutSparkFactorMakesNoSparksButPushesVelocity) {
  const qv_vector3 point{{5, 0, 0}}, impulse{{0, 0, 20}};
  qv_vector3 velocity{{0, 0, -5}};
  CreateCollisionSparks(&point, &velocity, &impulse, 0.0f, car_.get());
  EXPECT_EQ(gEffects.sparks.mask, 0u);
  // g = 1 / 200 + 100 / 400: the part into the wall goes and a tenth of the normal is added.
  EXPECT_NEAR(velocity.v[2], 0.1f, 1e-5f);
  // Nor shrapnel: the surface's factor keeps the blow below a shower's.
  EXPECT_EQ(gEffects.shrapnel.mask, 0u);
  CreateCollisionSparks(&point, &velocity, &impulse, 0.4f, car_.get());
  EXPECT_EQ(gEffects.shrapnel.mask, 0u);
  CreateCollisionSparks(&point, &velocity, &impulse, 0.5f, car_.get());
  EXPECT_EQ(Live(gEffects.shrapnel.mask), 20);
}

TEST_F(SparksTest, HardScrapeAddsSparksStuckToTheCar) {
  const qv_vector3 point{{5, 0, 0}}, impulse{{0, 0, 50}};
  qv_vector3 velocity{{0, 0, 0}};
  CreateCollisionSparks(&point, &velocity, &impulse, 1.0f, car_.get());
  // L x factor = 50: 3 + 5 sparks in the car's frame, none free (the random count stays below 1).
  int attached = 0;
  for (int i = 0; i < kMax_sparks; ++i)
    if (gEffects.sparks.InUse(i) && gEffects.sparks.slots[i].car == car_.get()) {
      ++attached;
      EXPECT_NEAR(gEffects.sparks.slots[i].position.v[0], 0.0f, 1e-6f);  // the point seen from the car
      EXPECT_NEAR(gEffects.sparks.slots[i].position.v[2], 0.01f, 1e-6f);
    }
  EXPECT_EQ(attached, 8);
}

TEST_F(SparksTest, CarCrashMakesShrapnelAndSparksFromAnImpulseOfTen) {
  struct Case {
    float impulse;
    int pieces, sparks;
  };
  for (const Case c : {Case{9.99f, 0, 0}, Case{10.0f, 12, 4}, Case{45.0f, 20, 7}}) {
    ResetEffectsState();
    qv_vector3 point{{5, 1, 0}}, velocity{{0, 0, 2}}, impulse{{0, 0, c.impulse}};
    CreateCarCrashSparks(&point, &velocity, &impulse, other_.get(), car_.get());
    EXPECT_EQ(Live(gEffects.shrapnel.mask), c.pieces) << c.impulse;
    EXPECT_EQ(Live(gEffects.sparks.mask), c.sparks) << c.impulse;
    if (c.sparks == 0) continue;
    // The player's car (the second here) holds the sparks; the point is given back in its frame.
    EXPECT_EQ(gEffects.sparks.slots[0].car, car_.get());
    EXPECT_FLOAT_EQ(point.v[0], 0.0f);
    EXPECT_FLOAT_EQ(velocity.v[2], 2.0f);
  }
}

TEST_F(SparksTest, ShrapnelRingReusesTheOldestSlot) {
  LoadShrapnelAssets();
  const qv_vector3 first{{1, 0, 0}}, second{{2, 0, 0}}, still{{0, 0, 0}}, up{{0, 1, 0}};
  CreateSmashShrapnel(&first, &still, &up, 25.0f, 0, nullptr);  // 24 asked, 20 made
  EXPECT_EQ(gEffects.shrapnel.ring, 20);
  CreateSmashShrapnel(&first, &still, &up, 10.0f, 0, nullptr);  // 12 more: slots 20..29, 0, 1
  EXPECT_EQ(Live(gEffects.shrapnel.mask), kMax_shrapnel);
  EXPECT_EQ(gEffects.shrapnel.ring, 2);
  CreateSmashShrapnel(&second, &still, &up, 10.0f, 0, nullptr);
  ASSERT_NE(gEffects.shrapnel.slots[2].actor, nullptr);
  EXPECT_FLOAT_EQ(gEffects.shrapnel.slots[2].actor->t.t.mat.m[3][0], 2.0f);
  // Without a list the pieces are the default colour or the cars' (none here).
  EXPECT_EQ(gEffects.shrapnel.slots[2].actor->material, gEffects.default_shrapnel_material);
  DisposeShrapnelAssets();
  EXPECT_EQ(gEffects.shrapnel.mask, 0u);
}

TEST_F(SparksTest, ShrapnelEndsAfterAboutASecond) {
  LoadShrapnelAssets();
  const qv_vector3 at{{0, 5, 0}}, still{{0, 0, 0}}, up{{0, 1, 0}};
  CreateSmashShrapnel(&at, &still, &up, 10.0f, 0, nullptr);
  int frames = 0;
  while (gEffects.shrapnel.mask && frames < 100) {
    UpdateEffects(40);
    ++frames;
  }
  // One frame for the pending first move, 1000 ms of age, the marking frame and the frame it leaves.
  EXPECT_EQ(frames, 28);
  DisposeShrapnelAssets();
}

// The replay clears and refills the pools from its records; left, the race's
// own effects come back, each piece in the world only while its slot is.
TEST_F(SparksTest, LeftReplayBringsBackThePoolsWithTheirPiecesInTheWorld) {
  CreateRootActors();
  LoadShrapnelAssets();
  const qv_vector3 at{{1, 2, 3}}, still{{0, 0, 0}}, up{{0, 1, 0}};
  CreateSmashShrapnel(&at, &still, &up, 10.0f, 0, nullptr);  // slots 0..11
  tSpark& spark = gEffects.sparks.slots[4];
  spark = {};
  spark.time_left = 600;
  spark.position = {{7, 0, 0}};
  spark.car = car_.get();
  gEffects.sparks.mask = 1u << 4;
  gEffects.sparks.ring = 5;
  qv_actor* fire = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  gEffects.flames.slots[1].flame_actor = fire;
  ToggleFlameSlot(1, 1, car_.get(), &car_actor_, 0, 0);  // lit: its sprites join the world
  ASSERT_EQ(fire->parent, gMoving_actors_root);
  const tEffects_state before = gEffects;

  KeepEffectsAside();
  // The replay's steps: every pool emptied, then the frame's records.
  ClearSparks();
  ClearShrapnel();
  ToggleFlameSlot(1, 1, car_.get(), &car_actor_, 0, 0);
  const qv_vector3 elsewhere{{9, 9, 9}};
  SetShrapnelPiece(20 | 0x8000, elsewhere, 300, nullptr);
  SetSpark(2, elsewhere, elsewhere);
  BringEffectsBack();

  EXPECT_EQ(gEffects.sparks.mask, before.sparks.mask);
  EXPECT_EQ(gEffects.sparks.ring, 5);
  EXPECT_FLOAT_EQ(spark.position.v[0], 7.0f);
  EXPECT_EQ(spark.car, car_.get());
  EXPECT_EQ(gEffects.shrapnel.mask, before.shrapnel.mask);
  EXPECT_EQ(gEffects.shrapnel.ring, before.shrapnel.ring);
  for (int i = 0; i < kMax_shrapnel; ++i) {
    const tShrapnel_piece& p = gEffects.shrapnel.slots[i];
    ASSERT_EQ(p.actor, before.shrapnel.slots[i].actor);
    EXPECT_EQ(p.actor->parent, i < 12 ? gMoving_actors_root : nullptr) << i;
    EXPECT_EQ(p.age, before.shrapnel.slots[i].age) << i;
  }
  EXPECT_FLOAT_EQ(gEffects.shrapnel.slots[0].actor->t.t.mat.m[3][2], 3.0f);
  EXPECT_EQ(gEffects.flames.mask, before.flames.mask);
  EXPECT_EQ(fire->parent, gMoving_actors_root);

  ClearSmokeAndFlames();
  gEffects.flames.slots[1].flame_actor = nullptr;
  QvActorFree(fire);
  DisposeShrapnelAssets();
  DisposeRootActors();
}

TEST_F(SparksTest, SparkMadeInsideAStepMovesItsPendingTimeFirst) {
  qv_pixelmap* colour = QvPixelmapAllocate(QV_PMT_INDEX_8, 64, 64, nullptr, 0);
  tSpark& s = gEffects.sparks.slots[0];
  s = {};
  s.time_left = 1000;
  s.pending_ms = 30;
  s.velocity = {{1, 0, 0}};
  gEffects.sparks.mask = 1;
  DrawSparks(camera_, colour, &camera_matrix_, 40);
  EXPECT_EQ(s.time_left, 990);
  EXPECT_FLOAT_EQ(s.position.v[0], 0.03f);
  EXPECT_EQ(s.pending_ms, 0);
  // A spark whose time ran out moves (and is drawn) once more as its slot frees.
  s.time_left = -5;
  DrawSparks(camera_, colour, &camera_matrix_, 40);
  EXPECT_EQ(gEffects.sparks.mask, 0u);
  EXPECT_GT(s.position.v[0], 0.03f);
  QvPixelmapFree(colour);
}

// ---------------------------------------------------------------- the line

class LineTest : public SparksTest {
 protected:
  void SetUp() override {
    SparksTest::SetUp();
    colour_ = QvPixelmapAllocate(QV_PMT_INDEX_8, 16, 4, nullptr, 0);
    depth_ = QvPixelmapAllocate(QV_PMT_DEPTH_16, 16, 4, nullptr, 0);
    table_ = QvPixelmapAllocate(QV_PMT_INDEX_8, 256, 4, nullptr, 0);
    QvPixelmapFill(colour_, 5);
    QvPixelmapFill(depth_, 0xFFFF);
    // Row r turns colour c into c + 10 (r + 1).
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 256; ++c) Row(table_, r)[c] = static_cast<uint8_t>(c + 10 * (r + 1));
  }
  void TearDown() override {
    QvPixelmapFree(table_);
    QvPixelmapFree(depth_);
    QvPixelmapFree(colour_);
    SparksTest::TearDown();
  }
  static uint8_t* Row(qv_pixelmap* pm, int y) { return static_cast<uint8_t*>(pm->pixels) + y * pm->row_bytes; }
  uint16_t& Depth(int x, int y) { return reinterpret_cast<uint16_t*>(Row(depth_, y))[x]; }

  qv_pixelmap *colour_ = nullptr, *depth_ = nullptr, *table_ = nullptr;
};

TEST_F(LineTest, DepthTestIsStrictAndRowsRunDownTheTable) {
  // Depth 0 everywhere on the line: (1 - 0) x 32768.
  Depth(3, 2) = 32768;  // equal: kept
  Depth(4, 2) = 100;    // nearer: kept
  Depth(5, 2) = 32769;  // farther: drawn
  RasteriseLine(qv_vector3{{-8, 0, 0}}, qv_vector3{{7, 0, 0}}, 1.0f, colour_, depth_, table_);
  EXPECT_EQ(Row(colour_, 2)[0], 15);  // the tail takes the first row
  EXPECT_EQ(Row(colour_, 2)[3], 5);
  EXPECT_EQ(Row(colour_, 2)[4], 5);
  EXPECT_NE(Row(colour_, 2)[5], 5);
  EXPECT_EQ(Depth(5, 2), 32768);
  EXPECT_GT(Row(colour_, 2)[15], 15);  // the head is further down the table
  EXPECT_EQ(Row(colour_, 1)[0], 5);    // no other row touched
}

TEST_F(LineTest, FractionOutOfRangeOrSegmentOffTheMapDrawsNothing) {
  const uint8_t before = Row(colour_, 2)[0];
  RasteriseLine(qv_vector3{{-8, 0, 0}}, qv_vector3{{7, 0, 0}}, 0.0005f, colour_, depth_, table_);
  RasteriseLine(qv_vector3{{-8, 0, 0}}, qv_vector3{{7, 0, 0}}, 1.5f, colour_, depth_, table_);
  RasteriseLine(qv_vector3{{-30, 20, 0}}, qv_vector3{{30, 20, 0}}, 1.0f, colour_, depth_, table_);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(Row(colour_, y)[x], before);
}

TEST_F(LineTest, SegmentNearerThanTheHitherPlaneIsRefusedAndACrossingOneIsCut) {
  SetLineProjection(camera_, colour_, &camera_matrix_);
  EXPECT_EQ(DrawLineSegment3D(qv_vector3{{0, 0, -0.5f}}, qv_vector3{{1, 0, -0.9f}}, colour_, depth_, table_), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(Row(colour_, y)[x], 5);
  // From in front of the camera to behind it: drawn from the plane on.
  EXPECT_EQ(DrawLineSegment3D(qv_vector3{{0.5f, 0, -10}}, qv_vector3{{-0.2f, 0, 5}}, colour_, depth_, table_), 1);
  int drawn = 0;
  for (int x = 0; x < 16; ++x) drawn += Row(colour_, 2)[x] != 5;
  EXPECT_GT(drawn, 0);
  gScene_on_3d_card = 1;
  EXPECT_EQ(DrawLineSegment3D(qv_vector3{{0, 0, -5}}, qv_vector3{{1, 0, -5}}, colour_, depth_, table_), 999);
}

}  // namespace
