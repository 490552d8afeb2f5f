// The screens' own rules: the player's place on the grid by rank and the
// move up refused past a car of lower rank; the information pages cycling;
// the volume dial's steps and clicks; a key given to a second action; the
// key map file's exact bytes; the shadow row's kept level; the line-up's
// field and camera flight; the network start's fade, arrows and the host's
// start.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "frontend/frontend_fixture.h"
#include "frontend/headup_map.h"
#include "frontend/screens/lineup_screen.h"
#include "frontend/screens/options_screens.h"
#include "frontend/screens/race_screens.h"
#include "frontend/screens/screen_drawing.h"
#include "frontend/screens/summary_screens.h"
#include "game/data/key_map.h"
#include "game/data/render_options.h"
#include "game/drawing/flics.h"
#include "game/drawing/graf_data.h"
#include "game/net/network.h"
#include "game/network/net_race_start.h"
#include "game/records/game_flags.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "os/os.h"
#include "platform/screen.h"
#include "platform/screen_modes.h"
#include "services/data_files.h"
#include "services/helpers.h"
#include "services/pixelmap_helpers.h"
#include "support/fake_input.h"
#include "support/game_fixture.h"

namespace {

class ScreensTest : public GameDataTest {};

tRace_info GridOf(std::initializer_list<int> values) {
  tRace_info info{};
  int i = 0;
  for (int v : values) info.opponents[i++] = {.index = i, .value = v, .grid_number = 0, .car = nullptr};
  info.opponent_count = i;
  return info;
}

TEST_F(ScreensTest, ThePlayerJoinsTheGridByRank) {
  struct {
    std::initializer_list<int> values;
    int rank, place;
  } const cases[] = {
      {{50, 50, 50, 50, 50, 50, 50, 50, 50, 50}, 50, 3},   // all at least the rank: 10 - 7
      {{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 50, 10},  // all below: last
      {{60, 40, 70, 45}, 50, 3},                           // two below: 4 - trunc(2 x 0.7)
  };
  for (const auto& c : cases) {
    tRace_info info = GridOf(c.values);
    EXPECT_EQ(PlacePlayerOnGrid(&info, c.rank), c.place);
    EXPECT_EQ(PlayerGridPlace(&info), c.place);
    EXPECT_EQ(info.opponent_count, static_cast<int>(c.values.size()) + 1);
    for (int i = 1; i < info.opponent_count; ++i) {
      if (i != c.place && i - 1 != c.place) {
        EXPECT_LE(info.opponents[i - 1].value, info.opponents[i].value);
      }
    }
  }
}

TEST_F(ScreensTest, MovingUpStopsBehindACarOfLowerRank) {
  gProgram_state.rank = 50;
  gRace_info = GridOf({40, 60, 70});
  ASSERT_EQ(PlacePlayerOnGrid(&gRace_info, 50), 2);  // 40, 60, the player, 70
  int choice = 0, mode = 0;
  EXPECT_EQ(MoveUpTheGrid(&choice, &mode), 1) << "the 60 ahead is not below the rank";
  EXPECT_EQ(PlayerGridPlace(&gRace_info), 1);
  EXPECT_EQ(MoveUpTheGrid(&choice, &mode), 0) << "the 40 ahead is";
  EXPECT_EQ(PlayerGridPlace(&gRace_info), 1);
  EXPECT_EQ(MoveDownTheGrid(&choice, &mode), 1);
  EXPECT_EQ(PlayerGridPlace(&gRace_info), 2);
  gRace_info = {};
}

// A move along the grid queues its arrow's animation to be played to its
// end (the forward arrow's up, the back arrow's down); a refused move none.
TEST_F(ScreensTest, MovingOnTheGridPlaysItsArrow) {
  SetDataDirectory(RM_SAMPLE_DATA_DIR);
  gBack_screen = AllocatePixelmap(QV_PMT_INDEX_8, kMenu_width, kMenu_height, nullptr, 0);
  gProgram_state.rank = 50;
  gRace_info = GridOf({40, 60});
  ASSERT_EQ(PlacePlayerOnGrid(&gRace_info, 50), 2);
  int choice = 0, mode = 0;
  struct {
    int (*move)(int*, int*);
    int queued;
  } const steps[] = {{MoveUpTheGrid, 1}, {MoveUpTheGrid, 0}, {MoveDownTheGrid, 1}};
  for (const auto& step : steps) {
    step.move(&choice, &mode);
    EXPECT_EQ(FlicQueueLength(), step.queued);
    EXPECT_EQ(NoMustFinishFlicQueued(), !step.queued);
    // The arrow plays its three frames to its end.
    for (const uint32_t start = OsClockMs(); FlicQueueLength() && OsClockMs() - start < 2000; OsSleepMs(5))
      ServiceFlicQueue();
    EXPECT_EQ(FlicQueueLength(), 0);
  }
  QvPixelmapFree(gBack_screen);
  gBack_screen = nullptr;
  gRace_info = {};
}

TEST_F(ScreensTest, TheInformationPagesCycleOnChoiceOne) {
  int choice = 1, mode = 0;
  const int first = StartRaceInfoPage();
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(StartRaceConfirm(&choice, &mode), 0);
    EXPECT_EQ(StartRaceInfoPage(), (first + k) % 3);
  }
  choice = 4;
  EXPECT_EQ(StartRaceConfirm(&choice, &mode), 1) << "start confirms";
}

// The network start screen marks the other players it has not heard from
// for more than 20 s silent; ourselves and the others keep their status.
TEST_F(ScreensTest, TheNetworkStartMarksSilentPlayers) {
  const uint32_t now = OsClockMs();
  gNet_mode = eNet_mode_host;
  gNumber_of_net_players = 3;
  gThis_net_player_index = 0;
  const uint32_t heard[] = {now - 30000, now - 20001, now - 19000};
  for (int i = 0; i < 3; ++i) {
    gNet_players[i].status = eNet_status_start_screen;
    gNet_players[i].last_heard_time = heard[i];
  }
  MarkSilentNetStartPlayers();
  EXPECT_EQ(gNet_players[0].status, eNet_status_start_screen) << "ourselves";
  EXPECT_EQ(gNet_players[1].status, eNet_status_silent);
  EXPECT_EQ(gNet_players[2].status, eNet_status_start_screen);
  gNet_mode = eNet_mode_none;
  gNumber_of_net_players = 0;
  for (tNet_player& p : gNet_players) p = {};
}

TEST_F(ScreensTest, TheVolumeDialStepsWithinItsRangeAndTakesClicksAbove) {
  int choice = 0, mode = 0;
  gProgram_state.effects_volume = 6;
  VolumeUp(&choice, &mode);
  EXPECT_EQ(gProgram_state.effects_volume, 6);
  VolumeDown(&choice, &mode);
  EXPECT_EQ(gProgram_state.effects_volume, 5);
  // Clicks around the dial's centre, from its corner.
  const int cx = gGraf_data->sound_dial[4], cy = gGraf_data->sound_dial[5];
  const auto click = [&](double degrees, int distance = 20) {
    const double a = degrees * 3.14159265358979 / 180.0;
    SetVolumeFromClick(0, cx + static_cast<int>(std::lround(std::cos(a) * distance)),
                       cy - static_cast<int>(std::lround(std::sin(a) * distance)));
    return gProgram_state.effects_volume;
  };
  EXPECT_EQ(click(11), 6);
  EXPECT_EQ(click(169), 0);
  EXPECT_EQ(click(90), 3);
  gProgram_state.effects_volume = 2;
  EXPECT_EQ(click(-45), 2) << "below the centre";
  EXPECT_EQ(click(5), 2) << "outside 10..170 degrees";
}

TEST_F(ScreensTest, AKeyGivenToASecondActionUnassignsTheFirst) {
  tKey_map_edit map{};
  for (size_t c = 0; c < map.size(); ++c) map[c] = static_cast<int>(c % 100);
  const int steer_right = kAction_commands[0], accelerate = kAction_commands[1];
  int unassigned = 0;
  ASSERT_EQ(AssignActionKey(&map, 1, map[static_cast<size_t>(steer_right)], &unassigned), 1);
  EXPECT_EQ(map[static_cast<size_t>(accelerate)], steer_right % 100);
  EXPECT_EQ(map[static_cast<size_t>(steer_right)], kUnassigned_key);
  EXPECT_EQ(unassigned, 0) << "the action left without a key is selected";
  // A key that drives a command that is no action is refused.
  const tKey_map_edit before = map;
  EXPECT_EQ(AssignActionKey(&map, 1, map[30], &unassigned), 0);
  EXPECT_EQ(map, before);
  EXPECT_STREQ(KeyName(kUnassigned_key), "");
}

// The key mapping run whole, with its key names and a key map installed.
class KeyMapping : public ScreenRunTest {
 protected:
  void SetUp() override {
    ScreenRunTest::SetUp();
    std::string names, map;
    for (int slot = 0; slot < kKey_slot_count; ++slot) names += "Key" + std::to_string(slot) + "\n";
    for (int c = 0; c < kKey_map_size; ++c) map += "5\n";
    Data("KEYNAMES.TXT", names);
    Data("KEYMAP_2.TXT", map);
    std::array<int, kKey_map_size> installed{};
    installed.fill(5);
    ASSERT_TRUE(SetKeyMap(installed));
  }
  bool Exists(const char* name) const { return std::filesystem::exists(tmp_.path() + "/DATA/" + name); }
};

// The key mapping reads the key names for its own run and frees them at its
// end, accepted or not.
TEST_F(KeyMapping, FreesItsKeyNamesWhenItEnds) {
  setenv("ROADMANGLER_NO_WAITS", "1", 1);  // the screen accepts at once
  RunKeyMapping();
  unsetenv("ROADMANGLER_NO_WAITS");
  EXPECT_TRUE(Exists("KEYMAP_0.TXT")) << "the map was not accepted";
  EXPECT_STREQ(KeyName(5), "");
}

// A click on the key-map row's third mark switches to the third key map: the
// map shown is written to its file and the third is the one a cancel keeps.
TEST_F(KeyMapping, AClickOnAKeyMapsMarkSwitchesToIt) {
  static const tInput_devices kClick_then_escape = [] {
    tInput_devices d = kFake_input_devices;
    d.read_keyboard = [](tKey_slots slots, int stamp) {
      const int n = gFake_input.reads;
      gFake_input.x = 220 + 2;  // the third mark
      gFake_input.y = gGraf_data->key_mapping[6] + 3;
      gFake_input.left = n >= 3 && n < 6;
      gFake_input.held.fill(false);
      gFake_input.held[kKey_escape] = n >= 10 && n / 4 % 2 == 1;
      FakeReadKeyboard(slots, stamp);
    };
    return d;
  }();
  SetInputDevices(&kClick_then_escape);
  gKey_map_index = 0;
  RunKeyMapping();
  EXPECT_EQ(gKey_map_index, 2);
  EXPECT_TRUE(Exists("KEYMAP_0.TXT")) << "the map shown was not written before the switch";
}

// The shadow row's three marks are levels 3, 1 and 0; level 2, which only
// the options edit key or the options file gives, shows on the first mark and
// stays unless the row is moved.
TEST_F(ScreensTest, TheShadowRowKeepsTheLevelItHasNoMarkFor) {
  constexpr size_t kRow = 2;
  struct Case {
    int level, shown, chosen, after;
  } const cases[] = {
      {0, 2, 2, 0}, {1, 1, 1, 1}, {3, 0, 0, 3}, {2, 0, 0, 2},  // accepted as shown
      {2, 0, 1, 1}, {2, 0, 2, 0}, {0, 2, 0, 3},                // the row moved
  };
  for (const Case& c : cases) {
    SetShadowLevel(c.level);
    std::array<int, kGraphics_rows> values = GraphicsRowsFromSettings();
    EXPECT_EQ(values[kRow], c.shown) << c.level;
    values[kRow] = c.chosen;
    ApplyGraphicsRows(values);
    EXPECT_EQ(GetShadowLevel(), c.after) << c.level << " " << c.chosen;
  }
}

// The radio form: one item of a group on at a time; the items marked from
// the settings and applied back (a group with no mark keeps its setting)
// with the options file written.
TEST_F(ScreensTest, TheRadioFormMarksAndAppliesOneItemAGroup) {
  tRadio_form form = MakeRadioGraphicsForm();
  EXPECT_EQ(FindRadioGroupChoice(form, 6), -1);
  SetRadioGroup(&form, 6, 23);
  SetRadioGroup(&form, 7, 29);
  SetRadioGroup(&form, 6, 25);
  EXPECT_EQ(FindRadioGroupChoice(form, 6), 25) << "the group's other item went off";
  EXPECT_EQ(FindRadioGroupChoice(form, 7), 29) << "another group's stays";
  EXPECT_EQ(form[23].on, 0);

  SetCarSimplificationLevel(2);
  SetShadowLevel(2);  // no item stands for it
  SetYon(30.0f);
  SetSkyTextureOn(0);
  gProgram_state.sound_detail_level = 1;
  SetUpRadioGraphicsOptions(&form);
  const struct { int group, item; } marked[] = {{1, 3}, {3, -1}, {6, 23}, {8, 33}, {12, 45}};
  for (const auto& m : marked) EXPECT_EQ(FindRadioGroupChoice(form, m.group), m.item) << m.group;

  SetRadioGroup(&form, 1, 4);
  SetRadioGroup(&form, 6, 25);
  SetRadioGroup(&form, 12, 44);
  ApplyRadioGraphicsOptions(form);
  EXPECT_EQ(GetCarSimplificationLevel(), 3);
  EXPECT_EQ(GetShadowLevel(), 2);
  EXPECT_EQ(GetYon(), 20.0f);
  EXPECT_EQ(GetSkyTextureOn(), 0);
  EXPECT_EQ(gProgram_state.sound_detail_level, 2);
  EXPECT_TRUE(std::filesystem::exists(tmp_.path() + "/DATA/OPTIONS.TXT"));
}

TEST_F(ScreensTest, TheKeyMapFileHoldsOneNumberALineEndedByCrLf) {
  tKey_map_edit map{};
  for (size_t c = 0; c < map.size(); ++c) map[c] = static_cast<int>(c);
  map[3] = kUnassigned_key;
  ASSERT_EQ(WriteKeyMapFile(map, 2), 1);
  std::ifstream in(std::string(DataDirectory()) + "/KEYMAP_2.TXT", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string expected;
  for (size_t c = 0; c < map.size(); ++c) expected += std::to_string(map[c]) + "\r\n";
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(bytes.substr(0, 13), "0\r\n1\r\n2\r\n-2\r\n");
}

TEST_F(ScreensTest, TheLineUpPlacesCarsInThreeColumnsAndFliesTheCamera) {
  const tLineup_place fifth = LineupPlace(4);
  EXPECT_FLOAT_EQ(fifth.column, 0.0f);
  EXPECT_FLOAT_EQ(fifth.row, 0.5f);
  EXPECT_FLOAT_EQ(fifth.x, 0.0f);
  EXPECT_FLOAT_EQ(fifth.y, -0.6f);
  EXPECT_FLOAT_EQ(LineupCameraAt(0.5f, 1.5f, 0.6f, 1).z, 1.475f);
  EXPECT_FLOAT_EQ(LineupCameraAt(1.0f, 1.5f, 0.6f, 1).z, 0.75f);
  EXPECT_FLOAT_EQ(LineupCameraAt(1.0f, 1.5f, 0.6f, 0).z, 2.2f);
  // With no car selected, Left takes the last and Right the first.
  ResetLineup(5);
  int choice = 0, mode = 0;
  gLineup.selected = -1;
  LineupLeft(&choice, &mode);
  EXPECT_EQ(gLineup.selected, 4);
  gLineup.selected = -1;
  LineupRight(&choice, &mode);
  EXPECT_EQ(gLineup.selected, 0);
  // Left from a row's first car goes round to its last.
  LineupLeft(&choice, &mode);
  EXPECT_EQ(gLineup.selected, 2);
}

// The network start screen with the screens' pictures standing in for the
// device's; the network game's players are reset after each test.
class NetStart : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    SetDataDirectory(RM_SAMPLE_DATA_DIR);
    SetPalette(Palette([](int i) { return static_cast<uint32_t>(i * 0x010101); }));
    gBack_screen = Pixelmap(QV_PMT_INDEX_8, kMenu_width, kMenu_height);
    gFront_screen = Pixelmap(QV_PMT_RGB_565, 640, 480);
    gReal_back_screen = Pixelmap(QV_PMT_RGB_565, 640, 480);
    gOffscreen_buffer = gBack_screen;
    gClock_step = 20;  // the fades see time pass
    ResetRaceScreens();
  }
  void TearDown() override {
    FadePaletteUp();
    gBack_screen = gFront_screen = gReal_back_screen = gOffscreen_buffer = nullptr;
    gNet_mode = eNet_mode_none;
    gNumber_of_net_players = 0;
    gThis_net_player_index = 0;
    for (tNet_player& p : gNet_players) p = {};
    gNet_race_start = {};
    gGame_flags.first_race = 0;
    ResetRaceScreens();
    FrontEndTest::TearDown();
  }
};

