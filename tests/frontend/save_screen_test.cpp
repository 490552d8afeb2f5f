// The save screen's slot list: names and numbers in rolling letters, the
// name a slot's typing field starts with, and a row's numbers rolling to the
// current game's and back.
#include "frontend/save_screen.h"

#include <array>
#include <string>

#include "frontend_fixture.h"
#include "game/data/save_games.h"
#include "game/records/program_state.h"
#include "services/game_clock.h"

namespace {

class SaveScreen : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    CreateRollingLetters();
    ResetSaveScreen();
    texts_[kEmpty_slot_text] = "EMPTY";
    SetMiscTexts(texts_);
    mine_ = {};
    strcpy(mine_.save_name, "MINE");
    mine_.rank = 7;
    mine_.credits = 1234;
    gSaved_games[2] = &mine_;
    gProgram_state.rank = 42;
    gProgram_state.credits = 999999;
  }
  void TearDown() override {
    gSaved_games[2] = nullptr;
    SetMiscTexts({});
    FreeRollingLetters();
    FrontEndTest::TearDown();
  }
  // The letters the drums at (x, y) onwards settle on, count places ('?' where
  // there is no drum).
  static std::string Shown(int x, int y, int count) {
    std::string shown;
    for (int place = 0; place < count; ++place) {
      char c = '?';
      for (int i = 0; i < kMax_rolling_letters; ++i) {
        const tRolling_letter* l = GetRollingLetter(i);
        if (l->steps >= 0 && l->x == x + place * gGraf_data->rolling_letter_x_pitch && l->y == y)
          c = static_cast<char>(l->letters[0]);
      }
      shown += c;
    }
    return shown;
  }
  static int Y(int row) { return gGraf_data->save_first_row_y + row * gGraf_data->save_row_pitch; }
  static std::string Numbers(int row) {
    return Shown(gGraf_data->save_number_x, Y(row), 2) + "|" + Shown(gGraf_data->save_extra_x, Y(row), 6);
  }
  std::array<const char*, 16> texts_{};
  tSaved_game mine_;
};

TEST_F(SaveScreen, EveryRowShowsItsSlot) {
  DrawSaveSlots();
  EXPECT_EQ(Shown(gGraf_data->save_name_x, Y(2), 4), "MINE");
  EXPECT_EQ(Numbers(2), "07|001234");
  for (int row : {0, 7}) {
    EXPECT_EQ(Shown(gGraf_data->save_name_x, Y(row), 5), "EMPTY") << row;
    EXPECT_EQ(Numbers(row), "  |      ") << row;
  }
}

TEST_F(SaveScreen, ARowRollsToTheCurrentGameAndBack) {
  DrawSaveSlots();
  RollSlotValuesOut(2);  // not rolled in: nothing
  EXPECT_EQ(Numbers(2), "07|001234");
  for (int row : {2, 5}) {
    const std::string before = Numbers(row);
    RollSlotValuesIn(row);
    EXPECT_EQ(Numbers(row), "42|999999") << row;
    RollSlotValuesOut(row);
    EXPECT_EQ(Numbers(row), before) << row;
  }
  RollSlotValuesIn(8);  // no such row
  RollSlotValuesIn(-1);
  FreeRollingLetters();
  RollSlotValuesIn(2);  // no rolling letters: nothing, and nothing marked
  CreateRollingLetters();
  DrawSaveSlots();
  RollSlotValuesOut(2);
  EXPECT_EQ(Numbers(2), "07|001234");
}

TEST_F(SaveScreen, TheNameATypingFieldStartsWith) {
  SetTypingFieldPosition(0, 100, 50);
  RollText("EMPTY", 100, 50, kRolling_letter);
  struct {
    int edit, slot;
    const char* text;
  } cases[] = {{0, 2, "MINE"}, {1, 2, "MINE"}, {0, 0, "EMPTY"}, {1, 0, ""}, {0, 9, "EMPTY"}};
  for (const auto& c : cases) {
    char text[kSave_name_length + 1] = "junk";
    int length = 0;
    GetSaveSlotName(c.edit, c.slot, text, &length);
    EXPECT_STREQ(text, c.text) << c.edit << " " << c.slot;
    EXPECT_EQ(length, kSave_name_length);
  }
  EXPECT_EQ(Shown(100, 50, 5), "     ");  // editing the empty slot rolls its field down to blanks
}

}  // namespace
