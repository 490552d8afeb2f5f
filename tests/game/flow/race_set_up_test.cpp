// Race set-up: the upgrade caps by the race's value, the loading picture
// that a key or a mouse button ends, that stays at most 20 s and keeps the
// network serviced meanwhile, and the disposal of a race's cars.
#include "game/flow/race_set_up.h"

#include <gtest/gtest.h>

#include <vector>

#include "cars/car_loading.h"
#include "engine/core/qv_core.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/roster/race_cars.h"
#include "os/os.h"
#include "services/game_clock.h"
#include "services/key_state.h"
#include "services/memory_classes.h"
#include "support/car_fixture.h"
#include "support/fake_input.h"

namespace {

struct tCap_case {
  int cap_value, buy_value, race_value;
  int cap;
};

class UpgradeCapTest : public testing::TestWithParam<tCap_case> {};

TEST_P(UpgradeCapTest, RunsFromTheCapTableToTheLevelOnSale) {
  const tCap_case& c = GetParam();
  EXPECT_EQ(UpgradeCap(c.cap_value, c.buy_value, c.race_value), c.cap);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpgradeCapTest,
                         testing::Values(tCap_case{50, 10, 1, 50},   // the hardest race: the cap table
                                         tCap_case{50, 10, 99, 10},  // the easiest: the level on sale
                                         tCap_case{50, 10, 50, 30},
                                         tCap_case{50, 10, 52, 29},  // 10 + 40 x 47 / 98 = 29.18
                                         // A cap below the level on sale truncates toward zero:
                                         // 20 - 15 x 49 / 98 = 12.5 gives 13, not 12.
                                         tCap_case{5, 20, 50, 13}));

// The loading picture's wait under a fake clock, with a key or the mouse
// pressed from a given time.
class LoadingPictureTest : public testing::Test {
 protected:
  void SetUp() override {
    gFake_now = 50000;
    gFake_step = 25;
    previous_clock_ = OsClockSet(FakeClock);
    ResetKeyState();
  }
  void TearDown() override {
    SetInputDevices(nullptr);
    ResetKeyState();
    OsClockSet(previous_clock_);
  }
  // How long the wait lasted when input presses at (ms from the start; -1 never).
  uint32_t WaitWithPressAt(int at, bool mouse) {
    const uint32_t start = gFake_now;
    press_at_ = at < 0 ? UINT32_MAX : start + static_cast<uint32_t>(at);
    mouse_ = mouse;
    // The fake devices read the press when their time has come.
    static LoadingPictureTest* self;
    self = this;
    static const tInput_devices devices = {[](tKey_slots slots, int stamp) {
                                             slots[kKey_space] =
                                                 gFake_now >= self->press_at_ && !self->mouse_ ? stamp : 0;
                                           },
                                           nullptr,
                                           [](int* left, int* right) {
                                             *left = gFake_now >= self->press_at_ && self->mouse_;
                                             *right = 0;
                                           },
                                           nullptr, nullptr};
    SetInputDevices(&devices);
    HoldLoadingPicture();
    return gFake_now - start;
  }
  OsClockFn previous_clock_ = nullptr;
  uint32_t press_at_ = UINT32_MAX;
  bool mouse_ = false;
};

TEST_F(LoadingPictureTest, StaysTwentySecondsWithoutInput) {
  const uint32_t waited = WaitWithPressAt(-1, false);
  EXPECT_GE(waited, kLoading_picture_ms);
  EXPECT_LT(waited, kLoading_picture_ms + 200);
}

TEST_F(LoadingPictureTest, AKeyOrAMouseButtonEndsItAtOnce) {
  EXPECT_LT(WaitWithPressAt(3000, false), 3500u);
  EXPECT_LT(WaitWithPressAt(3000, true), 3500u);
}

TEST_F(LoadingPictureTest, AKeyStillDownFromTheScreenBeforeDoesNotEndIt) {
  EXPECT_GE(WaitWithPressAt(0, false), kLoading_picture_ms);
  EXPECT_GE(WaitWithPressAt(0, true), kLoading_picture_ms);
}

// The network is serviced all through the wait (a peer drops a machine that
// stays silent for 20 s), and a peer ending the game ends the picture.
std::vector<uint32_t> gService_times;
TEST_F(LoadingPictureTest, KeepsTheNetworkServicedAndEndsWhenAPeerEndsTheGame) {
  gProgram_state.program_state = kProgram_racing;
  const tNet_service_hook old = SetNetServiceHook([](int) { gService_times.push_back(gFake_now); });
  gService_times.clear();
  const uint32_t start = gFake_now;
  EXPECT_GE(WaitWithPressAt(-1, false), kLoading_picture_ms);
  ASSERT_FALSE(gService_times.empty());
  uint32_t last = start;
  for (uint32_t t : gService_times) {
    EXPECT_LE(t - last, 300u);
    last = t;
  }
  SetNetServiceHook([](int) {
    if (gFake_now - gService_times.front() > 5000) gProgram_state.program_state = kProgram_main_menu;
  });
  gService_times = {gFake_now};
  EXPECT_LT(WaitWithPressAt(-1, false), 5500u);
  SetNetServiceHook(old);
  gProgram_state.program_state = 0;
}

// The player's car and an opponent's, loaded from the test car's files.
class DisposeRaceCarsTest : public CarFileTest {
 protected:
  void TearDown() override {
    ResetGameFlags();
    CarFileTest::TearDown();
  }
};

TEST_F(DisposeRaceCarsTest, FreesEveryCarOfTheRaceAndKeepsThePlayersUpgrades) {
  WriteCar(CarFiles{});
  tCar_spec& player = gProgram_state.player_car;
  LoadCar("TESTCAR.TXT", 8, &player, 1, "Driver", &gRace_car_storage);
  auto* rival = static_cast<tCar_spec*>(QvMemCalloc(1, sizeof(tCar_spec), kMem_oppo_car_spec));
  ASSERT_NE(rival, nullptr);
  LoadCar("TESTCAR.TXT", 6, rival, 0, "Rival", &gOpponent_car_storage);
  ASSERT_NE(player.speedometer[0].image, nullptr);
  ASSERT_NE(rival->car_master_actor, nullptr);
  // The grid: the rival, then the player's own row.
  gRace_info.opponent_count = 2;
  gRace_info.opponents[0] = {.index = 0, .value = 50, .grid_number = 0, .car = rival};
  gRace_info.opponents[1] = {.index = -1, .value = 50, .grid_number = 1, .car = &player};
  ASSERT_EQ(AddRaceCar(kVehicle_opponent, rival), 1);
  for (int k = 0; k < kUpgrade_categories; ++k) {
    player.upgrade_levels[k] = 3 + k;
    player.upgrade_maxima[k] = 6 + k;
  }

  DisposeRaceCars(&gRace_info);

  EXPECT_EQ(gRace_info.opponents[0].car, nullptr) << "the rival's record is freed";
  EXPECT_EQ(GetCarCount(kVehicle_opponent), 0) << "no car list keeps the freed rival";
  EXPECT_EQ(player.car_master_actor, nullptr);
  EXPECT_EQ(player.collision_object, nullptr);
  EXPECT_EQ(player.speedometer[0].image, nullptr);
  EXPECT_EQ(player.damage_units[0].image, nullptr);
  EXPECT_EQ(player.driver_name[0], '\0');
  for (int k = 0; k < kUpgrade_categories; ++k) {
    EXPECT_EQ(gGame_flags.initial_upgrade_levels[k], 3 + k);
    EXPECT_EQ(gGame_flags.initial_upgrade_maxima[k], 6 + k);
  }
  // A car no longer loaded is left alone.
  DisposeCar(&player, 1);
}

// Grid images go row by row: a row without an opponent keeps its car's
// image, and rows out of range are nothing to free.
TEST_F(DisposeRaceCarsTest, GridImagesGoWithTheRowsThatHaveAnOpponent) {
  static tCar_spec rival, other;
  rival.grid_image = QvPixelmapAllocate(QV_PMT_RGB_565, 4, 4, nullptr, 0);
  other.grid_image = QvPixelmapAllocate(QV_PMT_RGB_565, 4, 4, nullptr, 0);
  gRace_info.opponent_count = 2;
  gRace_info.opponents[0] = {.index = 3, .value = 0, .grid_number = 0, .car = &rival};
  gRace_info.opponents[1] = {.index = -1, .value = 0, .grid_number = 1, .car = &other};
  for (int row : {-1, 2, kMax_race_opponents}) FreeOpponentGridImage(&gRace_info, row);
  DisposeGridImages(&gRace_info);
  EXPECT_EQ(rival.grid_image, nullptr);
  ASSERT_NE(other.grid_image, nullptr);
  QvPixelmapFree(other.grid_image);
  other.grid_image = nullptr;
  gRace_info.opponent_count = 0;
}

}  // namespace
