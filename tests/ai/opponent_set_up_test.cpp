// The race start's opponents, a jump start's holds, the AI clock's period and
// the AI's geometry helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/ai_lifecycle.h"
#include "ai/opponent_paths.h"
#include "ai/opponents.h"
#include "ai/traffic/drone_path_display.h"
#include "ai/traffic/drone_paths.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "game/data/general_parameters.h"
#include "game/data/opponents.h"
#include "game/data/render_options.h"
#include "game/records/car.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/roster/race_cars.h"
#include "services/data_files.h"
#include "services/random.h"
#include "support/driving_world.h"
#include "support/temp_dir.h"

namespace {

// Checks what the AI is given before any car moves: each opponent or police car gets a record
// whose hold, aggressiveness and timed checks come from the difficulty, the required rank, the AI
// clock and random draws. The fixture lends its own definitions and cars to the globals the set-up
// reads, so a test builds a grid, calls the race start and then reads the records back. The tests
// outside the fixture cover the police, the clock, the path display and the marker geometry, and
// those that need the engine begin and end it themselves.
class OpponentSetUp : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    ResetGameState();
    ClearRaceCars();
    saved_opponents_ = gOpponents;
    saved_count_ = gOpponent_count;
    definitions_[0].strength_rating = 1;
    definitions_[1].strength_rating = 3;
    gOpponents = definitions_;
    gOpponent_count = 2;
    gGeneral.opponent_strength_factor = 1.0f;
    gGeneral.opponent_repair_min = 2;
    gGeneral.opponent_repair_max = 4;
    gProgram_state.difficulty = 2;
    // A fixed seed makes each run draw the same values; the tests still check drawn times by
    // range, so they do not depend on the generator's sequence.
    RandomSeed(7);
    gAI_clock = 5000;
  }
  void TearDown() override {
    gOpponents = saved_opponents_;
    gOpponent_count = saved_count_;
    // The race car list holds pointers into this fixture's cars, so it has to be emptied before
    // the fixture is destroyed.
    ClearRaceCars();
    ResetGameState();
  }
  // A grid of the player's row between two opponents' rows.
  tRace_info Grid() {
    tRace_info race{};
    race.rank_required = 5;  // below 10: the formulas take 0.5
    race.opponent_count = 3;
    // The first value of a row picks the opponent's definition, and -1 marks the player. The
    // player stands in the middle so that a row's number and its opponent's number differ: row 2
    // holds opponent 1.
    race.opponents[0] = {0, 0, 0, &cars_[0]};
    race.opponents[1] = {-1, 0, 1, &gProgram_state.player_car};
    race.opponents[2] = {1, 0, 2, &cars_[1]};
    return race;
  }
  tOpponent definitions_[2]{};
  tCar_spec cars_[2]{};
  tOpponent* saved_opponents_ = nullptr;
  int saved_count_ = 0;
};

TEST_F(OpponentSetUp, TheRaceStartSetsUpEveryRowButThePlayers) {
  tRace_info race = Grid();
  SetYon(20);
  // A car's last collisions as the AI knows them are forgotten.
  cars_[1].last_hitter = cars_[1].last_car_hit = &cars_[0];
  cars_[1].last_collision_time = 4000;
  InitOpponents(&race);
  EXPECT_EQ(cars_[1].last_hitter, nullptr);
  EXPECT_EQ(cars_[1].last_car_hit, nullptr);
  EXPECT_EQ(cars_[1].last_collision_time, 0u);
  ASSERT_EQ(GetCarCount(kVehicle_opponent), 2);
  EXPECT_EQ(GetCarSpec(kVehicle_opponent, 0), &cars_[0]);
  EXPECT_EQ(GetCarSpec(kVehicle_opponent, 1), &cars_[1]) << "the player's row is passed over";
  // The ID is the vehicle type times 256 plus the place among cars of that type: 2 * 256 + 1,
  // although the car came from row 2.
  EXPECT_EQ(cars_[1].car_ID, 513);
  ASSERT_EQ(gRace_car_count, 3);
  // The player leads the race list whatever the grid row, here row 1.
  EXPECT_EQ(gRace_car_list[0], &gProgram_state.player_car);
  EXPECT_EQ(gRace_car_list[2], &cars_[1]);
  // Difficulty 2 and a rank below 10: level 50, so the big bang at 70 - 50.
  EXPECT_EQ(gAI_step.big_bang, 20);
  // At a yon of 20 the distance is 45, well beyond the yon; at 50, further down, it is 60, only 10
  // beyond. The two calls therefore cover a short and a longer view.
  EXPECT_FLOAT_EQ(gAI_step.out_of_sight_distance, 45.0f);
  const tOpponent_spec& o = gOpponent_specs[1];
  EXPECT_EQ(o.index, 1);
  EXPECT_EQ(o.flags, kOpponent_must_choose | kOpponent_physics_on);
  // 268435455 ms is about three days, so in practice the hold never runs out by itself.
  EXPECT_EQ(o.hold_until, 5000u + 268435455u) << "held until the start releases it";
  // The sum is (1 + 0.5 + 1.005) / 3, about 0.835. The 98.5 is 99 less the 0.5 that stands in for
  // a rank below 10.
  EXPECT_NEAR(o.aggressiveness, (2 * 0.5f + 2 * 0.25f + 98.5f / 98) / 3, 1e-6f);
  EXPECT_GE(o.repair_interval, 2 * 60000);
  EXPECT_LE(o.repair_interval, 4 * 60000);
  // The interval is drawn in whole minutes and kept in milliseconds, so only 120000, 180000 and
  // 240000 can pass these three checks.
  EXPECT_EQ(o.repair_interval % 60000, 0);
  EXPECT_EQ(definitions_[1].grudge, 10);
  SetYon(50);
  InitOpponents(&race);
  EXPECT_FLOAT_EQ(gAI_step.out_of_sight_distance, 60.0f);
  // Before the general parameters are read the strength scale is 1.0.
  ResetGeneralParameters();
  InitOpponents(&race);
  EXPECT_EQ(gAI_step.big_bang, 20);
}

