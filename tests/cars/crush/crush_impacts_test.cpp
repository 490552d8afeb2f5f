// Denting at contact points: the distance to up to four points, the dent
// stopped at the limit box, the impact queue's limits, the refusals of the
// loose-part queue and the door key.
#include "cars/crush/crush_impacts.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cars/crush_data.h"
#include "crush_test_models.h"
#include "engine/scene/qv_actor.h"
#include "game/flow/wiring.h"
#include "game/records/game_flags.h"
#include "game/records/net_mode.h"
#include "physics/zolt/zolt_types.h"
#include "support/vector_literal.h"

namespace {

TEST(PointSetDistance, ByPointCount) {
  struct Case {
    const char* what;
    std::vector<qv_vector3> points;
    qv_vector3 p;
    float expected;
  } const cases[] = {
      {"no points", {}, V(5, 5, 5), 0},
      {"one point", {V(0, 0, 0)}, V(1, 2, 2), 9},
      {"segment, beside", {V(0, 0, 0), V(1, 0, 0)}, V(0.5f, 1, 0), 1},
      {"segment, past its end", {V(0, 0, 0), V(1, 0, 0)}, V(2, 0, 0), 1},
      {"triangle, over it", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, V(0.2f, 0.2f, 3), 9},
      {"triangle, outside p0-p1", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, V(0.5f, -1, 0), 1},
      {"triangle, outside p2-p0", {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, V(-1, 0.5f, 2), 5},
      {"rectangle at p0, fourth ignored", {V(0, 0, 0), V(2, 0, 0), V(0, 1, 0), V(99, 99, 99)}, V(3, 2, 0), 2},
      {"rectangle at p1", {V(0, 1, 0), V(0, 0, 0), V(2, 0, 0), V(0, 0, 0)}, V(1, 0.5f, -2), 4},
      {"rectangle at p2", {V(0, 1, 0), V(2, 0, 0), V(0, 0, 0), V(0, 0, 0)}, V(3, 0.5f, 0), 1},
      {"four equal points", {V(1, 1, 1), V(1, 1, 1), V(1, 1, 1), V(1, 1, 1)}, V(1, 1, 3), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(PointSetDistanceSquared(&c.p, int(c.points.size()), c.points.data()), c.expected, 1e-5f);
  }
}

TEST(DistinctPoints, KeepTheFirstFourUnequal) {
  const qv_vector3 points[6] = {V(1, 0, 0), V(1, 0, 0), V(2, 0, 0), V(1, 0, 0), V(3, 0, 0), V(4, 0, 0)};
  qv_vector3 out[4];
  ASSERT_EQ(MakeDistinctPoints(6, points, out), 2);  // only the first four are looked at
  EXPECT_EQ(out[1].v[0], 2);
}

class CrushAtPoints : public testing::Test {
 protected:
  void SetUp() override { SetTestCrushSettings(); }
};

// The box's face in the push's direction is z = 0.05: a vertex outside moves
// up to it at most, one on it or inside does not move, one out of reach
// neither.
TEST_F(CrushAtPoints, StopAtTheLimitBoxFace) {
  const float box[6] = {-1, -1, -1, 1, 1, 0.05f};
  const qv_vector3 push = V(0, 0, -0.1f);
  for (int copies : {1, 4}) {
    SCOPED_TRACE(copies);
    TestCrushModel m({V(0, 0, 0.06f), V(0, 0, 0.05f), V(0, 0, 0), V(0.02f, 0, 0.3f), V(0, 0, 0.08f), V(0.1f, 0, 0.1f)});
    const qv_vector3 points[4] = {V(0, 0, 0.06f), V(0, 0, 0.06f), V(0, 0, 0.06f), V(0, 0, 0.06f)};
    CrushModelAtPoints(&m.model, copies, points, &push, box);
    EXPECT_FLOAT_EQ(m.At(0).v[2], 0.05f);  // weight 1, room 0.1: to the face
    EXPECT_FLOAT_EQ(m.At(1).v[2], 0.05f);  // on the face
    EXPECT_FLOAT_EQ(m.At(2).v[2], 0.0f);   // inside
    EXPECT_FLOAT_EQ(m.At(3).v[2], 0.3f);   // beyond the impact radius
    EXPECT_FLOAT_EQ(m.At(4).v[2], 0.05f);  // weight 0.86, room 0.3: to the face
    // Weight 1 - distance in metres (0.26), under its room of 0.5: moves by the weight.
    const float weight = 1 - std::sqrt((0.01f + 0.04f * 0.04f) * 47.61f);
    EXPECT_NEAR(m.At(5).v[2], 0.1f - 0.1f * weight, 1e-6f);
    EXPECT_FLOAT_EQ(m.At(5).v[0], 0.1f);
    EXPECT_TRUE(m.model.flags & QV_MODF_CUSTOM_RENDER);  // prepared again before its next render
  }
}

TEST_F(CrushAtPoints, AModelOutOfReachIsNotLookedAt) {
  TestCrushModel m({V(5, 5, 5), V(5.1f, 5, 5)});
  const qv_vector3 point = V(0, 0, 0), push = V(-1, 0, 0);
  EXPECT_EQ(IsModelOutOfCrushReach(&m.model, 1, &point, gCrush_settings.impact_radius_squared), 1);
  const float box[6] = {-1, -1, -1, 1, 1, 1};
  CrushModelAtPoints(&m.model, 1, &point, &push, box);
  EXPECT_FALSE(m.model.flags & QV_MODF_CUSTOM_RENDER);
  const qv_vector3 near = V(5.05f, 5.1f, 5);
  EXPECT_EQ(IsModelOutOfCrushReach(&m.model, 1, &near, gCrush_settings.impact_radius_squared), 0);
}

class ImpactQueue : public testing::Test {
 protected:
  void SetUp() override {
    SetTestCrushSettings();
    ClearCrushQueues();
    for (tCar_spec& car : cars_) {
      car.damage_multiplier = 1;
      car.crush_data = &crush_;
    }
  }
  void TearDown() override { ClearCrushQueues(); }
  void Hit(tCar_spec* car, float strength, int32_t seed = 0) {
    const qv_vector3 point = V(0, 0, 0), impact = V(0, strength, 0);
    CrushFromCarImpact(car, 1, &point, &impact, seed);
  }
  tCar_crush crush_{};
  tCar_spec cars_[9]{};
};

TEST_F(ImpactQueue, KeepsImpactsAboveTheThresholdCappedAtTen) {
  const qv_vector3 points[3] = {V(0, 0, 0), V(0, 0, 0), V(2, 0, 4)};
  const qv_vector3 impact = V(0, 0, -12);
  CrushFromCarImpact(&cars_[0], 3, points, &impact, 1234);
  Hit(&cars_[0], 0.5f);  // exactly the threshold: not queued
  Hit(&cars_[0], 0.51f);
  const tCar_impacts& entry = gCrush_impacts[0];
  ASSERT_EQ(entry.car, &cars_[0]);
  ASSERT_EQ(entry.count, 2);
  const tCrush_impact& first = entry.impacts[0];
  EXPECT_EQ(first.count, 2);
  EXPECT_FLOAT_EQ(first.amount, 10);
  EXPECT_FLOAT_EQ(first.direction.v[2], -1);
  EXPECT_FLOAT_EQ(first.centre.v[0], 1);
  EXPECT_FLOAT_EQ(first.centre.v[2], 2);
  EXPECT_EQ(first.seed, 1234);
  EXPECT_FLOAT_EQ(entry.impacts[1].amount, 0.51f);
  // The damage multiplier scales the amount; a split car takes nothing.
  cars_[1].damage_multiplier = 0.1f;
  Hit(&cars_[1], 4);
  EXPECT_EQ(gCrush_impacts[1].car, nullptr);
  crush_.split = 1;
  Hit(&cars_[0], 3);
  EXPECT_EQ(entry.count, 2);
}

TEST_F(ImpactQueue, AFifthImpactReplacesTheWeakestOnlyWhenStronger) {
  for (float s : {3.0f, 1.0f, 2.0f, 1.0f}) Hit(&cars_[0], s);
  Hit(&cars_[0], 1.0f, 5);  // as weak as the weakest: dropped
  const tCar_impacts& entry = gCrush_impacts[0];
  for (const tCrush_impact& i : entry.impacts) EXPECT_NE(i.seed, 5);
  Hit(&cars_[0], 4.0f, 6);  // replaces the first of the two weakest
  EXPECT_EQ(entry.count, 4);
  EXPECT_FLOAT_EQ(entry.impacts[1].amount, 4);
  EXPECT_FLOAT_EQ(entry.impacts[3].amount, 1);
}

TEST_F(ImpactQueue, ANinthCarIsDropped) {
  for (int c = 0; c < 8; ++c) Hit(&cars_[c], 1);
  Hit(&cars_[8], 9);
  for (const tCar_impacts& entry : gCrush_impacts) EXPECT_NE(entry.car, &cars_[8]);
  Hit(&cars_[7], 2);  // a car already queued still gets its impact
  EXPECT_EQ(gCrush_impacts[7].count, 2);
}

TEST(LoosePartQueue, RefusesWhatCannotComeLoose) {
  tDetach_data detach{};
  tCrush_data part{}, flap_only{};
  part.detach = &detach;
  tLod_table table{{}, &part, nullptr}, table_no_detach{{}, &flap_only, nullptr};
  qv_actor actors[kMax_loose_parts + 2]{};
  for (qv_actor& a : actors) a.user = &table;
  qv_actor no_table{}, no_detach{};
  no_detach.user = &table_no_detach;
  tCar_crush crush{};
  tCar_spec car{};
  car.crush_data = &crush;
  crush.jointed_count = 1;
  crush.jointed[0].actor = &actors[1];

  ClearLooseParts();
  gNet_mode = eNet_mode_client;
  QueuePartToLoosen(&actors[0], &car);
  EXPECT_EQ(gLoose_part_count, 0) << "a client never decides";
  gNet_mode = eNet_mode_host;
  QueuePartToLoosen(&actors[0], &car);
  gNet_mode = eNet_mode_none;
  QueuePartToLoosen(&actors[0], &car);  // already queued
  QueuePartToLoosen(&actors[1], &car);  // already jointed
  QueuePartToLoosen(&no_table, &car);
  QueuePartToLoosen(&no_detach, &car);
  EXPECT_EQ(gLoose_part_count, 1);
  for (int i = 2; i < kMax_loose_parts + 2; ++i) QueuePartToLoosen(&actors[i], &car);
  EXPECT_EQ(gLoose_part_count, kMax_loose_parts);
  EXPECT_EQ(gLoose_parts[kMax_loose_parts - 1].actor, &actors[kMax_loose_parts]);
  ClearLooseParts();
}

// The door key asks every shut door of the viewed car to open (spin 20) and
// every open one to shut; other flaps and doors already asked are left.
TEST(DoorKey, TogglesTheViewedCarsDoors) {
  InstallAllHooks();  // the viewed car comes from the camera through the wiring
  tFlap_data shut_door{}, open_door{}, bonnet{};
  shut_door.door = open_door.door = 1;
  open_door.open = 1;
  tCrush_data parts[3]{};
  parts[0].flap = &shut_door;
  parts[1].flap = &open_door;
  parts[2].flap = &bonnet;
  tLod_table tables[3] = {{{}, &parts[0], nullptr}, {{}, &parts[1], nullptr}, {{}, &parts[2], nullptr}};
  qv_actor root{}, actors[3]{};
  for (int i = 0; i < 3; ++i) {
    actors[i].user = &tables[i];
    actors[i].parent = &root;
    actors[i].next = i < 2 ? &actors[i + 1] : nullptr;
  }
  root.children = &actors[0];
  tCollision_object body{};
  body.actor = &root;
  tCar_spec car{};
  car.collision_object = &body;
  gGame_flags.viewed_car = &car;
  ClearFlapRequests();
  QueueFlapRequest(&actors[1], &car, 1, 0);  // already asked: left as it is
  ToggleCarDoors();
  gGame_flags.viewed_car = nullptr;
  ASSERT_EQ(gFlap_request_count, 2);
  EXPECT_EQ(gFlap_requests[1].actor, &actors[0]);
  EXPECT_EQ(gFlap_requests[1].open, 1);
  EXPECT_FLOAT_EQ(gFlap_requests[1].spin, kDoor_open_spin);
  EXPECT_EQ(gFlap_requests[0].open, 1);
  ClearFlapRequests();
  ToggleCarDoors();  // nothing viewed: nothing asked (no player's car either)
  EXPECT_EQ(gFlap_request_count, 0);
}

}  // namespace
