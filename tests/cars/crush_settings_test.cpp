// The crush settings block of the general settings file.
#include "cars/crush_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/text_stream.h"

namespace {

std::string Block(const char* version = "4", const char* end = "END OF CRUSH SETTINGS") {
  std::string text = "earlier line\n# note\nSTART OF CRUSH SETTINGS\n" + std::string(version) + "\n";
  for (int i = 1; i <= 20; ++i) text += std::to_string(i) + (i == 8 || i == 9 || i >= 19 ? "\n" : ".5\n");
  return text + "a line to skip\n" + end + "\nAFTER\n";
}

TEST(CrushSettings, ReadsTwentyValuesInOrder) {
  Text t(Block());
  LoadCrushSettings(t);
  const tCrush_settings& s = gCrush_settings;
  EXPECT_FLOAT_EQ(s.smash_energy_scale, 1.5f);
  EXPECT_FLOAT_EQ(s.height_split_factor, 7.5f);
  EXPECT_EQ(s.split_damage_min, 8);
  EXPECT_EQ(s.split_damage_max, 9);
  EXPECT_FLOAT_EQ(s.flap_kick_chance, 10.5f);
  EXPECT_FLOAT_EQ(s.twist_chance, 17.5f);
  EXPECT_FLOAT_EQ(s.unused, 18.5f);
  EXPECT_EQ(s.twist_damage_min, 19);
  EXPECT_EQ(s.twist_damage_max, 20);
  char line[64];
  ASSERT_NE(fgets(line, sizeof line, t), nullptr);
  EXPECT_STREQ(line, "AFTER\n");  // the block is consumed through its end line
}

// Each fault keeps its own text and names the file it is in and the line.
TEST(CrushSettings, FaultsAreFatalWithTheirOwnTextsAndTheirPlace) {
  // The fast style forks at EXPECT_EXIT without running the test again, so the child inherits the
  // stream opened just before it.
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    std::string text;
    // A regular expression matched against the child's error output, hence the escaped brackets;
    // .* absorbs the temporary directory.
    const char* message;
  } cases[] = {
      {"no block here\n", "Can't find start of CRUSH SETTINGS in .TXT file in .*GENERAL.TXT \\(cut short at line 1\\)"},
      {Block("3"), "Wrong version of CRUSH SETTINGS in .*GENERAL.TXT \\(line 4\\)"},
      {Block("4", "END OF CRUSH"),
       "Can't find end of CRUSH SETTINGS in .TXT file in .*GENERAL.TXT \\(cut short at line 27\\)"},
  };
  const std::string path = testing::TempDir() + "GENERAL.TXT";
  for (const Case& c : cases) {
    FILE* out = fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    fputs(c.text.c_str(), out);
    fclose(out);
    FILE* f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EXIT(LoadCrushSettings(f), testing::ExitedWithCode(15), c.message);
    // The loader exits in the child process only, so the parent still has its own stream to close.
    fclose(f);
  }
  remove(path.c_str());
}

}  // namespace