TEST_F(OpponentSetUp, AJumpStartHoldsEachOpponentOneToTheGivenSeconds) {
  tRace_info race = Grid();
  InitOpponents(&race);
  gAI_clock = 9000;
  DelayOpponentStarts(2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(gOpponent_specs[i].hold_until, 10000u);
    // The race start's hold, over 268 million, would satisfy the lower bound, so it is this upper
    // one that shows the hold was replaced.
    EXPECT_LE(gOpponent_specs[i].hold_until, 11000u) << "never later than the seconds given";
  }
  EXPECT_EQ(gAI_step.released, 1);
  EXPECT_EQ(gAI_step.jump_started, 1);
}

// The police set-up (no race calls it): a record for each start point whose
// car is listed as a police car, at home, facing the way the point says,
// put back on the ground with its physics, held until the start.
TEST(PoliceSetUp, EachListedPoliceCarStartsAtItsStartPoint) {
  ASSERT_EQ(QvFullBegin(), QV_OK);
  {
    // The inner block destroys the world before QvFullEnd closes the engine it was built in.
    DrivingWorld world;
    tCar_spec* car = world.AddCar(20, 20, kDriver_opponent);
    // The world lists the car as an opponent; it is taken off that list so that it counts only as
    // police.
    ClearRaceCars(kVehicle_opponent);
    ASSERT_EQ(AddRaceCar(kVehicle_police, car), 1);
    gPath_network.police_start_count = 2;
    gPath_network.police_start_points[0] = {{5, 0, 7}};
    gPath_network.police_start_directions[0] = {{1, 0, 0}};
    gProgram_state.difficulty = 1;
    gGeneral.opponent_strength_factor = 1.0f;
    // InitCops takes no race argument, so the rank has to be in the global race record. Rank 50
    // gives the (99 - 50) / 98 = 0.5 in the aggressiveness below.
    gRace_info.rank_required = 50;
    gAI_clock = 3000;
    InitCops();
    ASSERT_EQ(GetCarCount(kVehicle_police), 1) << "one car for two points";
    const tOpponent_spec& o = gPolice_specs[0];
    EXPECT_EQ(o.car, car);
    EXPECT_EQ(car->car_ID, 768);
    EXPECT_EQ(o.index, kPolice_index);
    // The sum is (0.5 + 0.5 + 2.25) / 3, about 1.083, so aggressiveness is not confined to 1.
    EXPECT_NEAR(o.aggressiveness, (0.5f + 49.0f / 98.0f + 2.25f) / 3.0f, 1e-6f);
    // With the clock at 3000 the first check falls 5 to 5.9 s after the set-up.
    EXPECT_GE(o.next_visibility_check, 8000u);
    EXPECT_LE(o.next_visibility_check, 8900u);
    EXPECT_EQ(o.hold_until, 3000u + 268435455u);
    EXPECT_NE(o.flags & kOpponent_physics_on, 0u) << "put back with its physics";
    const qv_matrix34& m = car->car_master_actor->t.t.mat;
    EXPECT_NEAR(m.m[3][0], 5.0f, 0.01f);
    EXPECT_NEAR(m.m[3][2], 7.0f, 0.01f);
    // A car faces along its own -z, so its heading is row 2 of the matrix negated; the start
    // direction (1, 0, 0) puts -1 in m[2][0].
    EXPECT_NEAR(-m.m[2][0], 1.0f, 0.01f) << "facing its home direction";
    EXPECT_EQ(gRace_car_list[gRace_car_count - 1], car);
    // The path network is a global that outlives this test, so the hand-set points are withdrawn
    // for whatever runs next.
    gPath_network.police_start_count = 0;
  }
  QvFullEnd();
}

TEST(AiClock, ATickSetsThePeriodInMillisecondsAndSeconds) {
  TickAI(25);
  EXPECT_EQ(gAI_period_ms, 25u);
  EXPECT_FLOAT_EQ(gAI_period_s, 0.025f);
}

