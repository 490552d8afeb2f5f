// Car recovery and repair: the trail entry a recovery takes, the repair cost
// and upgrade sales, the network deadlines and the out-of-world test.
#include "cars/car_recovery.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_scene.h"
#include "game/data/general_parameters.h"
#include "game/data/key_map.h"
#include "game/data/options.h"
#include "game/drawing/palettes.h"
#include "game/flow/wiring.h"
#include "game/hooks/up_calls.h"
#include "game/net/network.h"
#include "game/race/toggles_and_chat.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_progress.h"
#include "game/roster/race_cars.h"
#include "os/os.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/key_state.h"
#include "services/memory_classes.h"
#include "services/random.h"

namespace {

class CarRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallAllHooks();  // the head-up texts, the race and the network game through the wiring
    ResetGameState();
    ResetRaceProgress();
    ResetGameClock();
    ResetCarRecovery();
    RandomSeed(5);
    car_.driver = kDriver_opponent;
    car_.car_master_actor = &actor_;
    for (int i = 0; i < 5; ++i) car_.recovery_trail[i] = TrailEntry(i);
    car_.max_travel[0] = car_.max_travel[1] = 0.1f;
  }
  void TearDown() override {
    gNet_mode = eNet_mode_none;
    gNet_game_type = 0;
    ResetCarRecovery();
    ResetGameClock();
    ResetRaceProgress();
    ResetGameState();
  }
  // Entry i of the trail stands at x = 10 i.
  static qv_matrix34 TrailEntry(int i) {
    qv_matrix34 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1;
    m.m[3][0] = 10.0f * static_cast<float>(i);
    return m;
  }
  static void RaceAt(uint32_t race_ms) {
    gGame_clock.race_start_stamp = 1000;
    gGame_clock.frame_time_stamp = 1000 + race_ms;
  }

  qv_actor actor_{};
  tCar_spec car_{};
};

TEST_F(CarRecovery, TheOlderTrailEntryServesOnlyACarOnFourWheelsNearTheNewest) {
  struct Case {
    float x;           // where the car stands
    float suspension;  // every wheel's susp_distance (max_travel 0.1)
    float placed_x;    // where it is put
    float trail[5];    // the trail's x afterwards
  } cases[] = {
      // On four wheels within 2.88 of the newest entry: entry 1; entries 2-4 move to 0-2.
      {1, 0.05f, 10, {20, 30, 40, 30, 40}},
      // Too far from it, or a wheel hanging: the newest entry; entries 1-4 move to 0-3.
      {3, 0.05f, 0, {10, 20, 30, 40, 40}},
      {1, 0.1f, 0, {10, 20, 30, 40, 40}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 5; ++i) car_.recovery_trail[i] = TrailEntry(i);
    actor_.t.t.mat = TrailEntry(0);
    actor_.t.t.mat.m[3][0] = c.x;
    for (float& d : car_.susp_distance) d = c.suspension;
    car_.revs = 3000;
    car_.gear = 2;
    car_.net_state_pending = kNet_car_state_waiting;
    RecoverCar(&car_);
    EXPECT_FLOAT_EQ(actor_.t.t.mat.m[3][0], c.placed_x) << c.x << " " << c.suspension;
    EXPECT_NEAR(actor_.t.t.mat.m[3][1], 0.28985506f, 1e-6f) << "lifted where nothing is above";
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(car_.recovery_trail[i].m[3][0], c.trail[i]) << c.x << " entry " << i;
    EXPECT_EQ(car_.gear, 0);
    EXPECT_EQ(car_.revs, 0);
    EXPECT_EQ(car_.net_state_pending, kNet_car_state_cleared) << "a waiting network state dropped";
  }
}

// The car goes back with the trail entry's matrix as it is: an entry taken
// while the car faced a wall (here turned to face -x) keeps that heading.
TEST_F(CarRecovery, ThePlacementKeepsTheTrailEntrysHeading) {
  qv_matrix34& newest = car_.recovery_trail[0];
  newest.m[0][0] = newest.m[2][2] = 0;
  newest.m[0][2] = -1;
  newest.m[2][0] = 1;
  const qv_matrix34 entry = newest;
  actor_.t.t.mat = TrailEntry(4);  // far from the newest entry: the newest serves
  RecoverCar(&car_);
  const qv_matrix34& m = actor_.t.t.mat;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m.m[r][c], entry.m[r][c]) << r << c;
  EXPECT_FLOAT_EQ(car_.direction.v[0], -1);
  EXPECT_FLOAT_EQ(car_.direction.v[2], 0);
}

