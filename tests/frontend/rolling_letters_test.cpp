// Rolling letters and typed text: digit drums, the spinning cursor, drawing a
// settled letter, and the limits of the typed-text buffer.
#include "frontend/rolling_letters.h"

#include <string>

#include "frontend_fixture.h"
#include "platform/input_devices.h"
#include "platform/screen.h"
#include "services/key_state.h"
#include "services/random.h"

namespace {

constexpr int kBackspace = 50, kDelete = 65, kLeft = 70, kInsert = 64;

class RollingLetters : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    CreateRollingLetters();
  }
  // The slots in use, in slot order.
  static std::vector<const tRolling_letter*> Used() {
    std::vector<const tRolling_letter*> used;
    for (int i = 0; i < kMax_rolling_letters; ++i)
      if (GetRollingLetter(i)->steps >= 0) used.push_back(GetRollingLetter(i));
    return used;
  }
  // Types the characters of text through the keys that give them.
  static void Type(const std::string& text) {
    for (char c : text) {
      int slot = 0;
      while (slot < kKey_slot_count && PDGetASCIIForKey(slot) != c) ++slot;
      ASSERT_LT(slot, kKey_slot_count) << c;
      TypeKey(0, slot);
    }
  }
};

TEST_F(RollingLetters, ANumberRollsAsDigitsWithNoOtherLetters) {
  RollNumber(7, 3, 10, 20);
  const auto used = Used();
  ASSERT_EQ(used.size(), 3u);
  const char expected[] = "007";
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(used[i]->kind, kRolling_digit);
    EXPECT_EQ(used[i]->x, 10 + static_cast<int>(i) * gGraf_data->rolling_letter_x_pitch);
    for (int place = 0; place < used[i]->steps; ++place) EXPECT_EQ(used[i]->letters[place], expected[i]);
  }
  gClock_step = 5000;
  DrawRollingLetters();
  DrawRollingLetters();
  for (const tRolling_letter* l : Used()) EXPECT_EQ(l->position, 0.0f) << "settled";
}

// A changed number's digits take their new digit on the place they settle
// on and roll there past the old digits the rest of the drum keeps.
TEST_F(RollingLetters, AChangedDigitRollsPastTheOldOnes) {
  RollNumber(7, 3, 10, 20);
  ChangeRollingText(10, 20, "008", "007");
  const tRolling_letter* last = Used()[2];
  EXPECT_EQ(last->letters[0], '8');
  for (int place = 1; place < last->steps; ++place) EXPECT_EQ(last->letters[place], '7') << place;
  EXPECT_GT(last->position, 0.0f) << "rolling again";
}

// A letter draws its step count, then a random letter for each shown place
// but the one it settles on: no more, so the game's shared sequence moves on
// by what the drums show.
TEST_F(RollingLetters, ALetterDrawsRandomLettersOnlyForItsShownPlaces) {
  RandomSeed(7);
  const int slot = AddRollingLetter('Q', 0, 0, kRolling_letter);
  const tRolling_letter* letter = GetRollingLetter(slot);
  const uint32_t after = RandomState();
  RandomSeed(7);
  uint32_t state = RandomState();
  for (int i = 0; i < letter->steps; ++i) RandomNextOf(&state);
  EXPECT_EQ(after, state) << letter->steps << " places";
  EXPECT_EQ(letter->letters[0], 'Q');
  for (int place = letter->steps; place < kDrum_letters; ++place) EXPECT_EQ(letter->letters[place], 'Q');
}

TEST_F(RollingLetters, TheCursorNeverSettles) {
  ASSERT_GE(AddRollingLetter(kTyping_cursor, 0, 0, kRolling_cursor), 0);
  const tRolling_letter* cursor = Used()[0];
  EXPECT_EQ(cursor->steps, kDrum_letters);
  gClock_step = 37;
  for (int frame = 0; frame < 200; ++frame) {
    DrawRollingLetters();
    EXPECT_GT(cursor->position, 0.0f) << frame;
  }
}

TEST_F(RollingLetters, ASettledLetterShowsItsGlyphInTheBackScreen) {
  tFont& font = gFonts[kFont_typeable];
  font.height = 4, font.fixed_width = 3, font.first_character = 'A', font.count = 2;
  font.image = Pixelmap(QV_PMT_INDEX_8, 3, 8, 0);
  QvPixelmapRectangleFill(font.image, 0, 4, 3, 4, 9);  // 'B' is a block of 9
  gBack_screen = Pixelmap(QV_PMT_INDEX_8, 40, 40, 0);
  RollText("B", 5, 5, kRolling_letter);
  gClock_step = 10000;
  DrawRollingLetters();
  DrawRollingLetters();
  // The glyph sits (24 - 4) / 2 = 10 pixels down its place on the drum:
  // drawn rows 7..10 read drum rows 10 to 13.
  EXPECT_EQ(CountNot(gBack_screen, 0), 12);
  EXPECT_EQ(Pixel(gBack_screen, 5, 5 + 7), 9u);
  EXPECT_EQ(Pixel(gBack_screen, 7, 5 + 10), 9u);
  gBack_screen = nullptr;
}

