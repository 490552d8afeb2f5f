// The network set-up's own rules: the join list (six games, replaced by game
// id, joinable ones only selected), a found game's settings never reading
// texts out of range, the option rows against the options, and the cars a
// game's car choice mode offers.
#include "frontend/screens/net_setup_screens.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cars/car_loading_local.h"
#include "engine/core/qv_core.h"
#include "frontend/frontend_fixture.h"
#include "frontend/rolling_letters.h"
#include "game/data/opponents.h"
#include "game/data/options.h"
#include "game/drawing/graf_data.h"
#include "game/net/network.h"
#include "game/network/net_players.h"
#include "game/network/net_race_start.h"
#include "platform/platform.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/memory_classes.h"
#include "support/fake_input.h"
#include "support/game_fixture.h"
#include "support/test_ports.h"

namespace {

class NetSetupScreens : public GameDataTest {};

// A found game: its game id is the address's bytes 8..11.
tNet_game_details* FoundGame(uint8_t id, int type = 0, int open = 1, int players = 1) {
  auto* game = static_cast<tNet_game_details*>(QvMemAllocate(sizeof(tNet_game_details), kMem_net_pid_details));
  *game = tNet_game_details{};
  game->host_address.bytes[11] = id;
  game->type = type;
  game->options.open_game = open;
  game->num_players = players;
  return game;
}

TEST_F(NetSetupScreens, TheJoinListKeepsSixGamesAndReplacesAGameHeardAgain) {
  for (uint8_t id = 1; id <= 6; ++id) AddNetGameToList(FoundGame(id));
  AddNetGameToList(FoundGame(7));  // a seventh: not listed (and not leaked)
  for (int i = 0; i < kNet_listed_games; ++i) {
    ASSERT_NE(gNet_game_list[i].game, nullptr);
    EXPECT_EQ(NetExtractGameID(gNet_game_list[i].game), static_cast<uint32_t>(i + 1));
  }
  tNet_game_details* again = FoundGame(3, 2);
  AddNetGameToList(again);
  EXPECT_EQ(gNet_game_list[2].game, again);
  tNet_game_details* kept = EmptyNetGameList(2);
  EXPECT_EQ(kept, again);
  for (const tNet_listed_game& entry : gNet_game_list) EXPECT_EQ(entry.game, nullptr);
  NetDisposeGameDetails(kept);
}

// Leaving the join screen other than by cancel, the typed network name,
// cut to ten characters, becomes the network name, even a name of blanks.
TEST_F(NetSetupScreens, TheTypedNetworkNameIsKeptAsTyped) {
  const struct {
    int choice;
    const char* typed;
    const char* name;
  } cases[] = {{0, "   ", "   "}, {2, "Rocket Ronnie", "Rocket Ron"}, {1, "Nobody", "Kept"}};
  for (const auto& c : cases) {
    StrCopyBounded(gProgram_state.net_name, "Kept");
    StartTyping(0, c.typed, 11);
    EXPECT_EQ(NetJoinResult(c.choice, 0, 1, 0, 0), c.choice);
    EXPECT_STREQ(gProgram_state.net_name, c.name) << c.choice;
  }
}

TEST_F(NetSetupScreens, UpAndDownSelectOnlyJoinableGames) {
  const struct {
    int type, open, players, waiting;
    bool joinable;
  } games[] = {
      {0, 1, 1, 0, true},  {7, 1, 1, 0, false},  // no such game type
      {2, 0, 1, 0, false},                       // closed
      {3, 1, 6, 0, false},                       // full
      {6, 1, 5, 0, true},  {2, 0, 1, 1, true},   // closed, but its host waits for players before the first race
  };
  tNet_game_details no_type{};
  no_type.type = -1;
  no_type.options.open_game = 1;
  EXPECT_FALSE(NetGameJoinable(no_type));
  uint8_t id = 1;
  for (const auto& g : games) {
    tNet_game_details* game = FoundGame(id++, g.type, g.open, g.players);
    game->waiting_for_players = g.waiting;
    EXPECT_EQ(NetGameJoinable(*game), g.joinable) << g.type << g.open << g.players << g.waiting;
    AddNetGameToList(game);
  }
  int choice = 0, mode = 0;
  SelectNextNetGame(&choice, &mode);
  EXPECT_EQ(gNet_selected_game, 0);
  EXPECT_EQ(choice, 2);
  EXPECT_EQ(mode, 1);
  SelectNextNetGame(&choice, &mode);
  EXPECT_EQ(gNet_selected_game, 4);
  SelectNextNetGame(&choice, &mode);
  EXPECT_EQ(gNet_selected_game, 5);
  SelectNextNetGame(&choice, &mode);  // none further: back to the buttons
  EXPECT_EQ(gNet_selected_game, -1);
  EXPECT_EQ(choice, 0);
  EXPECT_EQ(mode, 0);
  SelectPreviousNetGame(&choice, &mode);  // from the buttons: from below the list
  EXPECT_EQ(gNet_selected_game, 5);
  SelectPreviousNetGame(&choice, &mode);
  EXPECT_EQ(gNet_selected_game, 4);
  SelectPreviousNetGame(&choice, &mode);
  SelectPreviousNetGame(&choice, &mode);  // none before the first
  EXPECT_EQ(gNet_selected_game, -1);
  EXPECT_EQ(mode, 0);
}

TEST_F(NetSetupScreens, AFoundGamesValuesOutsideTheirTextsShowNothing) {
  std::array<const char*, 80> texts{};
  texts[59] = "Last Car Standing";
  texts[68] = "Any car", texts[69] = "Own cars only", texts[70] = "Same car for all";
  texts[71] = "Open game", texts[72] = "Closed game";
  SetMiscTexts(texts);
  tNet_game_details game{};
  char text[96];
  game.options.car_choice_mode = 1;
  game.options.open_game = 1;
  FormatNetGameSettings(game, text, sizeof text);
  EXPECT_STREQ(text, "Own cars only, Open game");
  for (int mode : {3, -1, 1 << 30}) {
    game.options.car_choice_mode = mode;
    game.options.open_game = mode;
    FormatNetGameSettings(game, text, sizeof text);
    EXPECT_EQ(std::string(text).find(", "), 0u) << mode;
  }
  EXPECT_STREQ(NetGameTypeName(0), "Last Car Standing");
  EXPECT_STREQ(NetGameTypeName(7), "");
  EXPECT_STREQ(NetGameTypeName(-1), "");
  SetMiscTexts({});
}

TEST_F(NetSetupScreens, TheOptionRowsShowOpenGridAndOrderInvertedAndStayInRange) {
  tNet_options options{};
  options.allow_taunts = 1;
  options.open_game = 1;  // row 5: 0 (open)
  options.grid_start = 0;
  options.race_order = 1;
  options.car_choice_mode = 3;
  options.starting_credits_index = 9;  // from an edited options file
  options.target_value = 12345;
  tNet_option_values rows = CopyOptionsToRows(options);
  EXPECT_EQ(rows, (tNet_option_values{1, 0, 0, 0, 0, 0, 1, 0, 0, 3, 4}));
  StepNetOptionRow(&rows, 0, 1);    // a check box toggles
  StepNetOptionRow(&rows, 9, 1);    // 3 -> 0
  StepNetOptionRow(&rows, 10, -1);  // 4 -> 3
  StepNetOptionRow(&rows, 5, -1);   // 0 -> 1
  StepNetOptionRow(&rows, 11, 1);   // no such row
  CopyRowsToOptions(rows, &options);
  EXPECT_EQ(options.allow_taunts, 0);
  EXPECT_EQ(options.car_choice_mode, 0);
  EXPECT_EQ(options.starting_credits_index, 3);
  EXPECT_EQ(options.open_game, 0);
  EXPECT_EQ(options.grid_start, 0);
  EXPECT_EQ(options.race_order, 1);
  EXPECT_EQ(options.target_value, 12345);
}

TEST_F(NetSetupScreens, TheCarChoiceModeDecidesWhichCarsAreOffered) {
  tOpponent cars[5]{};
  for (int i = 0; i < 4; ++i) cars[i].availability = i;
  cars[4].availability = -1;
  gOpponents = cars;
  gOpponent_count = 5;
  // state per car of kinds 0, 1, 2, 3, -1: 0 offered, 3 not.
  const struct {
    int mode;
    int states[5];
  } cases[] = {{0, {3, 3, 0, 0, 3}}, {1, {3, 0, 3, 0, 3}}, {2, {3, 3, 3, 0, 3}}, {3, {3, 3, 3, 3, 3}}};
  for (const auto& c : cases) {
    tNet_options options{};
    options.car_choice_mode = c.mode;
    ExcludeRacesForNetGame(&options);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(gNet_car_choices[i].state, c.states[i]) << c.mode << " car " << i;
    const int pick = PickRandomNetRace();
    if (c.mode == 3)
      EXPECT_EQ(pick, -1);
    else
      EXPECT_EQ(gNet_car_choices[pick].state, 0);
  }
  gOpponents = nullptr;
  gOpponent_count = 0;
  NetResetPlayers();
}

// The player at the network screen, who taps Escape (twice: the first ends
// the typing of the network name) every few reads of the keyboard.
class NetworkScreenName : public ScreenRunTest {
 protected:
  void SetUp() override {
    ScreenRunTest::SetUp();
    SetInputDevices(&kEscape_taps);
    PDSetNetworkConfigPath("");
    PDNetSetPortRange(TestPortBase(), kPD_port_range);
  }
  void TearDown() override {
    NetShutdown();
    PDNetSetPortRange(0, 0);
    ScreenRunTest::TearDown();
  }
  static inline const tInput_devices kEscape_taps = [] {
    tInput_devices d = kFake_input_devices;
    d.read_keyboard = [](tKey_slots slots, int stamp) {
      gFake_input.held.fill(false);
      gFake_input.held[kKey_escape] = gFake_input.reads / 8 % 2 == 1;
      FakeReadKeyboard(slots, stamp);
    };
    return d;
  }();
};

// Leaving the network screen makes the name typed there the first driver's
// name as well as the network name, and writes both to the options file;
// the second driver keeps the name the options file gives it.
TEST_F(NetworkScreenName, TheNetworkNameBecomesTheFirstDriversName) {
  StrCopyBounded(gProgram_state.player_names[0], "KRUNCHER");
  StrCopyBounded(gProgram_state.player_names[1], "VELVET");
  StrCopyBounded(gProgram_state.net_name, "JOEY");
  EXPECT_EQ(DoNetRaceSetup(), 0);
  EXPECT_STREQ(gProgram_state.player_names[0], "JOEY");
  EXPECT_STREQ(gProgram_state.player_names[1], "VELVET");
  EXPECT_STREQ(gProgram_state.net_name, "JOEY");
  std::ifstream file(tmp_.path() + "/DATA/OPTIONS.TXT");
  const std::string options((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(options.find("KRUNCHER"), std::string::npos) << options;
  EXPECT_NE(options.find("VELVET"), std::string::npos) << options;
  EXPECT_NE(options.find("JOEY"), std::string::npos) << options;
}

// The set-up starts a game afresh: no grid or race to come from an earlier
// game, and the cars' animation numbers free.
TEST_F(NetworkScreenName, TheSetUpStartsWithNoGridAndFreeFunkSlots) {
  gNet_race_start.grid_received = 1;
  gNet_race_start.next_race = 3;
  const int slot = TakeFunkSlot(kDriver_net_player);
  EXPECT_EQ(DoNetRaceSetup(), 0);
  EXPECT_EQ(gNet_race_start.grid_received, 0);
  EXPECT_EQ(gNet_race_start.next_race, -1);
  EXPECT_EQ(TakeFunkSlot(kDriver_net_player), slot) << "the slot is free again";
}

// A mouse moved over a joinable game's row selects that game; over a game
// that cannot be joined it leaves the selection as it was. The games are
// heard while the join screen runs; the player then leaves with Escape.
TEST_F(NetworkScreenName, TheMouseOverAJoinableRowSelectsItsGame) {
  static std::array<int, 3> selected;
  static const tInput_devices kMouse_over_rows = [] {
    tInput_devices d = kFake_input_devices;
    d.read_keyboard = [](tKey_slots slots, int stamp) {
      const tGraf_data& g = *gGraf_data;
      const auto row_y = [&g](int row) { return g.net_game_list[5] + row * g.net_game_list[6] + 2; };
      const int n = gFake_input.reads;
      if (n == 2) {
        AddNetGameToList(FoundGame(1));
        AddNetGameToList(FoundGame(2));
        AddNetGameToList(FoundGame(3, 0, 0));  // closed
        gFake_input.x = g.net_game_list[7] + 20;
        gFake_input.y = 5;
      }
      if (n == 6) selected[0] = gNet_selected_game;  // the first, selected once listed
      if (n == 7) gFake_input.y = row_y(1);
      if (n == 11) selected[1] = gNet_selected_game;
      if (n == 12) gFake_input.y = row_y(2);
      if (n == 16) selected[2] = gNet_selected_game;
      gFake_input.held.fill(false);
      gFake_input.held[kKey_escape] = n >= 20 && n / 4 % 2 == 1;
      FakeReadKeyboard(slots, stamp);
    };
    return d;
  }();
  selected.fill(-9);
  SetInputDevices(&kMouse_over_rows);
  EXPECT_EQ(DoNetRaceSetup(), 0);
  EXPECT_EQ(selected, (std::array<int, 3>{0, 1, 1}));
}

}  // namespace