// The recovery key, held through the fade: the recovery waits for its
// release on the game's own time, so game-time timers (a power-up's end, the
// repair key's double press) run through the wait as through any frame.
uint32_t gRecover_key_released_at = 0;
void HoldRecoverKeyUntilReleased(tKey_slots slots, int stamp) {
  slots[kKey_a] = OsClockMs() < gRecover_key_released_at ? stamp : 0;
}
TEST_F(CarRecovery, TheWaitForTheRecoveryKeyIsNotLostTime) {
  static const tInput_devices keyboard = {HoldRecoverKeyUntilReleased, nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(QvFullBegin(), QV_OK);  // the fade's palette
  RegisterMemoryClasses();
  std::vector<int> map(kKey_map_size, kKey_none);
  map[kCommand_recover] = kKey_a;
  ASSERT_TRUE(SetKeyMap(map));
  OsClockUseStepped(true);
  SetInputDevices(&keyboard);
  gRecover_key_released_at = OsClockMs() + 2000;
  car_.driver = kDriver_local_player;
  actor_.t.t.mat = TrailEntry(4);
  RecoverCar(&car_);
  EXPECT_GE(OsClockMs(), gRecover_key_released_at);  // it did wait
  EXPECT_EQ(gGame_clock.lost_time, 0u);
  SetInputDevices(nullptr);
  OsClockUseStepped(false);
  ResetKeyState();
  ResetPalettes();
  QvFullEnd();
}

TEST_F(CarRecovery, RepairedUnitsLoseTheRepairedFractionAndCostTheirPoints) {
  struct Case {
    int level;
    float amount, total, price;
    int after, cost;
  } cases[] = {
      {50, 1, 4, 3.0f, 38, 36},  // floor(12.5) repaired
      {99, 1, 1, 0.5f, 0, 50},   // all of it; 49.5 rounds up
      {7, 1, 10, 3.0f, 7, 0},    // floor(0.7): nothing yet
      {40, 5, 0, 3.0f, 40, 0},   // nothing left to repair: the levels stay
  };
  for (const Case& c : cases) {
    tCar_spec car{};
    car.damage_units[kUnit_engine].level = c.level;
    EXPECT_EQ(RepairDamageUnits(&car, c.amount, c.total, c.price), c.cost) << c.level << " " << c.total;
    EXPECT_EQ(car.damage_units[kUnit_engine].level, c.after);
    EXPECT_EQ(car.damage_units[kUnit_engine].level_at_last_effects, c.after);
  }
}

TEST_F(CarRecovery, ShortCreditsSellUpgradeLevelsUntilThePriceIsCovered) {
  gGeneral.upgrade_trade_in[0] = 300;
  struct Case {
    int credits, levels[3], price;
    int sold, credits_after;
  } cases[] = {
      {1000, {2, 2, 2}, 500, 0, 500},
      {0, {2, 2, 2}, 500, 2, 100},  // two levels cover 500
      {0, {0, 1, 0}, 500, 1, 0},    // the last level sold, the rest unpaid
      {100, {0, 0, 0}, 500, 0, 0},  // nothing to sell: never below 0
  };
  for (const Case& c : cases) {
    tCar_spec car{};
    for (int k = 0; k < 3; ++k) car.upgrade_levels[k] = c.levels[k];
    gProgram_state.credits = c.credits;
    PayWithUpgradeSales(&car, c.price);
    const int before = c.levels[0] + c.levels[1] + c.levels[2];
    EXPECT_EQ(before - (car.upgrade_levels[0] + car.upgrade_levels[1] + car.upgrade_levels[2]), c.sold) << c.credits;
    EXPECT_EQ(gProgram_state.credits, c.credits_after) << c.credits;
    for (int level : car.upgrade_levels) EXPECT_GE(level, 0);
  }
}

// The hunted player of a tag game (the fox of type 6, anyone but the hot
// potato in type 5) waits longest, its hunter least.
TEST_F(CarRecovery, NetworkDeadlinesDependOnTheGameTypeAndTheTaggedPlayer) {
  gNet_mode = eNet_mode_host;
  struct Case {
    int game_type;
    bool tagged;
    uint32_t delay;
  } cases[] = {{0, false, 3000}, {0, true, 3000}, {5, false, 5000}, {5, true, 1000}, {6, false, 1000}, {6, true, 5000}};
  const auto saved = gNet_game_calls.is_designated_player;
  for (const Case& c : cases) {
    gNet_game_type = c.game_type;
    gNet_game_calls.is_designated_player = c.tagged ? +[] { return 1; } : +[] { return 0; };
    gProgram_state.player_car.recovery_due_time = 0;
    RaceAt(20000);
    RequestCarRecovery();
    EXPECT_EQ(gProgram_state.player_car.recovery_due_time, 20000 + c.delay) << c.game_type << " " << c.tagged;
  }
  gNet_game_calls.is_designated_player = saved;
}

TEST_F(CarRecovery, ASecondPressCancelsTheDeadlineUnlessItIsWithin600Ms) {
  gNet_mode = eNet_mode_host;
  tCar_spec& player = gProgram_state.player_car;
  RaceAt(20000);
  RequestCarRecovery();
  ASSERT_EQ(player.recovery_due_time, 23000u);
  RaceAt(22400);  // 600 ms before: too late to cancel
  RequestCarRecovery();
  EXPECT_EQ(player.recovery_due_time, 23000u);
  RaceAt(22399);
  RequestCarRecovery();
  EXPECT_EQ(player.recovery_due_time, 0u);
  // The deadline passing requests the recovery.
  RequestCarRecovery();
  TickCarRecovery(22399 + 2999);
  EXPECT_EQ(CarRecoveryRequested(), 0);
  TickCarRecovery(22399 + 3000);
  EXPECT_EQ(CarRecoveryRequested(), 1);
  EXPECT_EQ(player.recovery_due_time, 0u);
}

TEST_F(CarRecovery, SinglePlayerRequestsAreRefusedWhileTheCarIsWastedOrTheRaceOver) {
  RequestCarRecovery();
  EXPECT_EQ(CarRecoveryRequested(), 1);
  ResetCarRecovery();
  gProgram_state.player_car.wasted = 1;
  RequestCarRecovery();
  EXPECT_EQ(CarRecoveryRequested(), 0);
  gProgram_state.player_car.wasted = 0;
  gRace_progress.race_over_countdown = 1;
  RequestCarRecovery();
  EXPECT_EQ(CarRecoveryRequested(), 0);
}

TEST_F(CarRecovery, ACarIsOutOfTheWorldOnlyWithNoWheelDownAndNoGroundUnderIt) {
  // No track: there is no ground anywhere.
  EXPECT_EQ(IsCarOutOfWorld(&car_), 1);
  car_.wheels_on_ground = 1;
  EXPECT_EQ(IsCarOutOfWorld(&car_), 0);
  car_.wheels_on_ground = 0;
  gGame_clock.replay_playing = 1;
  EXPECT_EQ(IsCarOutOfWorld(&car_), 0);
  gGame_clock.replay_playing = 0;
  car_.driver = kDriver_local_player;
  gFlight_mode = 1;
  EXPECT_EQ(IsCarOutOfWorld(&car_), 0);
  gFlight_mode = 0;
  EXPECT_EQ(IsCarOutOfWorld(&car_), 1);
  EXPECT_FLOAT_EQ(actor_.t.t.mat.m[3][0], 0) << "the offset tests put the car back";
}

// At another player's deadline its car leaves the world and its player is
// marked recovering until its next status comes.
TEST_F(CarRecovery, AnotherPlayersCarIsParkedAtItsDeadlineWithItsPlayerRecovering) {
  gNet_mode = eNet_mode_host;
  car_.driver = kDriver_net_player;
  StrCopyBounded(car_.driver_name, "Other");
  car_.recovery_due_time = 5000;
  gNumber_of_net_players = 2;
  gThis_net_player_index = 0;
  gNet_players[0].car = &gProgram_state.player_car;
  gNet_players[1].car = &car_;
  for (int i : {0, 1}) gNet_players[i].status = eNet_status_racing;
  AddRaceCar(kVehicle_net_player, &car_);
  TickCarRecovery(4999);
  EXPECT_EQ(gNet_players[1].status, eNet_status_racing);
  TickCarRecovery(5000);
  EXPECT_EQ(gNet_players[1].status, eNet_status_recovering);
  EXPECT_EQ(gNet_players[0].status, eNet_status_racing);
  EXPECT_EQ(car_.disabled, 1);
  EXPECT_GT(actor_.t.t.mat.m[3][0], 500.0f);
  EXPECT_EQ(car_.recovery_due_time, 0u);
  RemoveRaceCar(&car_);
  for (tNet_player& p : gNet_players) p = tNet_player{};
  gNumber_of_net_players = 0;
}

// Without a recovery fade running, our own status of recovering (parked)
// turns back to racing; any other status is left as it stands.
TEST_F(CarRecovery, WithoutAFadeOurRecoveringStatusTurnsBackToRacing) {
  gNet_mode = eNet_mode_client;
  gNumber_of_net_players = 1;
  gThis_net_player_index = 0;
  struct Case {
    int status, after;
  } const cases[] = {{eNet_status_recovering, eNet_status_racing},
                     {eNet_status_race_menu, eNet_status_race_menu},
                     {eNet_status_racing, eNet_status_racing}};
  for (const Case& c : cases) {
    gNet_players[0].status = c.status;
    PollCarControls();
    EXPECT_EQ(gNet_players[0].status, c.after) << c.status;
  }
  gNet_players[0] = tNet_player{};
  gNumber_of_net_players = 0;
}

}  // namespace
