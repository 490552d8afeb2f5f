// Following a path: a car that stops backs out in a fixed timeline and gives
// up after its fifth stop on one section, also when it was already wedged as
// its task began; a stop is a stop of its headway, however it slides, and it
// backs out turning towards its way; a car standing where a corner begins
// drives round it.
#include <gtest/gtest.h>

#include "ai/ai_lifecycle.h"
#include "ai/opponent_paths.h"
#include "ai/path_following.h"
#include "engine/scene/qv_scene.h"
#include "game/roster/race_cars.h"
#include "support/driving_world.h"
#include "support/text_stream.h"

namespace {

// Three nodes in a line ahead of a car facing -z.
const char* const kLine = R"(START OF OPPONENT PATHS
3
0,0,0
0,0,-50
0,0,-100
2
0,1, 0,255, 0,255, 2.0, 1
1,2, 0,255, 0,255, 2.0, 1
0
END OF OPPONENT PATHS
)";

// An opponent standing at the origin facing -z, another car off to the side,
// the paths loaded and the opponent's route along their first two sections.
tOpponent_spec* OpponentOnTwoSections(DrivingWorld& world, const char* paths, tCar_spec*& car) {
  world.AddCar(30, 30);
  car = world.AddCar(0, 0, kDriver_opponent);
  car->car_ID = kVehicle_opponent * 256;
  Text t(paths);
  LoadInOppoPaths(t, "TRACK.TXT");
  tOpponent_spec* o = GetOpponentSpecForCar(car);
  if (!o) return nullptr;
  o->route_length = 2;
  o->next_sections[0] = {0, 1};
  o->next_sections[1] = {1, 1};
  return o;
}

TEST(FollowPath, AStoppedCarBacksOutAndGivesUpOnItsFifthStop) {
  ASSERT_EQ(QvFullBegin(), QV_OK);
  {
    DrivingWorld world;
    tCar_spec* car = nullptr;
    tOpponent_spec* o = OpponentOnTwoSections(world, kLine, car);
    ASSERT_NE(o, nullptr);
    const float m = car->collision_object->mass;
    gAI_period_ms = 40;
    gAI_clock = 1000;
    ProcessFollowPath(o, 0, 0, 0, 0);
    // The car never moves (its body is not stepped): every stop is a struggle.
    auto step = [&](uint32_t at) {
      gAI_clock = at;
      return ProcessFollowPath(o, 1, 1, 0, 0);
    };
    uint32_t base = 1000;
    for (uint32_t n = 0; n < 4; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(step(base + 2000), 0);
      EXPECT_EQ(o->struggle_start, 0u) << "not before 2 s standing";
      const uint32_t start = base + 2001;
      EXPECT_EQ(step(start), 0);
      ASSERT_EQ(o->struggle_start, start);
      EXPECT_EQ(o->follow_flags & kFollow_struggle_count, n);
      EXPECT_EQ(step(start + 1250 + 750 * n), 0);
      EXPECT_FLOAT_EQ(car->drive_force, -6.0f * m) << "reversing";
      EXPECT_EQ(car->brake_force, 0.0f);
      EXPECT_EQ(step(start + 1251 + 750 * n), 0);
      EXPECT_FLOAT_EQ(car->brake_force, 15.0f * m) << "braking";
      EXPECT_EQ(car->drive_force, 0.0f);
      base = start + 2001 + 750 * n;
      EXPECT_EQ(step(base), 0);
      EXPECT_EQ(o->struggle_start, 0u) << "over";
      EXPECT_GT(car->drive_force, 0.0f) << "driving on";
    }
    EXPECT_EQ(step(base + 2001), 2) << "the fifth stop on the section gives up";
    DisposeOppoPaths();
  }
  QvFullEnd();
}