// The screen fades out before the race whether the race starts (a client's
// grid came) or the player leaves (the game is gone), and answers 3 either
// way; only the one that leaves is out of the network game.
TEST_F(NetStart, FadesOutBeforeTheRaceWhateverTheAnswer) {
  const struct {
    eNet_mode mode;
    int grid_received;
  } cases[] = {{eNet_mode_client, 1}, {eNet_mode_none, 0}};
  for (const auto& c : cases) {
    gNet_mode = c.mode;
    gNet_race_start.grid_received = c.grid_received;
    FadePaletteUp();
    ASSERT_FALSE(IsPaletteFadedDown());
    EXPECT_EQ(RunNetStartSync(), 3);
    EXPECT_TRUE(IsPaletteFadedDown()) << c.mode;
    EXPECT_EQ(gNet_mode, c.mode);
  }
}

// Every network start screen's arrows step the choice between leaving (0)
// and starting (1), wrapping, also where only the first has a button.
TEST_F(NetStart, EveryArrowStepsBetweenLeavingAndStarting) {
  const struct {
    const char* screen;
    const tInterface_spec* spec;
  } cases[] = {{"host, first race", &gNet_host_start_spec},
               {"host, later race", &gNet_host_again_spec},
               {"client", &gNet_client_start_spec}};
  for (const auto& c : cases)
    for (const tInterface_moves* m : {&c.spec->left, &c.spec->right, &c.spec->up, &c.spec->down}) {
      EXPECT_EQ(std::abs(m->step[0]), 1) << c.screen;
      EXPECT_EQ(m->minimum[0], 0) << c.screen;
      EXPECT_EQ(m->maximum[0], 1) << c.screen;
    }
}

