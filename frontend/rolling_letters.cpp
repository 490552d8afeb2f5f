// Rolling-letter drums and the typed-text fields drawn with them.
#include "frontend/rolling_letters.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/fonts.h"
#include "game/drawing/graf_data.h"
#include "os/os.h"
#include "platform/input_devices.h"
#include "platform/screen.h"
#include "services/memory_classes.h"
#include "services/random.h"

namespace {

// Animates text as drums in one fixed array, where a free slot has steps -1 and a letter is found
// again only by its exact x and y. CreateRollingLetters must run before anything can be added;
// DrawRollingLetters then moves and draws whatever the array holds. Typing works on top of this:
// TypeKey edits one shared buffer, RefreshField compares it with what the field shows, and
// SetTypedLetter changes or adds the drums that differ. StartTyping sets the buffer, cursor and
// field length that the later typing calls rely on.
constexpr float kRoll_pixels_per_ms = 0.18f;
constexpr int kFirst_random_letter = 65, kLast_random_letter = 91;
constexpr int kKey_ignored = 47, kKey_backspace = 50, kKey_insert = 64, kKey_delete = 65, kKey_left = 70,
              kKey_right = 71;

tRolling_letter* gLetters = nullptr;
uint32_t gLast_draw_time = 0;
bool gDrawn_before = false;

// Screen position of place 0; place n stands n letter pitches to its right.
struct tTyping_field {
  int x, y;
};
tTyping_field gFields[kMax_typing_fields];
char gTyped[kMax_typed_text + 1];
char gShown[kMax_typed_text + 1];  // what each place of the field shows
int gCursor = 0;
int gInsert = 1;
// Bounds the places that refreshes and shown text touch, while gMaximum bounds what SetTypedLetter
// accepts. Neither limits the buffer, which can hold text longer than the field.
int gField_length = 0;
int gMaximum = 0;

// At least 1, because drawing divides by the pitch and a drum of zero height could not roll.
int Pitch() { return std::max(gGraf_data->rolling_letter_y_pitch, 1); }

int KindOf(int c) {
  if (c == kTyping_cursor) return kRolling_cursor;
  return isdigit(c) ? kRolling_digit : kRolling_letter;
}

int RandomLetter() { return RandomInt(kFirst_random_letter, kLast_random_letter); }

// Puts c on the drum as its kind wants: every place for a digit, random
// letters on every place for a cursor, else c on place 0 and random letters
// on the others. Only the drum's steps places are shown: those past them
// take c and draw no random number.
void FillDrum(tRolling_letter& letter, int c) {
  for (int i = 0; i < kDrum_letters; ++i) {
    const bool random = letter.kind != kRolling_digit && i < letter.steps && (letter.kind == kRolling_cursor || i > 0);
    letter.letters[i] = random ? RandomLetter() : c;
  }
}

// Changes every letter at (x, y) to c and rolls it again; false when none is there.
bool ChangeLetterAt(int x, int y, int c) {
  if (!gLetters) return false;
  bool found = false;
  for (int i = 0; i < kMax_rolling_letters; ++i) {
    tRolling_letter& letter = gLetters[i];
    if (letter.steps < 0 || letter.x != x || letter.y != y) continue;
    found = true;
    // The drum keeps its other letters: a changed digit rolls past the old
    // digits to the new one.
    letter.kind = KindOf(c);
    // A cursor leaves the drum's letters alone, since its kind alone makes it spin. The next
    // ordinary character overwrites place 0 and so settles there.
    if (c != kTyping_cursor) letter.letters[0] = c;
    letter.position = static_cast<float>(letter.steps * Pitch());
  }
  return found;
}

// Frees every letter at (x, y).
void FreeLettersAt(int x, int y) {
  for (int i = 0; gLetters && i < kMax_rolling_letters; ++i)
    if (gLetters[i].steps >= 0 && gLetters[i].x == x && gLetters[i].y == y) gLetters[i].steps = -1;
}

int KindAt(int x, int y) {
  for (int i = 0; gLetters && i < kMax_rolling_letters; ++i)
    if (gLetters[i].steps >= 0 && gLetters[i].x == x && gLetters[i].y == y) return gLetters[i].kind;
  return kRolling_letter;
}

tTyping_field* Field(int field) { return field >= 0 && field < kMax_typing_fields ? &gFields[field] : nullptr; }

// Each place of the field whose shown character differs from the buffer's (a
// space past its end, the cursor at its place) is changed.
void RefreshField(int field) {
  const int length = static_cast<int>(strlen(gTyped));
  for (int place = 0; place < gField_length && place < kMax_typed_text; ++place) {
    // The cursor hides the character under it without removing it from the buffer. A cursor at or
    // past the field's length is not shown at all.
    const char want = place == gCursor ? kTyping_cursor : place < length ? gTyped[place] : ' ';
    if (gShown[place] == want) continue;
    gShown[place] = want;
    SetTypedLetter(field, place, want);
  }
}

// Every place counts as changed: the next refresh shows all of them.
void ForgetShownField() { memset(gShown, 0, sizeof gShown); }

}  // namespace