TEST_F(RollingLetters, AllSlotsTaken) {
  for (int i = 0; i < kMax_rolling_letters; ++i) ASSERT_GE(AddRollingLetter('A', i, 0, kRolling_letter), 0);
  EXPECT_EQ(AddRollingLetter('A', 0, 0, kRolling_letter), -1);
}

TEST_F(RollingLetters, TypedTextIsCutToTheMaximumAskedFor) {
  StartTyping(0, "ABCDEFGHIJKLMNOPQRST", 20);
  char out[32];
  EXPECT_EQ(GetTypedText(out, 13), 13);
  EXPECT_STREQ(out, "ABCDEFGHIJKLM");
  EXPECT_EQ(GetTypedText(out, 20), 0);
  EXPECT_STREQ(out, "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(RollingLetters, EditingKeys) {
  SetTypingFieldPosition(0, 0, 0);
  StartTyping(0, "", 10);
  TypeKey(0, kBackspace);
  EXPECT_STREQ(TypedText(), "") << "Backspace at place 0";
  EXPECT_EQ(TypingCursor(), 0);
  Type("abc");
  TypeKey(0, kLeft);
  TypeKey(0, kLeft);
  TypeKey(0, kBackspace);
  EXPECT_STREQ(TypedText(), "bc");
  Type("x");
  EXPECT_STREQ(TypedText(), "xbc");
  TypeKey(0, kInsert);  // overwrite
  Type("y");
  EXPECT_STREQ(TypedText(), "xyc");
  TypeKey(0, kDelete);
  EXPECT_STREQ(TypedText(), "xy");
  EXPECT_EQ(TypeKey(0, kKey_return), 13);
}

// Places that turn blank roll down to the blank: Backspace, Delete and Left
// from the end leave the places they empty rolling out to a space.
TEST_F(RollingLetters, PlacesThatTurnBlankRollDownToTheBlank) {
  const struct {
    int keys[2];
    const char* text;
    const char* shown;  // each place's character, '`' the cursor, '-' no letter
    const char* state;  // each place's drum: 's' settled, 'r' rolling, 'c' the cursor, '-' none
  } cases[] = {
      {{kBackspace, kBackspace}, "ab", "ab`  -", "sscrr-"},
      {{kLeft, kDelete}, "abc", "abc` -", "ssscr-"},
      {{kLeft, -1}, "abcd", "abc` -", "ssscr-"},
  };
  const int pitch = gGraf_data->rolling_letter_x_pitch;
  for (const auto& c : cases) {
    CreateRollingLetters();
    SetTypingFieldPosition(0, 0, 0);
    RollText("abcd", 0, 0, kRolling_letter);
    StartTyping(0, "abcd", 6);
    gClock_step = 10000;
    DrawRollingLetters();
    DrawRollingLetters();  // the name settled, the cursor spinning
    for (int key : c.keys)
      if (key >= 0) TypeKey(0, key);
    EXPECT_STREQ(TypedText(), c.text);
    std::string shown(6, '-'), state(6, '-');
    for (const tRolling_letter* l : Used()) {
      const auto place = static_cast<size_t>(l->x / pitch);
      const bool cursor = l->kind == kRolling_cursor;
      shown[place] = cursor ? kTyping_cursor : static_cast<char>(l->letters[0]);
      state[place] = cursor ? 'c' : l->position > 0.0f ? 'r' : 's';
    }
    EXPECT_EQ(shown, c.shown) << c.text;
    EXPECT_EQ(state, c.state) << c.text;
  }
}

TEST_F(RollingLetters, TheBufferKeepsAtMostAHundredCharacters) {
  StartTyping(0, std::string(150, 'A').c_str(), 200);
  EXPECT_EQ(std::string(TypedText()).size(), 100u) << "the start text is cut";
  Type("b");
  EXPECT_EQ(std::string(TypedText()), std::string(99, 'A') + "b") << "the 101st overwrites the last place";
  StartTyping(0, std::string(100, 'A').c_str(), 100);
  for (int i = 0; i < 100; ++i) TypeKey(0, kLeft);
  Type("c");
  EXPECT_EQ(std::string(TypedText()), "c" + std::string(99, 'A')) << "inserting into a full buffer drops its last";
}

}  // namespace
