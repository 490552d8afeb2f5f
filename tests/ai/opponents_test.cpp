// The opponents' records, section codes, corner arcs, placements and the
// simulated-car set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ai/opponent_paths.h"
#include "ai/path_following.h"
#include "ai/rematerialise.h"
#include "engine/scene/qv_scene.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/roster/race_cars.h"
#include "support/driving_world.h"
#include "support/engine_fixture.h"
#include "support/text_stream.h"

namespace {

// A square of four nodes 10 apart: sections 0-2 race sections round it, 3 a
// cheating-only section back to the start.
const char* const kSquare = R"(START OF OPPONENT PATHS
4
0,0,0
10,0,0
10,0,10
0,0,10
4
0,1, 1,30, 2,40, 2.0, 1
1,2, 3,20, 4,25, 1.5, 1
2,3, 0,255, 0,255, 1.0, 1
3,0, 0,255, 0,255, 1.0, 2
0
END OF OPPONENT PATHS
)";

class OpponentCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    ASSERT_EQ(QvFullBegin(), QV_OK);
    Text t(kSquare);
    LoadInOppoPaths(t, "TRACK.TXT");
    o_.route_length = 4;
    o_.next_sections[0] = {0, 1};
    o_.next_sections[1] = {1, 1};
    o_.next_sections[2] = {2, 0};  // travelled backwards
    o_.next_sections[3] = {3, 1};
    pursued_.trail.point_count = 3;
    pursued_.trail.points[0] = {{0, 0, 0}};
    pursued_.trail.points[1] = {{1, 0, 0}};
    pursued_.trail.points[2] = {{1, 0, 1}};
    o_.pursued_car = &pursued_;
    o_.private_start.position = {{5, 0, 5}};
    o_.private_target.position = {{6, 0, 6}};
    o_.private_segment.width = 0.5f;
    o_.private_segment.max_speed[1] = 255;
  }
  void TearDown() override {
    DisposeOppoPaths();
    QvFullEnd();
  }
  tOpponent_spec o_{};
  tCar_spec pursued_{};
};

