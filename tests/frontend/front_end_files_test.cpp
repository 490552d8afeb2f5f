// The network defaults, FLICs held in memory and the palettes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/scene/qv_material.h"
#include "game/data/net_defaults.h"
#include "game/data/options.h"
#include "game/drawing/flics.h"
#include "game/drawing/palettes.h"
#include "support/game_fixture.h"

namespace {

class FrontEndFiles : public GameDataTest {};

// Seven records of eleven lines; record t holds t in its car choice mode
// (type 6: 2) and its credits index, and t % 2 in its check boxes.
std::string NetDefaults(const std::string& replaced_line = "", int at = -1) {
  std::string text = "# defaults\n";
  int line = 1;
  for (int t = 0; t < 7; ++t)
    for (int i = 0; i < 11; ++i) {
      const int value = i < 9 ? t % 2 : i == 9 ? std::min(t, 3) - (t == 6) : std::min(t, 4);
      text += ++line == at ? replaced_line : std::to_string(value) + " // comment\n";
    }
  return text;
}

TEST_F(FrontEndFiles, NetworkDefaultsFirstRecordIsTheCurrentOne) {
  EXPECT_EQ(LoadNetDefaults(), 0);
  Data("NETDEFLT.TXT", NetDefaults());
  ASSERT_EQ(LoadNetDefaults(), 1);
  EXPECT_EQ(gNet_settings[kCurrent_net_settings].allow_taunts, 0);
  EXPECT_EQ(gNet_settings[kCurrent_net_settings].car_choice_mode, 0);
  EXPECT_EQ(gNet_settings[3].allow_taunts, 1);
  EXPECT_EQ(gNet_settings[3].car_choice_mode, 3);
  EXPECT_EQ(gNet_settings[3].starting_credits_index, 3);
  EXPECT_EQ(gNet_settings[6].random_car_selection, 0);
  EXPECT_EQ(gNet_settings[6].starting_credits_index, 4);
  // The defaults button: one type's record, its target value kept.
  tNet_options options{};
  options.target_value = 77;
  ASSERT_EQ(LoadNetDefaultsOfType(3, &options), 1);
  EXPECT_EQ(options.show_pickups_on_map, 1);
  EXPECT_EQ(options.car_choice_mode, 3);
  EXPECT_EQ(options.target_value, 77);
  EXPECT_EQ(LoadNetDefaultsOfType(7, &options), 0);
  EXPECT_EQ(LoadNetDefaultsOfType(-1, &options), 0);
}

TEST_F(FrontEndFiles, ANetworkDefaultOutOfRangeNamesTheFileAndLine) {
  // Line 2 is type 0's first check box; line 11 its car choice mode (0..3);
  // line 78 type 6's credits index (0..4).
  const struct {
    const char* line;
    int at;
  } cases[] = {{"2\n", 2}, {"-1\n", 2}, {"4 // car mode\n", 11}, {"5\n", 78}};
  for (const auto& c : cases) {
    Data("NETDEFLT.TXT", NetDefaults(c.line, c.at));
    const std::string message = "NETDEFLT.TXT \\(line " + std::to_string(c.at) + "\\)";
    EXPECT_EXIT(LoadNetDefaults(), testing::ExitedWithCode(15), message) << c.line;
  }
}

TEST_F(FrontEndFiles, NetworkDefaultsCutShortNameTheirLastLine) {
  // Cut after type 3's fifth line: the records after it would read as zeros.
  std::string text = NetDefaults();
  size_t at = 0;
  for (int line = 0; line < 39; ++line) at = text.find('\n', at) + 1;
  Data("NETDEFLT.TXT", text.substr(0, at));
  EXPECT_EXIT(LoadNetDefaults(), testing::ExitedWithCode(15), "NETDEFLT.TXT \\(cut short at line 39\\) is corrupted");
}

TEST_F(FrontEndFiles, FlicsInMemory) {
  Data("ANIM/X.FLI", "abcdef");
  void* data = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(LoadFlicIntoMemory("MISSING.FLI", &data, &size), 0);
  EnableFlicStreaming();
  EXPECT_EQ(LoadFlicIntoMemory("X.FLI", &data, &size), 1);
  EXPECT_EQ(data, nullptr);  // streamed: nothing held
  DisableFlicStreaming();
  ASSERT_EQ(LoadFlicIntoMemory("x.fli", &data, &size), 1);
  ASSERT_EQ(size, 6u);
  EXPECT_EQ(memcmp(data, "abcdef", 6), 0);
  void* held = data;
  EXPECT_EQ(LoadFlicIntoMemory("OTHER.FLI", &data, &size), 1);  // already held: kept
  EXPECT_EQ(data, held);
  FreeFlicInMemory(&data, &size);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(FrontEndFiles, BothPalettesAreRequired) {
  EXPECT_EXIT(InitPalettes(), testing::ExitedWithCode(15), "Unable to find required palette");
}

}  // namespace