// The host's screen starts the race by itself once every one of more than
// one player is ready, and a race of this game has run before or the game
// is full; otherwise it waits for its button.
TEST_F(NetStart, TheHostStartsByItselfWhenAllAreReadyAfterAFirstRaceOrWhenFull) {
  const struct {
    int players, others_ready, first_race, starts;
  } cases[] = {
      {2, 1, 0, 1},  // a later race, all ready
      {2, 0, 0, 0},  // one still loading
      {1, 1, 0, 0},  // alone
      {2, 1, 1, 0},  // before the first race: the button starts it
      {6, 1, 1, 1},  // a full game
  };
  for (const auto& c : cases) {
    gNet_mode = eNet_mode_host;
    gThis_net_player_index = 0;
    gNumber_of_net_players = c.players;
    for (int i = 0; i < c.players; ++i) {
      gNet_players[i] = {};
      gNet_players[i].host = i == 0;
      gNet_players[i].status = i == 0 || c.others_ready ? eNet_status_start_screen : eNet_status_in_menus;
    }
    gGame_flags.first_race = c.first_race;
    gNet_race_start = {};
    ResetRaceScreens();
    DrawNetStartPlayers(0, 0);
    EXPECT_EQ(gNet_race_start.full_grid_sent, c.starts) << c.players << " " << c.others_ready << " " << c.first_race;
  }
}

