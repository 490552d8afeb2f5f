// The render-detail switches, the full-screen map and the chat line with
// its taunts.
#include "game/race/toggles_and_chat.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/pixelmap/qv_pixelmap.h"
#include "game/data/headup_map.h"
#include "game/data/key_map.h"
#include "game/data/options.h"
#include "game/data/render_options.h"
#include "game/data/view_options.h"
#include "game/drawing/fonts.h"
#include "game/net/net_messages.h"
#include "game/race/frame_render.h"
#include "game/race/key_commands.h"
#include "game/records/net_mode.h"
#include "game/records/race_progress.h"
#include "platform/screen.h"
#include "services/game_clock.h"
#include "support/game_keys_fixture.h"

namespace {

using Toggles = GameKeysTest;

TEST_F(Toggles, TheYonFactorHalvesThenStartsAgain) {
  SetYonFactor(1.0f);
  for (float expected : {0.5f, 0.25f, 0.125f, 1.0f}) {
    CycleYonFactor();
    EXPECT_FLOAT_EQ(GetYonFactor(), expected);
  }
}

TEST_F(Toggles, ANumberTakesTheFormatsPlaceWithoutReadingItAsAFormat) {
  char out[64];
  FormatTextWithNumber(out, sizeof out, "Car detail %d %s%n", 3);
  EXPECT_STREQ(out, "Car detail 3 %s%n");
  FormatTextWithNumber(out, sizeof out, "No number", 3);
  EXPECT_STREQ(out, "No number");
}

TEST_F(Toggles, TheFullMapSavesAndRestoresTheViewAndIsRefusedToTheTaggedPlayer) {
  gHeadup_map.mode = gMap_mode = 1;
  gView_size = 5;
  ToggleFullMap();
  EXPECT_EQ(gMap_mode, 2);
  EXPECT_EQ(gView_size, 0);
  ToggleFullMap();
  EXPECT_EQ(gMap_mode, 1);
  EXPECT_EQ(gView_size, 5);
  gNet_mode = eNet_mode_host;
  gNet_game_type = 5;  // we are not the tagged player
  ToggleFullMap();
  EXPECT_EQ(gMap_mode, 1);
  gNet_mode = eNet_mode_none;
  // The replay opens no full map; one left up is closed.
  gGame_clock.replay_playing = 1;
  ToggleFullMap();
  EXPECT_EQ(gMap_mode, 1);
  EXPECT_EQ(gView_size, 5);
  gMap_mode = 2;
  ToggleFullMap();
  EXPECT_EQ(gMap_mode, 1);
  gGame_clock.replay_playing = 0;
}

// The full map changes only the current map mode: the "MapMode" option is
// the head-up map's, flipped by Shift+9 even while the full map is up, and
// the map shuts on the next press of 9.
TEST_F(Toggles, TheFullMapLeavesTheMapModeOptionAlone) {
  const auto saved_map_mode = [this] {
    std::ifstream in(tmp_.path() + "/DATA/OPTIONS.TXT");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("MapMode ", 0) == 0) return std::stoi(line.substr(8));
    return -1;
  };
  gHeadup_map.mode = gMap_mode = 1;
  ToggleFullMap();
  EXPECT_EQ(gHeadup_map.mode, 1);
  ASSERT_EQ(SaveOptions(), 1);
  EXPECT_EQ(saved_map_mode(), 1) << "saved with the full map up";
  ToggleHeadupMap();  // Shift+9: the head-up map off, the full map stays
  EXPECT_EQ(gHeadup_map.mode, 0);
  EXPECT_EQ(gMap_mode, 2);
  EXPECT_EQ(saved_map_mode(), 0);
  EXPECT_EQ(gHeadup_map_hidden, 1);
  ToggleFullMap();  // the second press of 9 shuts it, to the option's mode
  EXPECT_EQ(gMap_mode, 0);
  ToggleHeadupMap();  // on again
  EXPECT_EQ(gMap_mode, 1);
  EXPECT_EQ(gHeadup_map_hidden, 0);
}

