// The simulated-car set: which cars the car tick walks and which bodies the
// physics world holds.
#include "game/roster/race_cars.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ai/ai_lifecycle.h"
#include "game/records/net_mode.h"
#include "game/records/race_info.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "support/driving_world.h"

namespace {

bool Active(const tCar_spec* car) {
  return std::find(gActive_car_list, gActive_car_list + gActive_car_count, car) != gActive_car_list + gActive_car_count;
}

bool InWorld(const tCar_spec* car) { return ZoltGetBodyState(car->collision_object) != kZolt_state_none; }

class RaceCars : public ::testing::Test {
 protected:
  void SetUp() override { gProgram_state.race_running = 1; }
  void TearDown() override {
    gNet_mode = eNet_mode_none;
    gGame_clock.replay_playing = 0;
  }
  // Where each car stands: in the active list, in the world and simulated, or in none of them.
  void ExpectSimulated(const tCar_spec* car, bool simulated) {
    EXPECT_EQ(Active(car), simulated);
    EXPECT_EQ(InWorld(car), simulated);
    EXPECT_EQ(car->not_simulated, simulated ? 0 : 1);
  }

  DrivingWorld world_;
};

TEST_F(RaceCars, ListedCarsEnterTheWorldAndParkedOrUnlistedOnesLeaveIt) {
  tCar_spec* player = world_.AddCar(0, 0);
  tCar_spec* opponent = world_.AddCar(4, 0, kDriver_opponent);
  // A car loaded for the race starts outside the world.
  ZoltRemoveBody(opponent->collision_object);
  opponent->not_simulated = 1;
  RefreshActiveCarList();
  ExpectSimulated(player, true);
  ExpectSimulated(opponent, true);
  EXPECT_EQ(gActive_car_list[0], player);

  player->disabled = 1;  // parked off the world
  RefreshActiveCarList();
  EXPECT_FALSE(Active(player));
  EXPECT_FALSE(InWorld(player));
  gGame_clock.replay_playing = 1;  // the replay shows a parked car too
  RefreshActiveCarList();
  ExpectSimulated(player, true);
  gGame_clock.replay_playing = 0;
  player->disabled = 0;

  // The race's lists emptied: the opponent's body leaves the world. Out of
  // a race a refresh only marks the set, which the next rebuild takes up.
  ClearRaceCars();
  gProgram_state.race_running = 0;
  RefreshActiveCarList();
  EXPECT_TRUE(InWorld(opponent));
  RebuildActiveCarList();
  EXPECT_EQ(gActive_car_count, 1);
  EXPECT_FALSE(InWorld(opponent));
}

TEST_F(RaceCars, AJoinedMachineSimulatesOnlyNetworkCarsNearThePlayer) {
  world_.AddCar(0, 0);
  tCar_spec* near_car = world_.AddCar(0, 9, kDriver_net_player);
  tCar_spec* far_car = world_.AddCar(0, 11, kDriver_net_player);
  tCar_spec* parked = world_.AddCar(4, 0, kDriver_net_player);
  parked->disabled = 1;
  struct Case {
    eNet_mode mode;
    bool far_simulated;
  } cases[] = {{eNet_mode_host, true}, {eNet_mode_client, false}};
  for (const Case& c : cases) {
    gNet_mode = c.mode;
    world_.Frame();  // positions from the bodies
    RefreshActiveCarList();
    ExpectSimulated(near_car, true);
    ExpectSimulated(far_car, c.far_simulated);
    ExpectSimulated(parked, false);
  }
}

// A network race is set up with the cars its players' list loaded: neither
// the player's car is loaded again nor the other players' cars leave the lists.
TEST_F(RaceCars, ANetworkRaceSetUpKeepsThePlayersCars) {
  tCar_spec* player = world_.AddCar(0, 0);
  StrCopyBounded(player->driver_name, "Chosen");
  tCar_spec* other = world_.AddCar(0, 9, kDriver_net_player);
  gNet_mode = eNet_mode_client;
  tRace_info race{};
  race.opponent_count = 2;
  race.opponents[0] = {-1, 10, 0, player};
  race.opponents[1] = {-1, 20, 1, other};
  LoadRaceCarsAndDrones(&race);
  EXPECT_STREQ(player->driver_name, "Chosen");
  ASSERT_EQ(GetCarCount(kVehicle_net_player), 1);
  EXPECT_EQ(GetCarSpec(kVehicle_net_player, 0), other);
  EXPECT_EQ(GetCarCount(kVehicle_opponent), 0);
  EXPECT_EQ(race.opponents[1].car, other);
}

}  // namespace