// Each waiting player's row: the icon of the car it chose, whole, then its
// name right of it. The icons are the race's head-up images, rows of the
// race mode's icon height, while the menus draw in their own layout.
TEST_F(NetStart, EachPlayerShowsItsCarsIconLeftOfItsName) {
  gBack_screen = gOffscreen_buffer = Pixelmap(QV_PMT_RGB_565, kMenu_width, kMenu_height);
  const int race_mode = gRace_graf_spec_index;
  gRace_graf_spec_index = 1;
  SetUpHeadupMap();
  qv_pixelmap* icons = HeadupCarIcons();
  ASSERT_NE(icons, nullptr);
  const int row_height = RaceLayoutRecord().net_scoreboard[10];
  ASSERT_GT(row_height, gGraf_data->net_scoreboard[10]) << "a test of the two layouts' difference";
  gNet_mode = eNet_mode_host;
  gNumber_of_net_players = 2;
  const int cars[2] = {4, 0};  // Grim's and KRUNCHER's: yellow and red
  for (int i = 0; i < 2; ++i) {
    gNet_players[i] = {};
    StrCopyBounded(gNet_players[i].name, "MMMM");
    gNet_players[i].car_index = cars[i];
    gNet_players[i].status = eNet_status_start_screen;
  }
  DrawNetStartPlayers(0, 0);
  const int32_t* w = gGraf_data->net_start_texts;
  for (int i = 0; i < 2; ++i)
    for (const int x : {4, 12, 20}) {  // along the icon's body, its last column last
      const int y = 6;
      EXPECT_EQ(Pixel(gBack_screen, w[0] + x, w[3] + i * w[4] + y), Pixel(icons, x, cars[i] * row_height + y))
          << "player " << i << " at " << x;
    }
  DisposeHeadupMap();
  gRace_graf_spec_index = race_mode;
}

