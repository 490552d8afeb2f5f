// Oil spills: one spill per car in 5 s and slot reuse, the player car's
// engine rule, the ground fit's slope rule, growth and stopping, the point
// test, the wheels' grip in oil and item 30.
#include "cars/oil_spills.h"

#include <gtest/gtest.h>

#include "engine/scene/qv_actor.h"
#include "game/records/root_actors.h"
#include "services/game_clock.h"
#include "support/driving_world.h"
#include "support/game_fixture.h"
#include "support/zolt_faces.h"

namespace {

// The faces the ground fit finds: flat ground, or a tilted plane, with an
// optional wall standing at x = 1 (1 facing the spill, 2 facing away).
qv_vector3 gGround_normal = {{0, 1, 0}};
int gWall = 0;
int TestFaces(tFace_query_box*, tCollision_face* faces, int capacity, tWorld_callbacks*) {
  // The plane through the origin with normal n, as two big triangles.
  const qv_vector3 n = gGround_normal;
  const float h = 50;
  auto y = [&](float x, float z) { return -(n.v[0] * x + n.v[2] * z) / n.v[1]; };
  int count = 0;
  faces[count++] = Face({{-h, y(-h, -h), -h}}, {{-h, y(-h, h), h}}, {{h, y(h, h), h}}, nullptr);
  faces[count++] = Face({{-h, y(-h, -h), -h}}, {{h, y(h, h), h}}, {{h, y(h, -h), -h}}, nullptr);
  const qv_vector3 low_near{{1, -1, -h}}, low_far{{1, -1, h}}, high{{1, 5, -h}};
  if (gWall == 1 && count < capacity) faces[count++] = Face(low_near, low_far, high, nullptr);
  if (gWall == 2 && count < capacity) faces[count++] = Face(low_near, high, low_far, nullptr);
  return count;
}

class OilSpills : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    CreateRootActors();
    InitOilSpills();
    gGround_normal = {{0, 1, 0}};
    gWall = 0;
    gWorld_callbacks.faces_in_box = TestFaces;
    car_ = world_.AddCar(0, 0, kDriver_opponent);
    car_->pos = {{0, 0.02f, 0}};
    At(1000);
  }
  void TearDown() override {
    ResetOilSpillsForTests();
    DisposeRootActors();
    GameDataTest::TearDown();
  }
  static void At(uint32_t t) { gGame_clock.frame_time_stamp = t; }
  static int SlotOf(const tCar_spec* car) {
    for (int i = 0; i < kOil_spill_slots; ++i)
      if (gOil_spills[i].car == car && gOil_spills[i].source_actor) return i;
    return -1;
  }
  static bool Shown(int i) { return gOil_spills[i].actor->render_style == QV_RSTYLE_FACES; }
  // The car's spill, shown at 1500.
  int ShownSpill() {
    SpillOilUnderCar(car_);
    At(1500);
    ProcessOilSpills(40);
    return SlotOf(car_);
  }

  DrivingWorld world_;
  tCar_spec* car_ = nullptr;
};

TEST_F(OilSpills, ACarSpillsOnceIn5SecondsAndTheOldestSlotIsReused) {
  SpillOilUnderCar(car_);
  const int first = SlotOf(car_);
  ASSERT_GE(first, 0);
  At(5499);
  SpillOilUnderCar(car_);
  int spills = 0;
  for (const tOil_spill& s : gOil_spills) spills += s.car == car_;
  EXPECT_EQ(spills, 1);
  // Every slot in use: the smallest time goes.
  qv_actor others[kOil_spill_slots] = {};
  for (int i = 0; i < kOil_spill_slots; ++i) {
    if (i == first) continue;
    At(2000 + static_cast<uint32_t>(i));
    QueueOilSpill(nullptr, &others[i], nullptr, 0, 1, 1, 0, 0, 0.1f, 0, 0, 1, 1, nullptr, nullptr);
  }
  At(9000);
  QueueOilSpill(nullptr, &others[first], nullptr, 0, 1, 1, 0, 0, 0.1f, 0, 0, 1, 1, nullptr, nullptr);
  EXPECT_EQ(gOil_spills[first].source_actor, &others[first]);  // its time, 1500, was the smallest
}

TEST_F(OilSpills, APlayersCarSpillsOnlyWithItsEngineOrGearboxWrecked) {
  car_->driver = kDriver_local_player;
  const int slot = ShownSpill();
  EXPECT_EQ(slot, -1);
  At(7000);
  car_->damage_units[1].level = 99;
  EXPECT_GE(ShownSpill(), 0);
}

