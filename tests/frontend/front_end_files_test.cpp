// The network defaults, FLICs held in memory and the palettes.
#include <gtest/gtest.h>

#include "engine/scene/qv_material.h"
#include "game/data/net_defaults.h"
#include "game/data/options.h"
#include "game/drawing/flics.h"
#include "game/drawing/palettes.h"
#include "support/game_fixture.h"

namespace {

class FrontEndFiles : public GameDataTest {};

TEST_F(FrontEndFiles, NetworkDefaultsFirstRecordIsTheCurrentOne) {
  EXPECT_EQ(LoadNetDefaults(), 0);
  std::string text = "# defaults\n";
  for (int t = 0; t < 7; ++t)
    for (int i = 0; i < 11; ++i) text += std::to_string(10 * t + i) + " // comment\n";
  Data("NETDEFLT.TXT", text);
  ASSERT_EQ(LoadNetDefaults(), 1);
  EXPECT_EQ(gNet_settings[kCurrent_net_settings].allow_taunts, 0);
  EXPECT_EQ(gNet_settings[kCurrent_net_settings].starting_credits_index, 10);
  EXPECT_EQ(gNet_settings[6].allow_taunts, 60);
  EXPECT_EQ(gNet_settings[6].show_cars_on_map, 61);
  EXPECT_EQ(gNet_settings[6].race_order, 67);
  EXPECT_EQ(gNet_settings[6].random_car_selection, 68);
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
