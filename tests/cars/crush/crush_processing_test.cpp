// The per-frame crush: the packed impact byte for byte, crush or twist at
// the threshold, parts coming loose a second apart, the quantised network
// impact, and a loaded car's collision shape rebuilt from its dented samples.
#include "cars/crush/crush_processing.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cars/crush/crush_impacts.h"
#include "crush_test_models.h"
#include "engine/scene/qv_actor.h"
#include "game/records/net_mode.h"
#include "game/roster/race_cars.h"
#include "physics/physics_glue.h"
#include "services/game_clock.h"
#include "support/car_fixture.h"
#include "support/vector_literal.h"
#include "support/zolt_boxes.h"

namespace {

uint16_t U16At(const tPacked_impact& p, int at) { return uint16_t(p.bytes[at] | p.bytes[at + 1] << 8); }

TEST(PackedImpact, HasItsFortyBytesInPlace) {
  tCrush_impact impact{};
  impact.count = 2;
  impact.points[0] = V(-10, 0, 10);
  impact.points[1] = V(5, 5, 5);
  impact.points[2] = V(7, 7, 7);  // beyond the count: not sent
  impact.amount = 10;
  impact.direction = V(1, 0, -1);
  impact.seed = 0x12345678;
  tPacked_impact packed;
  std::memset(packed.bytes, 0xAA, sizeof packed.bytes);
  PackCrushImpact(&impact, &packed);
  EXPECT_EQ(packed.bytes[0], 2);
  EXPECT_EQ(packed.bytes[1], 0);
  EXPECT_EQ(U16At(packed, 2), 0);      // -10
  EXPECT_EQ(U16At(packed, 6), 65535);  // +10
  EXPECT_EQ(U16At(packed, 8), U16At(packed, 10));
  for (int at = 14; at < 26; ++at) EXPECT_EQ(packed.bytes[at], 0) << at;
  EXPECT_EQ(U16At(packed, 26), 65535) << "amounts run over 0..10 at both ends";
  EXPECT_EQ(U16At(packed, 28), 65535);
  EXPECT_EQ(U16At(packed, 32), 0);
  EXPECT_EQ(packed.bytes[34] | packed.bytes[35], 0);
  EXPECT_EQ(packed.bytes[36], 0x78);
  EXPECT_EQ(packed.bytes[39], 0x12);

  tCrush_impact back{};
  ASSERT_EQ(UnpackCrushImpact(&back, &packed), 1);
  EXPECT_EQ(back.count, 2);
  EXPECT_NEAR(back.centre.v[0], -2.5f, 1e-3f);
  EXPECT_NEAR(back.centre.v[2], 7.5f, 1e-3f);
  EXPECT_FLOAT_EQ(back.amount, 10);
  EXPECT_NEAR(back.direction.v[2], -1, 1e-4f);
  EXPECT_EQ(back.seed, 0x12345678);
  // A count no impact has is refused (a mean of no points is no number).
  for (uint8_t bad : {0, 5}) {
    packed.bytes[0] = bad;
    EXPECT_EQ(UnpackCrushImpact(&back, &packed), 0);
    EXPECT_EQ(back.count, 2);
  }
}

class PerFrameCrush : public testing::Test {
 protected:
  void SetUp() override {
    SetTestCrushSettings();
    ClearCrushQueues();
    gNext_loose_time = 0;
    gNet_mode = eNet_mode_none;
    resetClock();
    crush_.impact_factor = 1;
    car_.crush_data = &crush_;
    car_.damage_multiplier = 1;
    car_.pristine = 1;
    master_.t.type = QV_TRANSFORM_IDENTITY;
    car_.car_master_actor = &master_;
  }
  void TearDown() override {
    ClearCrushQueues();
    gNet_mode = eNet_mode_none;
    resetClock();
  }
  static void resetClock() { gGame_clock = {}; }
  void Hit(float strength, qv_vector3 point = V(0, 0, 0)) {
    const qv_vector3 impact = V(0, 0, -strength);
    CrushFromCarImpact(&car_, 1, &point, &impact, 77);
  }
  tCar_crush crush_{};
  qv_actor master_{};
  tCar_spec car_{};
};

// impact_factor x amount equal to the twist threshold is crushed; above it
// is not crushed, and without the twist draw nothing at all happens.
TEST_F(PerFrameCrush, CrushesUpToTheTwistThreshold) {
  Hit(5.01f);
  ProcessCrush();
  EXPECT_EQ(car_.pristine, 1);
  EXPECT_EQ(gCrush_impacts[0].car, nullptr) << "the queue lives one frame";
  EXPECT_FLOAT_EQ(gCrush_impacts[0].impacts[0].amount, 5.01f);
  gCrush_settings.twist_chance = 100;  // a twist candidate, which this car does not take
  Hit(5.01f);
  ProcessCrush();
  EXPECT_EQ(car_.pristine, 1);
  EXPECT_FLOAT_EQ(gCrush_impacts[0].impacts[0].amount, 5.01f);
  Hit(5);
  ProcessCrush();
  EXPECT_EQ(car_.pristine, 0);
}

// In a network game this machine crushes with the values the peers
// receive; outside one (asking a host counts as outside) with its own.
TEST_F(PerFrameCrush, ANetworkGameCrushesWithTheQuantisedImpact) {
  for (eNet_mode mode : {eNet_mode_host, eNet_mode_client, eNet_mode_enquiring}) {
    SCOPED_TRACE(mode);
    gNet_mode = mode;
    const qv_vector3 point = V(1.23456f, -0.3333f, 2.71828f);
    Hit(3.3333f, point);
    tCrush_impact expected = gCrush_impacts[0].impacts[0];
    if (mode != eNet_mode_enquiring) {
      tPacked_impact packed;
      PackCrushImpact(&expected, &packed);
      UnpackCrushImpact(&expected, &packed);
      EXPECT_NE(expected.points[0].v[0], point.v[0]);
    }
    ProcessCrush();
    const tCrush_impact& applied = gCrush_impacts[0].impacts[0];
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(applied.points[0].v[a], expected.points[0].v[a]);
      EXPECT_EQ(applied.centre.v[a], expected.centre.v[a]);
    }
    EXPECT_EQ(applied.amount, expected.amount);
    EXPECT_EQ(applied.seed, 77);
  }
}

