// The race's rules: checkpoint crossing sequences on a straight road of three
// checkpoints, the first race-over reason winning, upgrades, the next race and
// the recent events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/qv_actor.h"
#include "game/data/general_parameters.h"
#include "game/data/races.h"
#include "race_fixture.h"

namespace race_test {
namespace {

// A step of a drive along the road (-z): move to z testing the checkpoints,
// jump to z without testing them, or let time pass.
struct Step {
  char kind;  // 'm' move, 'j' jump, 't' time
  // The z to reach for a move or jump, the milliseconds to add for 't'.
  float value;
};

// The table below fills this by position, so the order of the fields has to match the rows. The
// last two lines of fields are the values expected after the steps, with reason -1 where the race
// is still on.
struct Crossings {
  const char* name;
  int laps;
  std::vector<Step> steps;
  int lap, checkpoint, reason;
  int passed_sounds, wrong_sounds, last_lap_sounds, won_sounds;
};

class RaceStructure : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    // Three checkpoints across the road at z = -10, -20, -30, each one quad.
    gRace_info.checkpoint_count = 3;
    // Each quad spans x -2 to 2 and y 0 to 2. With a = (0, 2, 0) and b = (4, 2, 0) the normal is
    // (0, 0, -8): it points along the drive, towards -z, and is not scaled to unit length.
    for (int c = 0; c < 3; ++c) {
      tCheckpoint& cp = gRace_info.checkpoints[c];
      const float z = -10.0f * static_cast<float>(c + 1);
      cp.quad_count = 1;
      cp.quads[0][0] = {{-2, 0, z}};
      cp.quads[0][1] = {{-2, 2, z}};
      cp.quads[0][2] = {{2, 2, z}};
      cp.quads[0][3] = {{2, 0, z}};
      qv_vector3 a, b;
      QvVector3Sub(&a, &cp.quads[0][1], &cp.quads[0][0]);
      QvVector3Sub(&b, &cp.quads[0][2], &cp.quads[0][0]);
      QvVector3Cross(&cp.normals[0], &a, &b);
    }
    gRace_progress.checkpoints_per_lap = 3;
    actor_ = {};
    QvMatrix34Identity(&actor_.t.t.mat);
    gProgram_state.player_car.car_master_actor = &actor_;
    Jump(0);
  }
  void TearDown() override {
    // The actor is a member of the fixture while the program state is global, so the pointer must
    // not outlive the test.
    gProgram_state.player_car.car_master_actor = nullptr;
    RaceTest::TearDown();
  }
  // Height 0.5 and x 0 keep the car inside the quads, so z alone decides what is crossed.
  void Place(float z) { actor_.t.t.mat.m[3][0] = 0, actor_.t.t.mat.m[3][1] = 0.5f, actor_.t.t.mat.m[3][2] = z; }
  // Setting the saved matrix to the new place as well leaves no stretch of road between the two,
  // so the checkpoints jumped over don't count as crossed.
  void Jump(float z) {
    Place(z);
    gProgram_state.player_car.saved_matrix = actor_.t.t.mat;
  }
  void Run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      if (s.kind == 't') {
        SetGameTime(GetGameTime() + static_cast<uint32_t>(s.value));
      } else if (s.kind == 'j') {
        Jump(s.value);
      } else {
        Place(s.value);
        CheckCheckpointCrossings();
      }
    }
  }
  qv_actor actor_{};
};