// The developer's path display cycles through the traffic's paths, nothing
// (the opponents' display draws nothing) and nothing; its materials take the
// render palette's entries.
TEST(AiPathDisplay, CyclesTrafficPathsThenNothingTwice) {
  ASSERT_EQ(QvFullBegin(), QV_OK);
  {
    TempDir dir;  // the traffic's display writes its path file as it shows
    SetDataDirectory(dir.path().c_str());
    // The file name is kept between calls, so it is reset here and again at the end to keep one
    // test's name out of another.
    ResetDronePathFileName();
    const bool shown[] = {true, false, false, true, false};
    for (int call = 0; call < 5; ++call) {
      CycleAIPathDisplay();
      EXPECT_EQ(gDrone_path_display.shown != 0, shown[call]) << "call " << call + 1;
    }
    // The cycle has three states, so five calls leave it at 5 mod 3 = 2.
    EXPECT_EQ(AIPathDisplayCycle(), 2);
    qv_material* m = MakePathDisplayMaterial(130);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->index_base, 130);
    EXPECT_EQ(m->index_range, 1);
    EXPECT_EQ(m->flags, static_cast<uint32_t>(QV_MATF_TWO_SIDED));
    EXPECT_EQ(m->identifier, nullptr);
    DisposeDronePathDisplay();
    FreeRaceAI();
    EXPECT_EQ(AIPathDisplayCycle(), 0) << "the race's end forgets the display";
    ResetDronePathFileName();
  }
  QvFullEnd();
}

TEST(AiGeometry, PerpendicularsAndMarkers) {
  qv_vector3 out{};
  const qv_vector3 from = {{1, 0, 1}}, east = {{3, 5, 1}}, above = {{1, 4, 1}};
  // Only x and z count: the rise of 5 is ignored, the direction (2, 0) is scaled to unit length,
  // and turning it a quarter gives (0, -1) times 3.
  CalcHorizontalPerpendicular(&out, &from, &east, 3);
  EXPECT_FLOAT_EQ(out.v[0], 0.0f);
  EXPECT_FLOAT_EQ(out.v[2], -3.0f);
  // Points one above the other have no horizontal direction to turn, so the result falls back to
  // the given length along +x.
  CalcHorizontalPerpendicular(&out, &from, &above, 3);
  EXPECT_FLOAT_EQ(out.v[0], 3.0f) << "one above the other";

  ASSERT_EQ(QvFullBegin(), QV_OK);
  // The sizes fit the two shapes exactly: the cube takes vertices 0 to 7 and faces 0 to 11, the
  // bar vertices 8 to 11 and faces 12 and 13.
  qv_model* model = QvModelAllocate(nullptr, 12, 14);
  ASSERT_NE(model, nullptr);
  qv_material m[3]{};
  const qv_vector3 p = {{1, 2, 3}}, q = {{4, 2, 3}};
  AddMarkerCube(model, 0, 0, &p, &m[0], &m[1], &m[2]);
  AddMarkerBar(model, 8, 12, &p, &q, &m[0], &m[1]);
  struct {
    int vertex;
    float x, y, z;
  } corners[] = {{0, 1.1f, 2.25f, 3.1f}, {6, 0.9f, 2.05f, 2.9f}, {8, 1, 2.25f, 3}, {11, 4, 2.05f, 3}};
  // The cube reaches 0.1 to each side of p and from 0.05 to 0.25 above it: y runs from 2.05 to
  // 2.25 for p at 2. The bar is an upright strip from p to q over the same heights, with no
  // thickness in z.
  for (const auto& c : corners) {
    EXPECT_NEAR(model->vertices[c.vertex].p.v[0], c.x, 1e-6f) << c.vertex;
    EXPECT_NEAR(model->vertices[c.vertex].p.v[1], c.y, 1e-6f) << c.vertex;
    EXPECT_NEAR(model->vertices[c.vertex].p.v[2], c.z, 1e-6f) << c.vertex;
  }
  struct {
    int face, v0, v1, v2;
    qv_material* material;
  } faces[] = {{0, 3, 2, 1, &m[0]},  {5, 3, 4, 7, &m[2]},    {8, 2, 7, 6, &m[1]},
               {11, 1, 6, 5, &m[2]}, {12, 9, 11, 10, &m[0]}, {13, 8, 9, 10, &m[1]}};
  // Face entries index the whole model, so the bar's faces name vertices from 8 up rather than
  // counting from 0 again.
  for (const auto& f : faces) {
    const qv_face& face = model->faces[f.face];
    EXPECT_EQ(face.vertices[0], f.v0) << f.face;
    EXPECT_EQ(face.vertices[1], f.v1) << f.face;
    EXPECT_EQ(face.vertices[2], f.v2) << f.face;
    EXPECT_EQ(face.material, f.material) << f.face;
    EXPECT_EQ(face.smoothing, 0xFFFF) << f.face;
  }
  // The model was never added to the engine, so it is freed without being removed first.
  QvModelFree(model);
  QvFullEnd();
}

}  // namespace