TEST_F(OpponentCodes, EachCodeRangeAnswersItsOwnWay) {
  struct Case {
    int code;
    int start_node, finish_node;  // -1: not taken
    float width;
    int max_speed, min_speed, real, next;
  } cases[] = {
      {20000, 0, 1, 2.0f, 40, 2, 0, 20001},     {20002, 3, 2, 1.0f, 255, 0, 2, -1},  // the next entry is cheating-only
      {15000, -1, -1, 0.5f, 255, 0, -1, 15001}, {15001, -1, -1, 0.5f, 255, 0, -1, -1},
      {10000, -1, -1, 0.5f, 255, 0, -1, -1},    {1, -1, -1, 1.5f, 255, 0, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(GetOpponentsSectionStartNode(&o_, c.code), c.start_node);
    EXPECT_EQ(GetOpponentsSectionFinishNode(&o_, c.code), c.finish_node);
    EXPECT_FLOAT_EQ(GetOpponentsSectionWidth(&o_, c.code), c.width);
    EXPECT_EQ(GetOpponentsRealSection(&o_, c.code), c.real);
    EXPECT_EQ(GetOpponentsNextSection(&o_, c.code), c.next);
    if (c.code != 1) {
      EXPECT_EQ(GetOpponentsSectionMaxSpeed(&o_, c.code, 1), c.max_speed);
      EXPECT_EQ(GetOpponentsSectionMinSpeed(&o_, c.code, 1), c.min_speed);
    }
  }
  // Travelled backwards, entry 2 finishes at its section's node[0].
  qv_vector3 p{};
  ASSERT_TRUE(GetOpponentsSectionFinishNodePoint(&o_, 20002, &p));
  EXPECT_FLOAT_EQ(p.v[0], 10.0f);
  EXPECT_FLOAT_EQ(p.v[2], 10.0f);
  ASSERT_TRUE(GetOpponentsSectionFinishNodePoint(&o_, 15001, &p));
  EXPECT_FLOAT_EQ(p.v[2], 1.0f);
  EXPECT_FALSE(GetOpponentsSectionFinishNodePoint(&o_, 20004, &p)) << "past the route's end";
  // Cheating, the cheating-only entry follows.
  o_.flags |= kOpponent_cheating;
  EXPECT_EQ(GetOpponentsNextSection(&o_, 20002), 20003);
}

TEST_F(OpponentCodes, TheNearestSegmentOfThePathOrOfATrail) {
  qv_vector3 d{}, point{};
  float distance = 0;
  const qv_vector3 at = {{4, 0, 1}};
  EXPECT_EQ(FindNearestPathSection(nullptr, &at, &d, &point, &distance), 0);
  EXPECT_FLOAT_EQ(distance, 1.0f);
  EXPECT_FLOAT_EQ(d.v[0], 1.0f);
  // With a trail owner: the segment's number plus 15000.
  const qv_vector3 near_trail = {{1.2f, 0, 0.5f}};
  EXPECT_EQ(FindNearestPathSection(&pursued_, &near_trail, &d, &point, &distance), 15001);
  tCar_spec no_trail{};
  EXPECT_EQ(FindNearestPathSection(&no_trail, &near_trail, &d, &point, &distance), -1);
}

TEST(OpponentPathFiles, CountsThatWouldReachTheSectionCodesAreRefusedWithTheirLine) {
  GTEST_FLAG_SET(death_test_style, "fast");
  Text t("START OF OPPONENT PATHS\n1\n0,0,0\n10001\n");
  EXPECT_EXIT(LoadInOppoPaths(t, "TRACK.TXT"), testing::ExitedWithCode(15),
              "File TRACK.TXT \\(line 4: more sections than the codes 0 to 9999 name \\(10001\\)\\) is corrupted");
  Text nodes("START OF OPPONENT PATHS\n32769\n");
  EXPECT_EXIT(LoadInOppoPaths(nodes, "TRACK.TXT"), testing::ExitedWithCode(15),
              "File TRACK.TXT \\(line 2: more nodes than 16-bit numbers name \\(32769\\)\\) is corrupted");
  Text negative_width("START OF OPPONENT PATHS\n2\n0,0,0\n1,0,0\n1\n0,1,0,0,0,0,-3,1\n0\nEND OF OPPONENT PATHS\n");
  LoadInOppoPaths(negative_width, "TRACK.TXT");
  ASSERT_EQ(gPath_network.section_count, 1);
  EXPECT_EQ(gPath_network.sections[0].width, 0.0f);
  DisposeOppoPaths();
}

TEST(CornerArcs, ArcsFitTheCornerAndItsRuns) {
  tFlat_point centre{};
  float radius = 0, tangent = 0;
  int side = 0;
  // A right angle between long runs of width 1: tangent and radius 2 + sqrt 2.
  ASSERT_EQ(CalcCornerArc(&centre, &radius, &tangent, &side, {-100, 0}, {0, 0}, {0, 100}, 1, 1), 1);
  EXPECT_NEAR(tangent, 3.41421f, 1e-4f);
  EXPECT_NEAR(radius, 3.41421f, 1e-4f);
  // The centre lies a radius from both runs, inside the turn.
  EXPECT_NEAR(std::fabs(centre.z), radius, 1e-4f);
  EXPECT_NEAR(std::fabs(centre.x), radius, 1e-4f);
  // A short run holds the tangent to a third of its length.
  ASSERT_EQ(CalcCornerArc(&centre, &radius, &tangent, &side, {-3, 0}, {0, 0}, {0, 100}, 1, 1), 1);
  EXPECT_FLOAT_EQ(tangent, 1.0f);
  // Straight on, or a run of no length: no corner.
  EXPECT_EQ(CalcCornerArc(&centre, &radius, &tangent, &side, {-10, 0}, {0, 0}, {10, 0.001f}, 1, 1), 0);
  EXPECT_EQ(CalcCornerArc(&centre, &radius, &tangent, &side, {0, 0}, {0, 0}, {10, 0}, 1, 1), 0);
}

TEST(Placements, NudgesGoForwardBackAndAsideThenUp) {
  const qv_vector3 along = {{0, 0, -1}};
  struct Case {
    int a;
    float x, y, z;
  } cases[] = {
      {0, 0, 0, 0},      {3, 0, 0, 0},     {4, 0, 0, -0.5f},  {5, 0, 0, 0.5f},  {6, -0.1f, 0, 0}, {7, 0.1f, 0, 0},
      {16, 0, 0, -2.0f}, {19, 0.4f, 0, 0}, {20, 0, 0, -2.5f}, {21, 0, 2.0f, 0}, {22, 0, 4.0f, 0},
  };
  for (const Case& c : cases) {
    const qv_vector3 n = PlacementNudge(c.a, along);
    EXPECT_NEAR(n.v[0], c.x, 1e-5f) << c.a;
    EXPECT_NEAR(n.v[1], c.y, 1e-5f) << c.a;
    EXPECT_NEAR(n.v[2], c.z, 1e-5f) << c.a;
  }
}

// An opponent put back where another car stands overlaps a body, which the
// physics library answers as it answers the world's faces: the car is nudged
// until it is clear, and its body's first pass looks for edges through the
// bodies it may still meet.
TEST(Placements, AnOpponentPutBackOnAnotherCarIsNudgedClearOfIt) {
  ASSERT_EQ(QvFullBegin(), QV_OK);
  {
    DrivingWorld world;
    tCar_spec* other = world.AddCar(0, 0, kDriver_opponent);
    tCar_spec* car = world.AddCar(3, 0, kDriver_opponent);
    other->car_ID = kVehicle_opponent * 256;
    car->car_ID = kVehicle_opponent * 256 + 1;
    for (int f = 0; f < 10; ++f) world.Frame();
    gProgram_state.race_running = 1;
    tOpponent_spec* o = GetOpponentSpecForCar(car);
    ASSERT_NE(o, nullptr);
    TurnOpponentPhysicsOff(o);
    RebuildActiveCarList();
    qv_matrix34& m = car->car_master_actor->t.t.mat;
    m.m[3][0] = 0.1f, m.m[3][2] = 0.05f;  // into the other car
    car->joystick_accel = car->joystick_brake = 20000;
    EXPECT_EQ(MassageOpponentPosition(o, 0.0f), 1);
    EXPECT_NE(o->flags & kOpponent_physics_on, 0u) << "placed, not sent away on a random route";
    EXPECT_EQ(car->joystick_accel, 0);  // zeroed with the other controls
    EXPECT_EQ(car->joystick_brake, 0);
    EXPECT_EQ(ZoltBodiesIntersect(car->collision_object, other->collision_object), 0);
    EXPECT_NE(car->collision_object->flags & kZolt_body_touched_world_before, 0u);
    gProgram_state.race_running = 0;
  }
  QvFullEnd();
}

TEST(CarSet, KindsAnswerTheirCarsNamesAndRecords) {
  DrivingWorld world;
  tCar_spec* player = world.AddCar(0, 0);
  tCar_spec* opponent = world.AddCar(4, 0, kDriver_opponent);
  strcpy(opponent->driver_name, "Rusty");
  opponent->car_ID = kVehicle_opponent * 256;
  strcpy(gProgram_state.player_names[0], "Me");
  gProgram_state.player_character = 0;
  struct Case {
    int kind, index, count;
    tCar_spec* car;
    const char* name;
  } cases[] = {
      {0, 5, 1, player, "Me"},
      {1, 0, 0, nullptr, "???"},
      {2, 0, 1, opponent, "Rusty"},
      {3, 0, 0, nullptr, "Faceless Cop"},
      {4, 0, 0, nullptr, "Innocent Civilian"},
      {7, 0, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(GetCarCount(c.kind), c.count);
    EXPECT_EQ(GetCarSpec(c.kind, c.index), c.car);
    if (c.name)
      EXPECT_STREQ(GetDriverName(c.kind, c.index), c.name);
    else
      EXPECT_EQ(GetDriverName(c.kind, c.index), nullptr);
  }
  EXPECT_STREQ(GetDriverName(2, 3), "???");
  // In a network game the player goes by the network name.
  strcpy(gProgram_state.net_name, "Joey");
  gNet_mode = eNet_mode_client;
  EXPECT_STREQ(GetDriverName(0, 0), "Joey");
  gNet_mode = eNet_mode_none;
  ASSERT_NE(GetOpponentSpecForCar(opponent), nullptr);
  EXPECT_EQ(GetOpponentSpecForCar(opponent)->car, opponent);
  EXPECT_EQ(GetOpponentSpecForCar(player), nullptr);

  // Physics off: out of the world and the active list; on again: only its body comes back.
  tOpponent_spec* o = GetOpponentSpecForCar(opponent);
  opponent->collision_object->velocity = {{1, 0, 0}};
  opponent->joystick_accel = opponent->joystick_brake = 20000;
  TurnOpponentPhysicsOff(o);
  EXPECT_EQ(opponent->collision_object->velocity.v[0], 0.0f);
  EXPECT_EQ(opponent->joystick_accel, 0);  // with the other controls
  EXPECT_EQ(opponent->joystick_brake, 0);
  RebuildActiveCarList();
  EXPECT_EQ(gActive_car_count, 1);
  EXPECT_EQ(opponent->not_simulated, 1);
  EXPECT_EQ(ZoltGetBodyState(opponent->collision_object), kZolt_state_none);
  TurnOpponentPhysicsOn(o);
  RebuildActiveCarList();
  EXPECT_EQ(gActive_car_count, 2);
  EXPECT_EQ(opponent->not_simulated, 0);
  EXPECT_NE(ZoltGetBodyState(opponent->collision_object), kZolt_state_none);
}

}  // namespace