void CreateRollingLetters() {
  if (!gLetters)
    gLetters = static_cast<tRolling_letter*>(QvMemCalloc(kMax_rolling_letters, sizeof(tRolling_letter), kMem_misc));
  // Zeroed memory would read as taken slots, since any steps value from 0 up is in use. A second
  // call keeps the array but frees all its letters.
  for (int i = 0; gLetters && i < kMax_rolling_letters; ++i) gLetters[i].steps = -1;
  // Makes the next draw count no elapsed time, so time spent before it does not carry new drums
  // past their roll.
  gDrawn_before = false;
}

void FreeRollingLetters() {
  if (gLetters) QvMemFree(gLetters);
  gLetters = nullptr;
}

const tRolling_letter* GetRollingLetter(int i) {
  return gLetters && i >= 0 && i < kMax_rolling_letters ? &gLetters[i] : nullptr;
}

int AddRollingLetter(int character, int x, int y, int kind) {
  for (int i = 0; gLetters && i < kMax_rolling_letters; ++i) {
    tRolling_letter& letter = gLetters[i];
    if (letter.steps >= 0) continue;
    // Random lengths make the letters of a text settle at different moments. With a pitch of 20, 3
    // steps are 60 pixels and take about 333 ms at 0.18 pixels a millisecond, while 9 steps take
    // 1000 ms.
    letter.steps = kind == kRolling_cursor     ? kDrum_letters
                   : kind == kRolling_spinning ? 2
                                               : RandomInt(3, kDrum_letters);
    letter.kind = kind;
    letter.x = x;
    letter.y = y;
    letter.position = static_cast<float>(letter.steps * Pitch());
    FillDrum(letter, character);
    return i;
  }
  return -1;
}

void RollText(const char* text, int x, int y, int kind) {
  // Once the slots run out, the remaining characters are dropped without notice.
  for (int i = 0; text && text[i]; ++i)
    AddRollingLetter(static_cast<unsigned char>(text[i]), x + i * gGraf_data->rolling_letter_x_pitch, y, kind);
}

void RollNumber(int value, int digits, int x, int y) {
  char text[32];
  // The digit count is a minimum: 7 with 3 digits gives 007, but 1234 with 2 digits stays 1234.
  // The clamp keeps the text within the buffer.
  snprintf(text, sizeof text, "%.*d", std::clamp(digits, 0, 16), value);  // digits with leading zeros
  RollText(text, x, y, kRolling_digit);
}

void ChangeRollingText(int x, int y, const char* new_text, const char* old_text) {
  if (!new_text || !old_text) return;
  const int step = gGraf_data->rolling_letter_x_pitch;
  const int old_length = static_cast<int>(strlen(old_text)), new_length = static_cast<int>(strlen(new_text));
  // Only the old text's length is used, so a place rolls again even when its character stays the
  // same. A shorter new text leaves blanks that still occupy their slots.
  for (int i = 0; i < old_length; ++i)
    ChangeLetterAt(x + i * step, y, i < new_length ? static_cast<unsigned char>(new_text[i]) : ' ');
  // Read after the loop above, so it is the kind the last place has just been given. Going from 1
  // to 250, place 0 has become a digit and the added 5 and 0 roll as digits too.
  const int kind = old_length > 0 ? KindAt(x + (old_length - 1) * step, y) : kRolling_letter;
  for (int i = old_length; i < new_length; ++i)
    AddRollingLetter(static_cast<unsigned char>(new_text[i]), x + i * step, y, kind);
}