TEST_F(OilSpills, SlopesAreRefusedAndASpillInFrontOfAWallIsKept) {
  struct Case {
    float normal_y;
    int wall;
    bool kept;
  } cases[] = {{1.0f, 0, true}, {0.96f, 0, false}, {0.975f, 0, true}, {1.0f, 1, true}, {1.0f, 2, false}};
  uint32_t t = 1000;
  for (const Case& c : cases) {
    gGround_normal = {{std::sqrt(1 - c.normal_y * c.normal_y), c.normal_y, 0}};
    gWall = c.wall;
    At(t);
    SpillOilUnderCar(car_);
    At(t + 500);
    ProcessOilSpills(40);
    const int slot = SlotOf(car_);
    EXPECT_EQ(slot >= 0, c.kept) << c.normal_y << " " << c.wall;
    if (slot >= 0) {
      EXPECT_TRUE(Shown(slot));
      EXPECT_NEAR(gOil_spills[slot].actor->t.t.mat.m[1][1], c.normal_y, 1e-5f);
    }
    ResetOilSpills();
    t += 6000;
  }
}

TEST_F(OilSpills, ASpillGrowsToItsFullSizeAndStopsWhenItsCarLeaves) {
  const int slot = ShownSpill();
  ASSERT_GE(slot, 0);
  tOil_spill& s = gOil_spills[slot];
  EXPECT_FLOAT_EQ(s.current_size, 0.1f);
  At(1500 + 1000);
  ProcessOilSpills(40);
  EXPECT_NEAR(s.current_size, 0.1f + 1000 * s.growth, 1e-6f);
  At(1500 + 100000);
  ProcessOilSpills(40);
  EXPECT_FLOAT_EQ(s.current_size, s.full_size);
  // Grown again from a fresh start, then its car drives off.
  s.time = 101500;
  car_->pos = {{0.44f, 0.02f, 0}};
  At(101600);
  ProcessOilSpills(40);
  const float size = s.current_size;
  EXPECT_EQ(s.stop_time, 0u);
  car_->pos = {{0.46f, 0.02f, 0}};
  At(101700);
  ProcessOilSpills(40);
  EXPECT_EQ(s.stop_time, 101700u);
  At(110000);
  ProcessOilSpills(40);
  EXPECT_FLOAT_EQ(s.current_size, size);
}

// A car freed in a race (its player left) leaves no spill pointing at it:
// a queued one is dropped, a shown one stays where it lies, grown no more.
TEST_F(OilSpills, ASpillForgetsACarThatIsFreed) {
  const int shown = ShownSpill();
  ASSERT_GE(shown, 0);
  tCar_spec* other = world_.AddCar(5, 0, kDriver_opponent);
  SpillOilUnderCar(other);
  const int queued = SlotOf(other);
  ASSERT_GE(queued, 0);
  At(2000);
  ForgetCarOilSpills(car_);
  ForgetCarOilSpills(other);
  EXPECT_EQ(gOil_spills[queued].source_actor, nullptr);
  tOil_spill& s = gOil_spills[shown];
  EXPECT_EQ(s.car, nullptr);
  EXPECT_TRUE(Shown(shown));
  EXPECT_EQ(s.stop_time, 2000u);
  const float size = s.current_size;
  At(50000);
  ProcessOilSpills(40);
  EXPECT_TRUE(Shown(shown));
  EXPECT_FLOAT_EQ(s.current_size, size);
}

// A replay wound back before a spill began hides it; played on, the spill
// shows again at its initial size.
TEST_F(OilSpills, AReplayWoundBackBeforeASpillHidesIt) {
  const int slot = ShownSpill();
  ASSERT_GE(slot, 0);
  gGame_clock.replay_playing = 1;
  gGame_clock.replay_clock = 1400;
  ProcessOilSpills(40);
  EXPECT_FALSE(Shown(slot));
  gGame_clock.replay_clock = 1600;
  ProcessOilSpills(40);
  EXPECT_TRUE(Shown(slot));
  EXPECT_FLOAT_EQ(gOil_spills[slot].current_size, gOil_spills[slot].initial_size);
  gGame_clock.replay_playing = 0;
}

// A replayed spill shows where it was recorded, also in a slot left unused
// since and for a spill without a car.
TEST_F(OilSpills, AReplayedSpillShowsWhereItWasRecorded) {
  gGame_clock.replay_playing = 1;
  gGame_clock.replay_clock = 2000;
  for (tCar_spec* car : {car_, static_cast<tCar_spec*>(nullptr)}) {
    ResetOilSpills();
    qv_matrix34 m;
    QvMatrix34Translate(&m, 1, 0, 2);
    const qv_vector3 origin{{1, 0.02f, 2}};
    RestoreOilSpill(5, &m, 0.5f, 0.0001f, 1900, car, &origin);
    ProcessOilSpills(40);
    EXPECT_TRUE(Shown(5)) << (car ? "car" : "no car");
    EXPECT_EQ(gOil_spills[5].actor->t.t.mat.m[3][2], 2.0f);
  }
  gGame_clock.replay_playing = 0;
}