// The racing objective starts its follow tasks without "may struggle
// unmoved", and a new one starts whenever the objective is chosen again (every
// 10 s or so). A car wedged when its task starts backs out all the same once
// it has moved in the race; one that has not moved yet (on the grid) waits.
TEST(FollowPath, ACarWedgedWhenItsTaskStartsBacksOutOnceItHasMovedInTheRace) {
  ASSERT_EQ(QvFullBegin(), QV_OK);
  for (const bool moved : {true, false}) {
    SCOPED_TRACE(moved ? "has moved in the race" : "still on the grid");
    DrivingWorld world;
    tCar_spec* car = nullptr;
    tOpponent_spec* o = OpponentOnTwoSections(world, kLine, car);
    ASSERT_NE(o, nullptr);
    if (moved) o->flags |= kOpponent_has_moved;
    gAI_period_ms = 40;
    gAI_clock = 1000;
    ProcessFollowPath(o, 0, 0, 0, 0);
    for (uint32_t at = 1040; at <= 3000; at += 40) {
      gAI_clock = at;
      ProcessFollowPath(o, 1, 0, 0, 0);
    }
    EXPECT_EQ(o->struggle_start, 0u) << "not before 2 s standing";
    gAI_clock = 3040;
    ProcessFollowPath(o, 1, 0, 0, 0);
    EXPECT_EQ(o->struggle_start, moved ? 3040u : 0u);
    gAI_clock = 3080;
    ProcessFollowPath(o, 1, 0, 0, 0);
    if (moved)
      EXPECT_LT(car->drive_force, 0.0f) << "backing out";
    else
      EXPECT_GE(car->drive_force, 0.0f);
    DisposeOppoPaths();
  }
  QvFullEnd();
}

// A stop is a stop of the car's headway, its speed along the way it faces:
// a car whose nose is pressed against a wall, sliding along the wall
// sideways, is stuck and backs out; one driving slowly forwards or rolling
// backwards is not.
TEST(FollowPath, ACarThatMakesNoHeadwayIsStuckWhateverItSlidesSideways) {
  struct Case {
    const char* name;
    qv_vector3 velocity;  // world units a second; the car faces -z
    bool stuck;
  };
  constexpr float k = 1.0f / 6.9f;  // 1 m/s
  const Case cases[] = {
      {"sliding sideways at 1 m/s", {{k, 0, 0}}, true},
      {"sliding sideways, a little back", {{-k, 0, 0.1f * k}}, true},
      {"creeping forwards at 1 m/s", {{0, 0, -k}}, false},
      {"forwards, drifting sideways", {{2 * k, 0, -k}}, false},
      {"rolling backwards at 1 m/s", {{0, 0, k}}, false},
  };
  ASSERT_EQ(QvFullBegin(), QV_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrivingWorld world;
    tCar_spec* car = nullptr;
    tOpponent_spec* o = OpponentOnTwoSections(world, kLine, car);
    ASSERT_NE(o, nullptr);
    gAI_period_ms = 40;
    gAI_clock = 1000;
    ProcessFollowPath(o, 0, 0, 0, 0);
    // The body is not stepped: it keeps the velocity it is given.
    for (uint32_t at = 1040; at <= 3040; at += 40) {
      car->collision_object->velocity = c.velocity;
      gAI_clock = at;
      ProcessFollowPath(o, 1, 1, 0, 0);
    }
    EXPECT_EQ(o->struggle_start, c.stuck ? 3040u : 0u);
    DisposeOppoPaths();
  }
  QvFullEnd();
}

// A path that leaves a car facing -z at the origin at a right angle, to +x.
const char* const kToTheRight = R"(START OF OPPONENT PATHS
3
0,0,0
10,0,0
20,0,0
2
0,1, 0,255, 0,255, 2.0, 1
1,2, 0,255, 0,255, 2.0, 1
0
END OF OPPONENT PATHS
)";

// Backing out, a stuck car turns its wheels so that its nose swings round
// towards the way its path goes: it comes out of the struggle turned to drive
// on, not facing what stopped it.
TEST(FollowPath, BackingOutTheCarSwingsItsNoseTowardsItsWay) {
  ASSERT_EQ(QvFullBegin(), QV_OK);
  {
    DrivingWorld world;
    tCar_spec* car = nullptr;
    tOpponent_spec* o = OpponentOnTwoSections(world, kToTheRight, car);
    ASSERT_NE(o, nullptr);
    const qv_matrix34& m = car->collision_object->matrix;
    for (int f = 0; f < 25; ++f) world.Frame();  // settles on its springs
    gAI_period_ms = 40;
    gAI_clock = world.Now();
    ProcessFollowPath(o, 0, 0, 0, 0);
    // Held where it stands (its body not stepped) until it struggles.
    while (!o->struggle_start && gAI_clock < world.Now() + 3000) {
      gAI_clock += 40;
      ProcessFollowPath(o, 1, 1, 0, 0);
    }
    ASSERT_NE(o->struggle_start, 0u);
    const float z = m.m[3][2];
    for (int f = 0; f < 30; ++f) {  // 1.2 s of backing out
      world.Frame();
      gAI_clock += 40;
      ProcessFollowPath(o, 1, 1, 0, 0);
    }
    EXPECT_GT(m.m[3][2] - z, 0.2f) << "backed out";
    EXPECT_GT(-m.m[2][0], 0.2f) << "its nose (-z axis) swung round towards +x, more than 10 degrees";
    DisposeOppoPaths();
  }
  QvFullEnd();
}