void DrawRollingLetters() {
  const uint32_t now = OsClockMs();
  const float t = gDrawn_before ? static_cast<float>(now - gLast_draw_time) : 0.0f;
  // Updated even when there are no letters, so that time is not added to a later step.
  gLast_draw_time = now;
  gDrawn_before = true;
  if (!gLetters) return;
  const tGraf_data& layout = *gGraf_data;
  const int pitch = Pitch();
  const tFont& font = gFonts[kFont_typeable];
  const int rows = std::clamp(layout.rolling_letter_rows, 0, kRolling_letter_rows);
  for (int i = 0; i < kMax_rolling_letters; ++i) {
    tRolling_letter& letter = gLetters[i];
    if (letter.steps < 0) continue;
    // Exactly 0 means settled, so such a drum is not moved again until something resets its
    // position.
    if (letter.position != 0.0f) {
      letter.position -= t * kRoll_pixels_per_ms;
      if (letter.position <= 0.0f) {
        // Adding a whole turn keeps the overshoot, so the spin stays even: with 9 steps of 20
        // pixels, -3 becomes 177.
        if (letter.kind == kRolling_cursor || letter.kind == kRolling_spinning)
          letter.position += static_cast<float>(letter.steps * pitch);
        else
          letter.position = 0.0f;
      }
    }
    // Checked after the movement, so drums keep time even while nothing can be drawn.
    if (!font.image || !gBack_screen) continue;
    for (int row = 0; row < rows; ++row) {
      const int o = static_cast<int>(letter.position + static_cast<float>(layout.rolling_letter_row_offsets[row]));
      // Must come before the division, which truncates towards zero and would put a small negative
      // offset on place 0.
      if (o < 0) continue;
      const int place = o / pitch;
      // Centres the glyph in its pitch. With pitch 20, font height 16, position 43 and row offset
      // 5, o is 48: place 2, and 8 - 2 gives glyph row 6.
      const int glyph_row = o % pitch - (pitch - font.height) / 2;
      if (place >= letter.steps || place >= kDrum_letters || glyph_row < 0 || glyph_row >= font.height) continue;
      const int glyph = letter.letters[place] - font.first_character;
      if (glyph < 0 || glyph >= font.count) continue;
      CopyRectTransparent(gBack_screen, letter.x, letter.y + row, font.image, 0, glyph * font.height + glyph_row,
                          font.fixed_width, 1);
    }
  }
}

void SetTypingFieldPosition(int field, int x, int y) {
  // Letters already on screen do not move with the field, and later changes look for them at the
  // new position.
  if (tTyping_field* f = Field(field)) *f = {x, y};
}

void BlankTypingField(int field, int count, int maximum) {
  // Set before the loop because SetTypedLetter rejects places at or past it.
  gMaximum = std::clamp(maximum, 0, kMax_typed_text);
  for (int place = 0; place < count && place < kMax_typed_text; ++place) SetTypedLetter(field, place, ' ');
}

void SetTypedLetter(int field, int place, int character) {
  tTyping_field* f = Field(field);
  if (!f || place < 0 || place >= gMaximum) return;
  const int x = f->x + place * gGraf_data->rolling_letter_x_pitch;
  // Changing comes first so that a place reuses its drum instead of stacking a second one on it.
  if (!ChangeLetterAt(x, f->y, character)) AddRollingLetter(character, x, f->y, KindOf(character));
}