TEST_F(RaceStructure, CheckpointCrossingSequences) {
  // In the 20 s case the jump to -15 leaves checkpoint 1 due, so crossing 2 warns. Crossing it
  // again at once, or 19 s later, is silent; 2 s after that, at 21 s, it warns a second time. In
  // the 2 s case checkpoint 3 is silent 1 s after the warning for 2, and warns at 2.5 s.
  const std::vector<Crossings> cases = {
      {"in order: the lap before the last ends with the last-lap sound",
       2,
       {{'m', -15}, {'m', -25}, {'m', -35}},
       2,
       1,
       -1,
       2,
       0,
       1,
       0},
      {"back through the checkpoint just passed, and forward again, is no warning",
       2,
       {{'m', -15}, {'m', -25}, {'t', 3000}, {'m', -15}, {'t', 3000}, {'m', -25}},
       1,
       3,
       -1,
       2,
       0,
       0,
       0},
      {"the same wrong checkpoint again only after 20 s",
       2,
       {{'j', -15}, {'t', 3000}, {'m', -25}, {'m', -15}, {'t', 19000}, {'m', -25}, {'t', 2000}, {'m', -15}},
       1,
       1,
       -1,
       0,
       2,
       0,
       0},
      {"another wrong checkpoint after 2 s",
       2,
       {{'j', -15}, {'t', 3000}, {'m', -25}, {'t', 1000}, {'m', -35}, {'t', 1500}, {'j', -25}, {'m', -35}},
       1,
       1,
       -1,
       0,
       2,
       0,
       0},
      {"a one-lap race ends at its last checkpoint",
       1,
       {{'m', -15}, {'m', -25}, {'m', -35}},
       1,
       3,
       kRace_over_laps_done,
       2,
       0,
       0,
       1},
      {"checkpoints after the end change nothing",
       1,
       {{'m', -15}, {'m', -25}, {'m', -35}, {'j', -5}, {'m', -15}, {'m', -25}},
       1,
       3,
       kRace_over_laps_done,
       2,
       0,
       0,
       1},
  };
  for (const Crossings& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one set of records, and the clock runs on from case to case. A race ended by
    // one case would make the next ignore its checkpoints, so the reason is cleared too.
    ResetRaceStructure();
    gRace_progress.lap = gRace_progress.checkpoint = 1;
    gRace_progress.laps = c.laps;
    gRace_progress.race_over_countdown = 0;
    gRace_progress.race_over_reason = kRace_over_none;
    gRace_progress.last_checkpoint_time = 0;
    gRace_progress.last_wrong_checkpoint = 0;
    // Played counts what is in the buffer, so it must be emptied before each drive.
    ForgetPlayed();
    Jump(0);
    Run(c.steps);
    EXPECT_EQ(gRace_progress.lap, c.lap);
    EXPECT_EQ(gRace_progress.checkpoint, c.checkpoint);
    EXPECT_EQ(gRace_progress.race_over_reason, c.reason);
    EXPECT_EQ(Played(8012), c.passed_sounds);
    EXPECT_EQ(Played(8013), c.wrong_sounds);
    EXPECT_EQ(Played(8014), c.last_lap_sounds);
    EXPECT_EQ(Played(8011), c.won_sounds);
  }
}

TEST_F(RaceStructure, TheFirstReasonWins) {
  EXPECT_EQ(RaceOver(kRace_over_laps_done), kRace_over_countdown);
  gRace_progress.race_over_countdown = 4000;  // counted down since
  // The second call returns the countdown as it stands, without restarting it or replacing the
  // reason.
  EXPECT_EQ(RaceOver(kRace_over_time_up), 4000);
  EXPECT_EQ(gRace_progress.race_over_reason, kRace_over_laps_done);
  EXPECT_EQ(Played(8011), 1);
  EXPECT_EQ(Played(8010), 0);
}

TEST_F(RaceStructure, UpgradesCostCreditsUpToTheHighestOnSale) {
  gProgram_state.difficulty = 1;
  gGeneral.upgrade_cost[1] = 500;
  tCar_spec& car = gProgram_state.player_car;
  car.upgrade_levels[1] = 0;
  car.upgrade_maxima[1] = 1;
  struct Case {
    int credits;
    int level_after, credits_after;
  };
  // Too dear; bought; at the highest level on sale.
  for (const Case& c : {Case{499, 0, 499}, Case{1200, 1, 700}, Case{700, 1, 700}}) {
    // The car keeps its level between the cases, so their order matters: 1200 - 500 leaves 700,
    // which would pay for another level, but level 1 is already the maximum.
    gProgram_state.credits = c.credits;
    BuyUpgrade(1);
    EXPECT_EQ(car.upgrade_levels[1], c.level_after) << c.credits;
    EXPECT_EQ(gProgram_state.credits, c.credits_after) << c.credits;
  }
}

TEST_F(RaceStructure, TheNextRaceIsOneOfThosePlayedLeast) {
  gRace_count = 4;
  for (int i = 0; i < 4; ++i) gRace_list[i].play_count = i == 2 ? 0 : 1;
  EXPECT_EQ(PickNextRace(0, 1), 2);
  // The pick itself counted as a play, so all four races now stand at 1. The tie goes to the race
  // after the current one: 1 after 0, and round to 0 after 3.
  EXPECT_EQ(gRace_list[2].play_count, 1);
  EXPECT_EQ(PickNextRace(0, 0), 1);
  EXPECT_EQ(PickNextRace(3, 0), 0);
  // One race: nothing else to pick, the list goes round.
  gRace_count = 1;
  EXPECT_EQ(PickNextRace(0, 1), 0);
  gRace_count = 0;
}

TEST_F(RaceStructure, AFullListOfRecentEventsDropsTheOldest) {
  for (int i = 0; i < 6; ++i) AddRecentEvent(10 + i);
  // Six events, 10 to 15, go into five places: 10 is lost, the others move down one and the newest
  // is last.
  ASSERT_EQ(gRecent_events.count, kMax_recent_events);
  EXPECT_EQ(gRecent_events.opponents[0], 11);
  EXPECT_EQ(gRecent_events.opponents[4], 15);
}

}  // namespace
}  // namespace race_test