// Loose parts come one a second, the last added first; a part in a twisted
// car's bent zone is dropped without holding the next one back.
TEST_F(PerFrameCrush, PartsComeLooseASecondApart) {
  tDetach_data detach{};
  tCrush_data part{};
  part.detach = &detach;
  tLod_table table{{}, &part, nullptr};
  qv_actor first{}, second{};
  first.user = second.user = &table;
  QueuePartToLoosen(&first, &car_);
  QueuePartToLoosen(&second, &car_);
  gGame_clock.frame_time_stamp = 5000;
  ProcessCrush();
  ASSERT_EQ(gLoose_part_count, 1);
  EXPECT_EQ(gLoose_parts[0].actor, &first);
  EXPECT_EQ(gNext_loose_time, GetGameTime() + kLoose_part_interval);
  gGame_clock.frame_time_stamp += kLoose_part_interval;  // exactly the time: not yet past it
  ProcessCrush();
  EXPECT_EQ(gLoose_part_count, 1);
  gGame_clock.frame_time_stamp += 1;
  ProcessCrush();
  EXPECT_EQ(gLoose_part_count, 0);
  // A twisted car's part in the 40 % next to the pivot (a part without a model counts).
  crush_.twisted = 1;
  crush_.twist.pivot.v[2] = 1;
  crush_.twist.blend_box[2] = -1;
  QueuePartToLoosen(&first, &car_);
  const uint32_t next = gNext_loose_time;
  gGame_clock.frame_time_stamp += 2 * kLoose_part_interval;
  ProcessCrush();
  EXPECT_EQ(gLoose_part_count, 0);
  EXPECT_EQ(gNext_loose_time, next);
}

TEST(TwistZone, IsTheFortyPercentNextToThePivot) {
  TestCrushModel front({V(0, 0, -0.5f), V(0, 0, -0.1f)});  // reaches z = -0.1
  tLod_table table{{&front.model, nullptr}, nullptr, nullptr};
  qv_actor actor{};
  actor.user = &table;
  // Pivot 0, far end -1: the zone is above z = -0.6.
  EXPECT_EQ(IsPartInTwistZone(&actor, 0, -1), 1);
  EXPECT_EQ(IsPartInTwistZone(&actor, -1, 0), 1);      // z0 = -0.4: min z -0.5 is below it
  EXPECT_EQ(IsPartInTwistZone(&actor, -2, -0.5f), 0);  // z0 = -1.1: nothing below it
  qv_actor bare{};
  EXPECT_EQ(IsPartInTwistZone(&bare, 0, 1), 1);
}

class LoadedCarCrush : public CarFileTest {
 protected:
  void SetUp() override {
    CarFileTest::SetUp();
    WriteCar({});
    Load();
    car_.damage_multiplier = 1;
    SetTestCrushSettings();
    ClearCrushQueues();
    gActive_car_list[0] = &car_;
    gActive_car_count = 1;
  }
  void TearDown() override {
    gActive_car_count = 0;
    ClearCrushQueues();
    CarFileTest::TearDown();
  }
};