// A car that has come to rest on its roof or its side cannot drive or back
// out: it is put back on its path standing on its wheels. One still
// tumbling, one on its wheels, and one upright that has just landed (asleep
// a step before its wheels find the ground) are left to drive.
TEST(FollowPath, ACarLyingStillOverturnedIsPutBackUpright) {
  struct Case {
    const char* name;
    qv_angle roll;
    bool asleep;
    int wheels_down;
    bool put_back;
  };
  const Case cases[] = {
      {"on its roof, at rest", 0x8000, true, 0, true},
      {"on its side, at rest", 0x4000, true, 0, true},
      {"on its roof, still tumbling", 0x8000, false, 0, false},
      {"on its wheels, at rest", 0, true, 4, false},
      {"upright, just landed", 0, true, 0, false},
  };
  ASSERT_EQ(QvFullBegin(), QV_OK);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    DrivingWorld world;
    tCar_spec* car = nullptr;
    tOpponent_spec* o = OpponentOnTwoSections(world, kLine, car);
    ASSERT_NE(o, nullptr);
    tCollision_object* body = car->collision_object;
    gAI_period_ms = 40;
    gAI_clock = 1000;
    ProcessFollowPath(o, 0, 0, 0, 0);
    ASSERT_TRUE(o->flags & kOpponent_physics_on);
    qv_matrix34 pose;
    QvMatrix34Identity(&pose);
    QvMatrix34RotateZ(&pose, k.roll);
    pose.m[3][0] = 3.0f, pose.m[3][1] = 0.2f, pose.m[3][2] = -20.0f;
    ZoltSetBodyAndActorMatrix(body, &pose);
    ZoltSetTreeAsleep(body, k.asleep);
    car->wheels_on_ground = k.wheels_down;
    gAI_clock = 1040;
    EXPECT_EQ(ProcessFollowPath(o, 1, 0, 0, 0), 0);
    const qv_matrix34& m = body->matrix;
    EXPECT_TRUE(o->flags & kOpponent_physics_on);
    if (k.put_back) {
      EXPECT_GT(m.m[1][1], 0.99f) << "standing on its wheels";
      EXPECT_NEAR(m.m[3][0], 0.0f, 0.01f) << "on the path";
      EXPECT_FALSE(body->asleep);
      EXPECT_EQ(o->struggle_start, 0u);
    } else {
      EXPECT_EQ(m.m[1][1], pose.m[1][1]) << "left as it lay";
      EXPECT_FLOAT_EQ(m.m[3][0], 3.0f);
    }
    DisposeOppoPaths();
  }
  QvFullEnd();
}

// A right-angle turn 0.1 ahead of a car facing -z, standing at (0, 0).
const char* const kTurn = R"(START OF OPPONENT PATHS
3
0,0,0.5
0,0,-0.1
10,0,-0.1
2
0,1, 0,255, 0,255, 2.0, 1
1,2, 0,255, 0,255, 2.0, 1
0
END OF OPPONENT PATHS
)";

TEST(FollowPath, ACarStandingWhereACornerBeginsDrivesRoundIt) {
  ASSERT_EQ(QvFullBegin(), QV_OK);
  {
    DrivingWorld world;
    tCar_spec* car = nullptr;
    tOpponent_spec* o = OpponentOnTwoSections(world, kTurn, car);
    ASSERT_NE(o, nullptr);
    gAI_period_ms = 40;
    gAI_clock = 1000;
    ProcessFollowPath(o, 0, 0, 0, 0);
    // Standing within the corner's reach, the car takes the corner at once;
    // with the speed it came in with as its target it would never move.
    gAI_clock = 1040;
    EXPECT_EQ(ProcessFollowPath(o, 1, 0, 0, 0), 0);
    EXPECT_TRUE(o->follow_flags & kFollow_in_corner);
    EXPECT_GT(o->target_speed, 0.0f);
    EXPECT_GT(car->drive_force, 0.0f);
    EXPECT_EQ(car->brake_force, 0.0f);
    DisposeOppoPaths();
  }
  QvFullEnd();
}

}  // namespace
