// The screen texts and the key maps.
#include <gtest/gtest.h>

#include <string>

#include "game/key_map.h"
#include "game/misc_text.h"
#include "services/game_clock.h"
#include "support/game_fixture.h"

namespace {

// Checks two loaders of text data by writing small files into the fixture's data directory,
// loading them and reading the result back through a getter. Missing or malformed files must end
// the process with code 15; those calls run in a child process, so the test itself goes on
// afterwards.
class TextsAndKeys : public GameDataTest {};

TEST_F(TextsAndKeys, TextsAreDataLinesAndMissingOnesAreEmpty) {
  std::string text = "# notes are not texts\n";
  for (int i = 0; i < 305; ++i) text += "Text number " + std::to_string(i) + "\n";
  Data("TEXT.TXT", text);
  LoadMiscText();
  EXPECT_STREQ(GetMiscText(0), "Text number 0");
  EXPECT_STREQ(GetMiscText(299), "Text number 299");
  EXPECT_STREQ(GetMiscText(300), "");
  EXPECT_STREQ(GetMiscText(-1), "");
  // The shorter file must also clear what the longer one left: entry 1 held "Text number 1" until
  // this load.
  Data("TEXT.TXT", "Only\n");
  LoadMiscText();
  EXPECT_STREQ(GetMiscText(0), "Only");
  EXPECT_STREQ(GetMiscText(1), "");
  std::remove((tmp_.path() + "/DATA/TEXT.TXT").c_str());
  EXPECT_EXIT(LoadMiscText(), testing::ExitedWithCode(15), "Can't open TEXT.TXT file");
}

std::string KeyNumbers(int first) {
  std::string text;
  // Numbers count up from first and wrap at kKey_slot_count, with blanks, tabs and empty lines
  // mixed in as separators.
  for (int i = 0; i < kKey_map_size; ++i) {
    text += std::to_string((first + i) % kKey_slot_count);
    text += i % 7 == 6 ? "\n\n" : i % 3 == 0 ? "\t" : " ";
  }
  return text;
}

TEST_F(TextsAndKeys, KeyMapNumbersMayLieOnAnyLines) {
  Data("KEYMAP_2.TXT", KeyNumbers(50));
  Data("KEYMAP_0.TXT", KeyNumbers(0));
  gKey_map_index = 2;
  LoadKeyMap();
  EXPECT_EQ(KeyMapSlot(0), 50);
  EXPECT_EQ(KeyMapSlot(72), 122);
  // The file starts at 50, so entry 73 is 50 + 73 = 123, which wraps to 0.
  EXPECT_EQ(KeyMapSlot(73), 0);
  EXPECT_EQ(KeyMapSlot(75), 2);
  gKey_map_index = 0;
  LoadKeyMap();
  EXPECT_EQ(KeyMapSlot(0), 0);
}

TEST_F(TextsAndKeys, BadKeyMapsAreRefused) {
  // A value past the 123 slots, a negative one, a word, too few numbers.
  for (const std::string& text :
       {"123 " + KeyNumbers(1), "-1 " + KeyNumbers(1), "x " + KeyNumbers(1), std::string("1 2 3")}) {
    // In the first three texts a whole map's worth of numbers follows the bad value, so a shortage
    // cannot be the cause.
    Data("KEYMAP_0.TXT", text);
    EXPECT_EXIT(LoadKeyMap(), testing::ExitedWithCode(15), "File KEYMAP_0.TXT is corrupted") << text;
  }
  std::remove((tmp_.path() + "/DATA/KEYMAP_0.TXT").c_str());
  EXPECT_EXIT(LoadKeyMap(), testing::ExitedWithCode(15), "Couldn't open Key Map file");
}

}  // namespace
