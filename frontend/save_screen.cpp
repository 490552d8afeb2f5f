// The save screen's slot list, its typing-field names and the rolling of a
// row's rank and credits.
#include "frontend/save_screen.h"

#include <cstdio>

#include "frontend/rolling_letters.h"
#include "game/data/save_games.h"
#include "game/drawing/graf_data.h"
#include "game/records/program_state.h"
#include "services/game_clock.h"
#include "services/helpers.h"

namespace {

// Fills the save list with rolling letters and previews, in a row's number columns, what saving
// there would store. DrawSaveSlots places the letters, and the two roll routines later find them
// by the same layout positions, so it has to run first. Numbers formats both stored and current
// values, which keeps the columns matched place by place. A single flag links rolling in with
// rolling out.
constexpr int kRank_digits = 2;
constexpr int kCredit_digits = 6;

// One flag serves the whole list and the row is not remembered, so the caller must roll out the
// same row it rolled in before moving to another.
bool gValues_rolled;  // a row shows the current game's values

int RowY(int row) { return gGraf_data->save_first_row_y + row * gGraf_data->save_row_pitch; }

// Rank and credits as the number columns show them; blanks when there are none.
struct tSlot_numbers {
  char rank[16];
  char credits[16];
};

tSlot_numbers Numbers(const tSaved_game* game) {
  tSlot_numbers n;
  if (game) {
    // The widths are minimums: rank 7 gives 07 and credits 500 give 000500, while a longer number
    // keeps all its digits.
    snprintf(n.rank, sizeof n.rank, "%.*d", kRank_digits, game->rank);
    snprintf(n.credits, sizeof n.credits, "%.*d", kCredit_digits, game->credits);
  } else {
    // Blanks as wide as the padded numbers, so that an empty row still has a letter at each place
    // for the digits to replace.
    snprintf(n.rank, sizeof n.rank, "%*s", kRank_digits, "");
    snprintf(n.credits, sizeof n.credits, "%*s", kCredit_digits, "");
  }
  return n;
}

tSlot_numbers CurrentNumbers() {
  tSaved_game current{};
  current.rank = gProgram_state.rank;
  current.credits = gProgram_state.credits;
  return Numbers(&current);
}

// Rolls the row's number columns from one pair of texts to the other.
void ChangeNumbers(int row, const tSlot_numbers& from, const tSlot_numbers& to) {
  // ChangeRollingText takes the new text before the old one, the reverse of this function's
  // parameters.
  ChangeRollingText(gGraf_data->save_number_x, RowY(row), to.rank, from.rank);
  ChangeRollingText(gGraf_data->save_extra_x, RowY(row), to.credits, from.credits);
}

// Slot 0 has an address as soon as the array exists, even while that slot is free.
bool RollingLettersInUse() { return GetRollingLetter(0) != nullptr; }

}  // namespace

void DrawSaveSlots() {
  for (int row = 0; row < kSave_slot_count; ++row) {
    const tSaved_game* game = gSaved_games[row];
    const int y = RowY(row);
    RollText(game ? game->save_name : GetMiscText(kEmpty_slot_text), gGraf_data->save_name_x, y, kRolling_letter);
    const tSlot_numbers n = Numbers(game);
    if (game) {
      RollText(n.rank, gGraf_data->save_number_x, y, kRolling_digit);
      RollText(n.credits, gGraf_data->save_extra_x, y, kRolling_digit);
    } else {
      RollText(n.rank, gGraf_data->save_number_x, y, kRolling_letter);
      RollText(n.credits, gGraf_data->save_extra_x, y, kRolling_letter);
    }
  }
}

void GetSaveSlotName(int edit, int slot, char* text, int* length) {
  *length = kSave_name_length;
  text[0] = '\0';
  const tSaved_game* game = slot >= 0 && slot < kSave_slot_count ? gSaved_games[slot] : nullptr;
  if (game) {
    StrCopyBounded(text, kSave_name_length + 1, game->save_name);
  } else if (edit) {
    // The slot number doubles as the typing field's number.
    BlankTypingField(slot, kSave_name_length, kSave_name_length);
  } else {
    StrCopyBounded(text, kSave_name_length + 1, GetMiscText(kEmpty_slot_text));
  }
}

void RollSlotValuesIn(int row) {
  if (!RollingLettersInUse() || row < 0 || row >= kSave_slot_count) return;
  // A longer stored number leaves no stray digits: going from 1234567 to 000500 turns the seventh
  // place blank.
  ChangeNumbers(row, Numbers(gSaved_games[row]), CurrentNumbers());
  gValues_rolled = true;
}

void RollSlotValuesOut(int row) {
  if (!gValues_rolled || row < 0 || row >= kSave_slot_count) return;
  // The slot is read again here, so if it was written since the roll in, the row rolls to its new
  // contents.
  ChangeNumbers(row, CurrentNumbers(), Numbers(gSaved_games[row]));
  gValues_rolled = false;
}

void ResetSaveScreen() { gValues_rolled = false; }