// The waiting rows' fixed colours: a ready player's name and status in
// entries 66 and 83, a silent one's name in 4 and its status in 247.
TEST_F(NetStart, NamesAndStatusesAreWrittenInTheirPaletteEntries) {
  SetPalette(Palette([](int i) { return static_cast<uint32_t>(i * 0x010101); }));
  gBack_screen = Pixelmap(QV_PMT_INDEX_8, kMenu_width, kMenu_height);
  gNet_mode = eNet_mode_host;
  gNumber_of_net_players = 2;
  for (int i = 0; i < 2; ++i) {
    gNet_players[i] = {};
    StrCopyBounded(gNet_players[i].name, "MMMM");
    gNet_players[i].car_index = -1;
  }
  gNet_players[0].status = eNet_status_start_screen;
  gNet_players[1].status = eNet_status_silent;
  std::array<const char*, 90> texts{};
  texts[78] = "Ready", texts[82] = "Silent";
  SetMiscTexts(texts);
  DrawNetStartPlayers(0, 0);
  SetMiscTexts({});
  const int32_t* w = gGraf_data->net_start_texts;
  const auto inks = [&](int row, int left, int right) {
    const uint8_t ground = static_cast<const uint8_t*>(gBack_screen->pixels)[0];
    std::set<int> found;
    for (int y = w[3] + row * w[4]; y < w[3] + row * w[4] + kText_height; ++y)
      for (int x = left; x < right; ++x)
        if (const uint8_t c = static_cast<const uint8_t*>(gBack_screen->pixels)[y * gBack_screen->row_bytes + x];
            c != ground)
          found.insert(c);
    return found;
  };
  EXPECT_EQ(inks(0, w[1], w[2]), std::set<int>{66});
  EXPECT_EQ(inks(0, w[2], kMenu_width), std::set<int>{83});
  EXPECT_EQ(inks(1, w[1], w[2]), std::set<int>{4});
  EXPECT_EQ(inks(1, w[2], kMenu_width), std::set<int>{247});
  gNumber_of_net_players = 0;
  for (tNet_player& p : gNet_players) p = {};
  gBack_screen = nullptr;
}

