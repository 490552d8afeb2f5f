// The top-level loop's states under scripted screen answers: a main menu that
// times out, a refused start-race screen, an abandoned grid, a network mode
// that changed since the game began. The loop's steps are recorded, not run.
#include "game/flow/program_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "cars/car_loading.h"
#include "engine/scene/qv_model.h"
#include "game/data/opponents.h"
#include "game/data/races.h"
#include "game/net/net_messages.h"
#include "game/net/net_player_list.h"
#include "game/net/network.h"
#include "game/network/net_players.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "services/memory_classes.h"
#include "services/storage_spaces.h"
#include "support/game_fixture.h"
#include "tests/game/flow/step_log.h"

namespace {

// What the scripted screens answer, in turn; the last answer repeats.
struct tScript {
  const char* name;
  std::deque<int> menu;          // the state the main menu sets
  std::deque<int> in_race_menu;  // 1: the in-race menu abandons the set-up
  std::deque<int> start_race;    // 3 go on, 0 refused
  std::deque<int> grid;
  int net_mode_at_start;  // the network mode recorded when the game began
  // What the loop must do.
  int intros;
  int race_set_ups;
  int undone_set_ups;
  int in_race_menus;
  bool races;
};

tScript gScript;

int Next(std::deque<int>& answers) {
  const int answer = answers.front();
  if (answers.size() > 1) answers.pop_front();
  return answer;
}

const tLoop_screens kScripted_screens = {
    .main_menu =
        [](uint32_t time_out_ms, int in_race) {
          StepLog::steps.push_back(in_race ? "in-race menu" : "main menu " + std::to_string(time_out_ms));
          if (in_race) {
            if (Next(gScript.in_race_menu)) gGame_flags.abandon = 1;
            return;
          }
          gProgram_state.program_state = Next(gScript.menu);
        },
    .start_race =
        [] {
          StepLog::steps.emplace_back("start-race screen");
          return Next(gScript.start_race);
        },
    .grid =
        [] {
          StepLog::steps.emplace_back("grid screen");
          return Next(gScript.grid);
        },
    .net_start_sync = [] { return 3; },
};

class ProgramLoopTest : public testing::TestWithParam<tScript> {
 protected:
  void SetUp() override {
    ResetGameState();
    ResetGameFlags();
    gNet_mode = eNet_mode_none;
    previous_ = SetLoopScreens(&kScripted_screens);
  }
  void TearDown() override {
    SetLoopScreens(previous_);
    ResetGameState();
    ResetGameFlags();
  }
  const tLoop_screens* previous_ = nullptr;
};

TEST_P(ProgramLoopTest, FollowsTheStateTable) {
  gScript = GetParam();
  gGame_flags.net_mode_at_game_start = gScript.net_mode_at_start;
  RecordingSteps recording;
  RunTopLevelLoop();
  EXPECT_EQ(StepLog::Count("PlayIntroSequence"), gScript.intros);
  EXPECT_EQ(StepLog::Count("InitialiseRace"), gScript.race_set_ups);
  EXPECT_EQ(StepLog::Count("ShutdownGame"), gScript.undone_set_ups);
  EXPECT_EQ(StepLog::Count("FreeCurrentTrack"), gScript.undone_set_ups);
  EXPECT_EQ(StepLog::Count("in-race menu"), gScript.in_race_menus);
  if (gScript.races) {
    // One race, then the program quits: nothing comes between them.
    EXPECT_EQ(StepLog::Count("MainLoop"), 1);
    EXPECT_LT(StepLog::At("PlaceAllCarsAtStart"), StepLog::At("MainLoop"));
    EXPECT_EQ(StepLog::At("QuitGame"), StepLog::At("MainLoop") + 1);
    EXPECT_EQ(StepLog::steps.back(), "QuitGame");
  } else {
    EXPECT_EQ(StepLog::At("MainLoop"), -1);
  }
  EXPECT_EQ(gProgram_state.program_state, kProgram_quit);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ProgramLoopTest,
    testing::Values(
        // The main menu's time-out plays the introduction again, then the race runs.
        tScript{"menu_time_out",
                {kProgram_intro_again, kProgram_race_requested, kProgram_quit},
                {0},
                {3},
                {3},
                0,
                2,
                1,
                0,
                0,
                true},
        // A refused start-race screen opens the in-race menu and is asked again.
        tScript{"start_refused", {kProgram_race_requested, kProgram_quit}, {0}, {0, 3}, {3}, 0, 1, 1, 0, 1, true},
        // A grid abandoned from the in-race menu undoes the set-up and starts the sequence again.
        tScript{"grid_abandoned", {kProgram_race_requested, kProgram_quit}, {1, 0}, {3}, {0, 3}, 0, 1, 2, 1, 1, true},
        // A changed network mode goes back to the main menu before anything loads; it quits.
        tScript{"net_mode_changed",
                {kProgram_race_requested, kProgram_quit},
                {0},
                {3},
                {3},
                eNet_mode_host,
                1,
                0,
                0,
                0,
                false}),
    [](const testing::TestParamInfo<tScript>& script) { return std::string(script.param.name); });

TEST_F(ProgramLoopTest, AnUndoneSetUpAsksTheStartRaceScreenAgain) {
  gScript = {"", {kProgram_race_requested, kProgram_quit}, {1, 0}, {3}, {0, 3}, 0, 0, 0, 0, 0, true};
  RecordingSteps recording;
  RunTopLevelLoop();
  const int undo = StepLog::At("FreeCurrentTrack");
  ASSERT_GE(undo, 0);
  int start_screens_after = 0;
  for (size_t i = static_cast<size_t>(undo); i < StepLog::steps.size(); ++i)
    if (StepLog::steps[i] == "start-race screen") ++start_screens_after;
  EXPECT_EQ(start_screens_after, 1);
  // In a single-player game the cars go with the track.
  EXPECT_EQ(StepLog::Count("DisposeRaceCars"), 1);
}

// A network race's grid rows are its players' (their cars loaded when they
// joined), never the single-player opponents.
TEST_F(ProgramLoopTest, ANetworkRaceTakesItsGridFromThePlayers) {
  gScript = {"", {kProgram_race_requested, kProgram_quit}, {0}, {3}, {3}, eNet_mode_host, 0, 0, 0, 0, true};
  gNet_mode = eNet_mode_host;
  gGame_flags.net_mode_at_game_start = eNet_mode_host;
  RecordingSteps recording;
  RunTopLevelLoop();
  gNet_mode = eNet_mode_none;
  EXPECT_EQ(StepLog::Count("FillRaceOpponentList"), 0);
  EXPECT_EQ(StepLog::Count("NetMakeGridRows"), 1);
  EXPECT_LT(StepLog::At("NetMakeGridRows"), StepLog::At("InitialiseRace"));
  EXPECT_GE(StepLog::At("MainLoop"), 0);
}

// A network race after the first loads the players' chosen cars by the
// options of the game joined (the host's), not by the settings this machine
// would host with.
TEST_F(ProgramLoopTest, ALaterNetworkRaceLoadsCarsByTheGamesOptions) {
  struct tCase {
    int game_mode, own_mode, loads;
  };
  for (const tCase c : {tCase{1, 0, 1}, tCase{0, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << "game " << c.game_mode << ", own " << c.own_mode);
    gScript = {"", {kProgram_race_requested, kProgram_quit}, {0}, {3}, {3}, eNet_mode_client, 0, 0, 0, 0, true};
    gNet_mode = eNet_mode_client;
    gGame_flags.net_mode_at_game_start = eNet_mode_client;
    gGame_flags.first_race = 0;
    gCurrent_net_game.options.car_choice_mode = c.game_mode;
    gNet_settings[kCurrent_net_settings].car_choice_mode = c.own_mode;
    RecordingSteps recording;
    RunTopLevelLoop();
    gNet_mode = eNet_mode_none;
    EXPECT_EQ(StepLog::Count("LoadNetRaceCars"), c.loads);
  }
  gCurrent_net_game = {};
  gNet_settings[kCurrent_net_settings] = {};
}

// A game begun as a network game, ended after its session went without
// leaving (leaving disposes of the players' cars itself): every listed
// player's car is disposed of and the space their cars were loaded into is
// emptied.
class EndingANetworkGame : public GameDataTest {};

TEST_F(EndingANetworkGame, DisposesOfThePlayersCarsAndEmptiesTheirSpace) {
  Data("RACES.TXT", "Race 0\nA.FLI\nT0.TXT\n0\nEND\n");
  CreateCarStorageSpaces();
  ASSERT_EQ(StoreAddModel(&gRace_car_storage, QvModelAllocate("CAR", 0, 0)), kStorage_added);
  gNet_players[0].car = static_cast<tCar_spec*>(QvMemCalloc(1, sizeof(tCar_spec), kMem_oppo_car_spec));
  gNumber_of_net_players = 1;
  gGame_flags.game_begun = 1;
  gGame_flags.net_mode_at_game_start = eNet_mode_host;
  EndCurrentGame();
  EXPECT_EQ(gNet_players[0].car, nullptr);
  EXPECT_EQ(gRace_car_storage.models_count, 0);
  EXPECT_EQ(gRace_count, 1);  // the single-player list
  gNumber_of_net_players = 0;
  gNet_players[0] = {};
  DisposeCarStorageSpaces();
}

// The network race's cars go: each player's car (its record stays, for the
// next race's car) and its place in the car-choice table, and what the space
// their cars were loaded into holds; the opponents' cars' space is not theirs.
TEST_F(EndingANetworkGame, DisposingTheNetRaceCarsFreesTheirChoicesAndTheirSpaceOnly) {
  CreateCarStorageSpaces();
  ASSERT_EQ(StoreAddModel(&gRace_car_storage, QvModelAllocate("CAR", 0, 0)), kStorage_added);
  ASSERT_EQ(StoreAddModel(&gOpponent_car_storage, QvModelAllocate("RIVAL", 0, 0)), kStorage_added);
  auto* car = static_cast<tCar_spec*>(QvMemCalloc(1, sizeof(tCar_spec), kMem_oppo_car_spec));
  snprintf(car->driver_name, sizeof car->driver_name, "%s", "OTHER");
  gNet_players[0].car = car;
  gNet_players[0].car_index = 1;
  gNumber_of_net_players = 1;
  gOpponent_count = 2;
  gNet_car_choices[1].state = 1;
  DisposeNetRaceCars();
  EXPECT_EQ(gNet_players[0].car, car);
  EXPECT_EQ(car->driver_name[0], '\0') << "the car was not disposed of";
  EXPECT_EQ(gNet_car_choices[1].state, 0);
  EXPECT_EQ(gRace_car_storage.models_count, 0);
  EXPECT_EQ(gOpponent_car_storage.models_count, 1);
  QvMemFree(car);
  gOpponent_count = 0;
  gNumber_of_net_players = 0;
  gNet_players[0] = {};
  DisposeCarStorageSpaces();
}

// A network race after the first: each player's chosen car is loaded, ours
// as the local player's into our own record, another's into the record it
// kept; in the random car modes the car the host assigned with the grid
// becomes the chosen one, elsewhere the assignment field (0 as records are
// made) is no choice.
struct tCar_load {
  uint32_t id;
  int32_t car_index;
  tCar_spec* car;
  int own;
};
std::vector<tCar_load> gCar_loads;

TEST_F(EndingANetworkGame, ALaterRaceLoadsEachPlayersChosenCar) {
  gNet_car_hooks = {[](tNet_player* player, tCar_spec* car, int own) {
                      gCar_loads.push_back({player->id, player->car_index, car, own});
                    },
                    nullptr};
  gOpponent_count = 6;
  gNet_own_player_id = 7;
  gNumber_of_net_players = 2;
  tCar_spec other{};
  for (const int random : {1, 0}) {
    SCOPED_TRACE(random ? "random cars" : "chosen cars");
    gCurrent_net_game.options.random_car_selection = random;
    gCurrent_net_game.options.car_choice_mode = 2;
    gNet_players[0] = {};
    gNet_players[0].id = 7;
    gNet_players[0].car_index = 1;
    gNet_players[0].assigned_car = random ? 4 : 0;
    gNet_players[0].car = &gProgram_state.player_car;
    gNet_players[1] = {};
    gNet_players[1].id = 8;
    gNet_players[1].car_index = 2;
    gNet_players[1].assigned_car = random ? 5 : 0;
    gNet_players[1].car = &other;
    gCar_loads.clear();
    LoadNetRaceCars();
    ASSERT_EQ(gCar_loads.size(), 2u);
    EXPECT_EQ(gCar_loads[0].id, 7u);
    EXPECT_EQ(gCar_loads[0].car_index, random ? 4 : 1);
    EXPECT_EQ(gCar_loads[0].car, &gProgram_state.player_car);
    EXPECT_EQ(gCar_loads[0].own, 1);
    EXPECT_EQ(gNet_players[0].assigned_car, random ? -1 : 0);
    EXPECT_EQ(gCar_loads[1].id, 8u);
    EXPECT_EQ(gCar_loads[1].car_index, random ? 5 : 2);
    EXPECT_EQ(gCar_loads[1].own, 0);
    EXPECT_EQ(gCar_loads[1].car, &other);
  }
  gNumber_of_net_players = 0;
  gNet_players[0] = gNet_players[1] = {};
  gNet_own_player_id = 0;
  gOpponent_count = 0;
  gCurrent_net_game = {};
}

}  // namespace