// A hit from behind dents the body's shape: the samples near it move in,
// the rebuilt shape takes their place as the body's, quantised as peers
// would receive it.
TEST_F(LoadedCarCrush, ADentRebuildsTheBodysShape) {
  tCar_crush* crush = car_.crush_data;
  ASSERT_NE(crush, nullptr);
  tCrush_shape& shape = crush->shapes[0];
  const tCollision_shape* before = shape.shape;
  int sample = -1;
  for (int p = 0; p < shape.point_count; ++p)
    if (shape.samples[p].initial.v[2] > 0.29f && shape.samples[p].initial.v[1] > 0.19f) sample = p;
  ASSERT_GE(sample, 0);
  const qv_vector3 corner = shape.samples[sample].initial;
  const qv_vector3 impact = V(0, 0, -2);
  CrushFromCarImpact(&car_, 1, &corner, &impact, 0);
  ProcessCrush();
  EXPECT_EQ(crush->changed, 0);
  EXPECT_EQ(crush->state_changed, 1);
  EXPECT_NE(shape.shape, before);
  EXPECT_EQ(car_.collision_object->shapes, shape.shape);
  const tCrush_sample& s = shape.samples[sample];
  EXPECT_LT(s.current.v[2], corner.v[2] - 0.01f);
  bool in_hull = false;
  for (int p = 0; p < shape.shape->hull.point_count; ++p)
    in_hull |= std::memcmp(&shape.shape->hull.points[p], &s.current, sizeof s.current) == 0;
  EXPECT_TRUE(in_hull);
  tPacked_vector3 packed;
  PackVectorTo16Bit(&packed, &s.target, -10, 10);
  qv_vector3 quantised;
  UnpackVectorFrom16Bit(&quantised, &packed, -10, 10);
  EXPECT_EQ(s.target.v[2], quantised.v[2]);
}

// With bit 4 a sample pushed out of the current hull comes back onto it.
TEST_F(LoadedCarCrush, SamplesStayInsideTheHullTheyHad) {
  tCar_crush* crush = car_.crush_data;
  tCrush_shape& shape = crush->shapes[0];
  shape.samples[0].target.v[0] -= 0.5f;
  crush->changed = 7;
  EXPECT_EQ(ApplyCrushedShapes(&car_), 0);
  EXPECT_NEAR(shape.samples[0].current.v[0], shape.samples[0].initial.v[0], 1e-3f);
}

// A shape that grew into another body pushes the car out along the way
// out, the step doubling while the way stays the same; when ten tries find
// no free place the car keeps its old shape and place, and its changed bits.
TEST_F(LoadedCarCrush, AGrownShapePushesTheCarOutOrGivesUp) {
  struct Case {
    const char* what;
    qv_vector3 centre, half;  // of the body the car overlaps
    int result;
    float moved_x;
  } const cases[] = {
      // The body's side at x = 0.05 cuts the car (x -0.1..0.1): free after five pushes.
      {"pushed out", {{-99.95f, 0, 0}}, {{100, 100, 100}}, 0, 0.007246377f * (1 + 2 + 4 + 8 + 16)},
      // A wide thin slab through the car's middle: sideways pushes never leave it.
      {"stuck", {{0, 0.12f, 0}}, {{100, 0.01f, 100}}, 1, 0},
  };
  tCollision_object* body = car_.collision_object;
  tCar_crush* crush = car_.crush_data;
  const tWorld_callbacks saved_world = gWorld_callbacks;
  gWorld_callbacks.faces_in_box = [](tFace_query_box*, tCollision_face*, int, tWorld_callbacks*) { return 0; };
  gProgram_state.race_running = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZoltBoxWorld world;
    qv_matrix34 pose;
    QvMatrix34Identity(&pose);
    for (int a = 0; a < 3; ++a) pose.m[3][a] = c.centre.v[a];
    tCollision_object* other = world.AddBox(c.half, 1, pose);
    ZoltTransformBounds(&other->swept_bounds, &other->local_bounds, &other->matrix);
    QvMatrix34Identity(&pose);
    ZoltSetBodyAndActorMatrix(body, &pose);
    const tCollision_shape* old_shapes = body->shapes;
    crush->changed = 3;  // grown (no bit 4): the car must find room
    EXPECT_EQ(ApplyCrushedShapes(&car_), c.result);
    EXPECT_NEAR(body->matrix.m[3][0], c.moved_x, 1e-4f);
    EXPECT_EQ(crush->changed, c.result ? 3 : 0);
    EXPECT_EQ(body->shapes == old_shapes, c.result == 1);
  }
  gProgram_state.race_running = 0;
  gWorld_callbacks = saved_world;
}

}  // namespace