class NetSummary : public FrontEndTest {};

// The network summary writes a row a player in the order of the score
// table: the short name of the leader first, the long one (the host's,
// marked) below it, and nothing in the row after them.
TEST_F(NetSummary, ListsThePlayersInScoreOrder) {
  SetPalette(Palette([](int i) { return static_cast<uint32_t>(i * 0x010101); }));
  gBack_screen = Pixelmap(QV_PMT_INDEX_8, kMenu_width, kMenu_height);
  gNumber_of_net_players = 2;
  StrCopyBounded(gNet_players[0].name, "ABCDEFGHIJKL");
  gNet_players[0].host = 1;
  gNet_players[0].scoreboard_position = 1;
  StrCopyBounded(gNet_players[1].name, "X");
  gNet_players[1].scoreboard_position = 0;
  DrawNetSummary(0, 0);
  const int32_t* w = gGraf_data->net_summary;
  const auto pixel = [](int x, int y) {
    return static_cast<const uint8_t*>(gBack_screen->pixels)[y * gBack_screen->row_bytes + x];
  };
  const auto inked = [&](int row) {  // pixels unlike the ground right of a one-letter name
    const uint8_t ground = pixel(0, 0);
    int n = 0;
    for (int y = w[5] + row * w[6]; y < w[5] + (row + 1) * w[6]; ++y)
      for (int x = w[1] + 12; x < w[2]; ++x) n += pixel(x, y) != ground;
    return n;
  };
  EXPECT_EQ(inked(0), 0) << "the leader's one-letter name";
  EXPECT_GT(inked(1), 0) << "the host's long name";
  EXPECT_EQ(inked(2), 0);
  gNumber_of_net_players = 0;
  for (tNet_player& p : gNet_players) p = {};
  gBack_screen = nullptr;
}