// The map keys move the full map's window a tenth of a pixel per ms and keep
// it, with its frame, on the screen.
TEST_F(Toggles, TheMapKeysMoveTheFullMapWithinTheScreen) {
  std::vector<int> map(kKey_map_size, kKey_none);
  map[32] = kKey_a + 1;  // down
  map[34] = kKey_a;      // right
  ASSERT_TRUE(SetKeyMap(map));
  gBack_screen = QvPixelmapAllocate(QV_PMT_RGB_565, 640, 480, nullptr, 0);
  ASSERT_NE(gBack_screen, nullptr);
  gMap_mode = 2;
  gHeadup_map.render_x = 80;
  gHeadup_map.render_y = 6;
  struct Case {
    const char* name;
    std::vector<int> held;
    uint32_t period;
    float x, y;
  };
  const Case cases[] = {
      {"one frame right", {kKey_a}, 40, 84, 6},
      {"far right and down: the frame stays on screen", {kKey_a, kKey_a + 1}, 100000, 640 - 128 - 4, 480 - 80 - 4},
  };
  for (const Case& c : cases) {
    gFake_input.held = {};
    for (int slot : c.held) gFake_input.held[slot] = true;
    gFake_now += 1000;  // the keys are polled afresh
    PollFullMapKeys(c.period);
    EXPECT_FLOAT_EQ(gHeadup_map.render_x, c.x) << c.name;
    EXPECT_FLOAT_EQ(gHeadup_map.render_y, c.y) << c.name;
  }
  QvPixelmapFree(gBack_screen);
  gBack_screen = nullptr;
}

// ---------------------------------------------------------------- chat

class Chat : public Toggles {
 protected:
  void SetUp() override {
    Toggles::SetUp();
    gNet_mode = eNet_mode_host;
    gCurrent_net_game.options.allow_taunts = 1;
    tFont* font = GetFont(kFont_newhite);
    font->first_character = 32;
    font->count = 96;
    StartChat();
    Hold({});
    ChatKeyEntry();  // no key: typing starts
  }
  void TearDown() override {
    gCurrent_net_game = {};
    gNet_settings[kCurrent_net_settings] = {};
    Toggles::TearDown();
  }
  // One frame at time t with slots held.
  static void Frame(uint32_t t, std::initializer_list<int> slots) {
    gFake_now = t;
    Hold(slots);
    ChatKeyEntry();
  }
};

TEST_F(Chat, AHeldKeyTypesAtOnceAfter500MsThenEvery100Ms) {
  ASSERT_EQ(gChat_state, 2);
  const int a = kKey_a;
  for (uint32_t t = 10000; t <= 10500; t += 20) Frame(t, {a});
  EXPECT_EQ(strlen(ChatText()), 1u);  // 500 ms have not passed yet
  for (uint32_t t = 10520; t <= 10820; t += 20) Frame(t, {a});
  // 10000, then once 10500 has passed (10520), then past 10600, 10700, 10800.
  EXPECT_EQ(strlen(ChatText()), 5u);
}

TEST_F(Chat, ALineTakesAtMost63Characters) {
  const int keys[2] = {kKey_a, kKey_a + 1};
  for (int i = 0; i < 70; ++i) {
    Frame(10000 + static_cast<uint32_t>(i) * 10, {keys[i % 2]});
  }
  EXPECT_EQ(strlen(ChatText()), 63u);
}

TEST_F(Chat, TauntsComeFromAbuseTxtCutAndTrimmed) {
  const std::string path = tmp_.path() + "/ABUSE.TXT";
  std::ofstream(path) << "Eat my dust\r\n" << std::string(70, 'x') << "\n";
  LoadTauntTextsFrom(path.c_str());
  EXPECT_STREQ(gTaunts[0], "Eat my dust");
  EXPECT_EQ(strlen(gTaunts[1]), 63u);
  EXPECT_EQ(gTaunts[2], nullptr);
  Frame(10000, {83});  // keypad 2: taunt 1
  EXPECT_EQ(strlen(ChatText()), 63u);
  Frame(10100, {84});  // keypad 3: no third taunt, the line stays
  EXPECT_EQ(strlen(ChatText()), 63u);
  FreeTauntTexts();
}

// Whether a client may chat is the game's option, not one of the settings it
// would host with.
TEST_F(Chat, TheJoinedGameAllowsTheChatOrNot) {
  gNet_mode = eNet_mode_client;
  for (const int game_allows : {0, 1}) {
    gChat_state = 0;
    gCurrent_net_game.options.allow_taunts = game_allows;
    gNet_settings[kCurrent_net_settings].allow_taunts = !game_allows;
    StartChat();
    EXPECT_EQ(gChat_state, game_allows) << game_allows;
  }
}

TEST_F(Chat, ANameOf19CharactersSendsNothing) {
  Frame(10000, {kKey_a});
  SendChatLine("ABCDEFGHIJKLMNOPQRS");
  EXPECT_STREQ(ChatText(), "a");
  SendChatLine("ABCDEFGHIJKLMNOPQR");
  EXPECT_STREQ(ChatText(), "");
  Frame(10100, {});  // keys released: the chat ends
  EXPECT_EQ(gChat_state, 0);
}

}  // namespace