TEST_F(OilSpills, APointIsInASpillWithinItsSquareAndHeight) {
  const int slot = ShownSpill();
  ASSERT_GE(slot, 0);
  gOil_spills[slot].current_size = 1;
  // Points in metres: the spill lies at the origin, half-width 1 unit.
  const float edge = std::sqrt(0.8f) * 6.9f;
  struct Case {
    qv_vector3 p;
    int inside;
  } cases[] = {{{{0, 0, 0}}, 1},
               {{{edge * 0.999f, 0, 0}}, 1},
               {{{edge * 1.001f, 0, 0}}, 0},
               {{{0, 0, -edge * 1.001f}}, 0},
               {{{0, 0.099f * 6.9f, 0}}, 1},
               {{{0, 0.101f * 6.9f, 0}}, 0}};
  for (const Case& c : cases) EXPECT_EQ(IsPointInOilSpill(&c.p, slot), c.inside) << c.p.v[0] << "," << c.p.v[1];
}

TEST_F(OilSpills, WheelsInASpillLoseGripUnlessItLeavesNoCoating) {
  tCar_spec* other = world_.AddCar(0, 0, kDriver_opponent);
  const int slot = ShownSpill();
  ASSERT_GE(slot, 0);
  gOil_spills[slot].current_size = 2;
  other->oil_spills_under = OilSpillMaskNear(other);
  EXPECT_EQ(other->oil_spills_under, 1u << slot);
  float grip[4];
  gOil_spills[slot].coating_max = 0;
  GetOilWheelFactors(other, grip);
  for (float g : grip) EXPECT_EQ(g, 1.0f);
  gOil_spills[slot].coating_max = 2.5f;
  GetOilWheelFactors(other, grip);
  for (float g : grip) {
    EXPECT_GE(g, 0.01f);
    EXPECT_LT(g, 0.15f);
  }
}

TEST_F(OilSpills, Item30IsPackedAndAReceivedSpillLiesUnderItsCar) {
  uint8_t bytes[kOil_item_size];
  PackOilItem({0x01020304, 0.5f, 0.0002f, 0.25f}, bytes);
  EXPECT_EQ(bytes[0], 20);
  EXPECT_EQ(bytes[1], 30);
  EXPECT_EQ(bytes[4], 0x04);
  EXPECT_EQ(bytes[7], 0x01);
  tNet_oil_item item;
  ASSERT_EQ(UnpackOilItem(bytes, &item), 1);
  EXPECT_FLOAT_EQ(item.full_size, 0.5f);
  EXPECT_FLOAT_EQ(item.current_size, 0.25f);
  NetApplyOilSpill(bytes);  // nobody plays with id 0x01020304
  EXPECT_EQ(SlotOf(car_), -1);
  ApplyOilItem(car_, item);
  const int slot = SlotOf(car_);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(gOil_spills[slot].source_actor, car_->car_master_actor);
  EXPECT_EQ(gOil_spills[slot].actor->material, DefaultOilMaterial());
  EXPECT_FLOAT_EQ(gOil_spills[slot].full_size, 0.5f);
  EXPECT_FLOAT_EQ(gOil_spills[slot].coating_max, 2.5f);
}

TEST_F(OilSpills, AWreckedCarsSpillTakesGripFromTheWheelsOfACarDrivenOverIt) {
  const int slot = ShownSpill();
  ASSERT_GE(slot, 0);
  gOil_spills[slot].current_size = 1;
  // The wreck is moved off; another car stands in its oil and is driven.
  qv_matrix34 away;
  QvMatrix34Translate(&away, 20, 0.02f, 0);
  ZoltSetBodyAndActorMatrix(car_->collision_object, &away);
  tCar_spec* driven = world_.AddCar(0, 0, kDriver_opponent);
  driven->pos = {{0, 0.02f, 0}};
  driven->control_flags = kControl_accelerate;
  for (int frame = 0; frame < 5; ++frame) {
    driven->oil_spills_under = OilSpillMaskNear(driven);
    world_.Frame(40);
  }
  // The tyre step found the wheels in the oil (they stand in metres then).
  for (int wheel = 0; wheel < 4; ++wheel) {
    EXPECT_GE(driven->wheel_oil[wheel], 1.5f) << wheel;
    EXPECT_LT(driven->wheel_oil_grip[wheel], 0.15f) << wheel;
  }
}

}  // namespace