class LineupTitle : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    // Entry i a grey of level i, so that every colour drawn has its own entry.
    SetPalette(Palette([](int i) { return static_cast<uint32_t>(i * 0x010101); }));
    ResetLineup(0);
  }
  void TearDown() override {
    gBack_screen = nullptr;
    FrontEndTest::TearDown();
  }
  // The title band (down to the rule under the title) of a screen begun with
  // title, or of the line-up's own picture when title is null.
  std::string Band(const char* title) {
    gBack_screen = Pixelmap(QV_PMT_INDEX_8, kMenu_width, kMenu_height);
    if (title)
      BeginInterfaceDrawing(title);
    else
      DrawLineup(2, 1);
    const auto* pixels = static_cast<const uint8_t*>(gBack_screen->pixels);
    return std::string(pixels, pixels + 28 * gBack_screen->row_bytes);
  }
};

TEST_F(LineupTitle, TheLineUpIsTitledAsTheLineUp) {
  const std::string lineup = Band(nullptr);
  EXPECT_EQ(lineup, Band("Line-up"));
  EXPECT_NE(lineup, Band("Race summary")) << "a screen the game never shows";
}

// The selected car's driver is named in the field, and on the buttons only
// while the car is viewed.
TEST_F(LineupTitle, TheDriverIsNamedOnTheButtonsOnlyWhileViewed) {
  StrCopyBounded(gProgram_state.player_names[0], "WWWWWW");
  gProgram_state.player_character = 0;
  ResetLineup(1);
  gBack_screen = Pixelmap(QV_PMT_INDEX_8, kMenu_width, kMenu_height);
  const int* n = gGraf_data->lineup_name_rect;
  const auto named = [&](int choice, int mode) {
    DrawLineup(choice, mode);
    std::set<int> inks;
    for (int y = n[1]; y < n[3]; ++y)
      for (int x = n[0]; x < n[2]; ++x)
        inks.insert(static_cast<const uint8_t*>(gBack_screen->pixels)[y * gBack_screen->row_bytes + x]);
    return inks.size() > 1;
  };
  gLineup.input = 1;
  EXPECT_TRUE(named(0, 0)) << "in the field";
  EXPECT_FALSE(named(2, 1)) << "on the buttons, no car viewed";
  gLineup.viewed = 0;
  EXPECT_TRUE(named(1, 1)) << "on the buttons, the car viewed";
  gProgram_state.player_names[0][0] = '\0';
}

// The line-up is drawn in the render palette, made current again each time.
TEST_F(LineupTitle, TheLineUpShowsTheRenderPalette) {
  qv_pixelmap* render = Palette([](int i) { return static_cast<uint32_t>(i) << 16; });
  gRender_palette = render;
  Band(nullptr);
  for (int i = 1; i < 256; ++i) EXPECT_EQ(PaletteEntry(GetCurrentPalette(), i), PaletteEntry(render, i)) << i;
  gRender_palette = nullptr;
}

}  // namespace
