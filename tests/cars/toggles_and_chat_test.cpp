// The render-detail switches, the full-screen map and the chat line with
// its taunts.
#include "game/race/toggles_and_chat.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "game/data/headup_map.h"
#include "game/data/options.h"
#include "game/data/render_options.h"
#include "game/data/view_options.h"
#include "game/drawing/fonts.h"
#include "game/race/frame_render.h"
#include "game/records/net_mode.h"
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
  gHeadup_map.mode = 1;
  gView_size = 5;
  ToggleFullMap();
  EXPECT_EQ(gHeadup_map.mode, 2);
  EXPECT_EQ(gView_size, 0);
  ToggleFullMap();
  EXPECT_EQ(gHeadup_map.mode, 1);
  EXPECT_EQ(gView_size, 5);
  gNet_mode = eNet_mode_host;
  gNet_game_type = 5;  // we are not the tagged player
  ToggleFullMap();
  EXPECT_EQ(gHeadup_map.mode, 1);
}

// ---------------------------------------------------------------- chat

class Chat : public Toggles {
 protected:
  void SetUp() override {
    Toggles::SetUp();
    gNet_mode = eNet_mode_host;
    gNet_settings[kCurrent_net_settings].allow_taunts = 1;
    tFont* font = GetFont(kFont_newhite);
    font->first_character = 32;
    font->count = 96;
    StartChat();
    Hold({});
    ChatKeyEntry();  // no key: typing starts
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