void StartTyping(int field, const char* text, int length) {
  gField_length = gMaximum = std::clamp(length, 0, kMax_typed_text);
  snprintf(gTyped, sizeof gTyped, "%s", text ? text : "");
  gCursor = static_cast<int>(strlen(gTyped));
  ForgetShownField();
  // Records the text as already on screen without rolling it; only the cursor's letter is changed
  // here. Later refreshes therefore skip these places until their characters differ.
  for (int place = 0; place < gField_length; ++place) gShown[place] = place < gCursor ? gTyped[place] : ' ';
  if (gCursor < gField_length) gShown[gCursor] = kTyping_cursor;
  SetTypedLetter(field, gCursor, kTyping_cursor);
}

int TypeKey(int field, int key_slot) {
  int length = static_cast<int>(strlen(gTyped));
  switch (key_slot) {
    case kKey_ignored:
      return 0;
    case kKey_backspace:
      if (gCursor == 0) return 0;
      // The count includes the terminator: in ABC with the cursor at 2, C and the terminator move
      // down to give AC.
      memmove(gTyped + gCursor - 1, gTyped + gCursor, static_cast<size_t>(length - gCursor + 1));
      --gCursor;
      break;
    case kKey_insert:
      gInsert = !gInsert;
      return 0;
    case kKey_delete:
      if (gCursor >= length) return 0;
      memmove(gTyped + gCursor, gTyped + gCursor + 1, static_cast<size_t>(length - gCursor));
      break;
    case kKey_left:
      if (gCursor > 0) --gCursor;
      break;
    case kKey_right:
      if (gCursor < length) ++gCursor;
      break;
    default: {
      const int c = PDGetASCIIForKey(key_slot);
      // Control characters go back to the caller with the text and cursor unchanged.
      if (c < 32) return c;
      // The buffer holds 100 characters: inserting into a full one drops its
      // last character, typing past its end overwrites the last.
      const int at = std::min(gCursor, kMax_typed_text - 1);
      if (gInsert) {
        // At most 99 characters are kept, leaving room for the new one. Inserting at 50 into a
        // full buffer moves 49 characters up, drops the last and puts the terminator at index 100.
        const int kept = std::min(length, kMax_typed_text - 1);
        memmove(gTyped + at + 1, gTyped + at, static_cast<size_t>(kept - at));
        gTyped[kept + 1] = '\0';
      } else if (at == length) {
        gTyped[at + 1] = '\0';
      }
      gTyped[at] = static_cast<char>(c);
      gCursor = std::min(at + 1, kMax_typed_text);
    }
  }
  // Also restores the place the cursor left: moving left from the end of ABC blanks place 3 and
  // puts the cursor on place 2.
  RefreshField(field);
  return 0;
}

void ShowTypedText(int field) { ShowTextInField(field, gTyped); }

void ShowTextInField(int field, const char* text) {
  const int length = text ? static_cast<int>(strlen(text)) : 0;
  // Rolls every place again, changed or not, and covers the cursor. The field length comes from
  // StartTyping, and longer text is cut to it.
  for (int place = 0; place < gField_length; ++place) {
    const char c = place < length ? text[place] : ' ';
    gShown[place] = c;
    SetTypedLetter(field, place, c);
  }
}

int GetTypedText(char* destination, int maximum) {
  if (!destination || maximum < 0) return 0;
  const int length = static_cast<int>(strlen(gTyped));
  if (length <= maximum) {
    memcpy(destination, gTyped, static_cast<size_t>(length) + 1);
    return 0;
  }
  memcpy(destination, gTyped, static_cast<size_t>(maximum));
  destination[maximum] = '\0';
  return maximum;
}

const char* TypedText() { return gTyped; }
int TypingCursor() { return gCursor; }

void RemoveCursorLetter(int field) {
  tTyping_field* f = Field(field);
  if (!f || !gLetters || gCursor >= gField_length) return;
  FreeLettersAt(f->x + gCursor * gGraf_data->rolling_letter_x_pitch, f->y);
  // Zero matches no character, so the next refresh adds a letter here again.
  gShown[gCursor] = 0;
}

void ResetRollingLetters() {
  FreeRollingLetters();
  gTyped[0] = '\0';
  ForgetShownField();
  gCursor = gField_length = gMaximum = 0;
  gInsert = 1;
  for (tTyping_field& f : gFields) f = {};
}
