// Rolling letters: each character of a front-end text sits on a small drum of
// letters that rolls down to it, drawn with font TYPEABLE into the back screen
// by the layout record's drum geometry. The same letters show the fields in
// which the player types a name, with a spinning cursor (the grave accent).
#pragma once

constexpr int kMax_rolling_letters = 500;
constexpr int kDrum_letters = 9;
constexpr int kMax_typed_text = 100;
constexpr int kMax_typing_fields = 16;
constexpr char kTyping_cursor = '`';

enum eRolling_kind { kRolling_letter = 0, kRolling_digit = 1, kRolling_cursor = 2, kRolling_spinning = 3 };

struct tRolling_letter {
  int letters[kDrum_letters];  // letters[0] is the one the drum settles on
  int x, y;                    // screen position of the letter box
  int steps;                   // letters on the drum; -1 marks a free slot
  int kind;                    // eRolling_kind
  float position;              // drum offset in pixels; 0 when settled
};

// Allocates the 500 slots, all free; FreeRollingLetters frees them.
void CreateRollingLetters();
void FreeRollingLetters();
// Slot i, NULL when there are no slots or i is out of range.
const tRolling_letter* GetRollingLetter(int i);
// Takes the first free slot: steps 9 for a cursor, 2 for a spinning letter,
// else 3..9 at random; position steps x pitch. A digit's drum holds the digit
// on every place, a cursor's random letters, other drums random letters and
// the character on place 0. Returns the slot, -1 when all are taken.
int AddRollingLetter(int character, int x, int y, int kind);
// One letter per character at x + i x letter pitch.
void RollText(const char* text, int x, int y, int kind);
// value with `digits` digits and leading zeros, rolled as digits.
void RollNumber(int value, int digits, int x, int y);
// Place i of the old text's length takes the new text's character (a space past
// its end) and rolls again: a grave accent spins as a cursor, a digit rolls as a
// digit. Characters past the old text are added with the kind of its last place.
void ChangeRollingText(int x, int y, const char* new_text, const char* old_text);
// Advances every drum by the time since the previous call (0 on the first) and
// draws it: settled letters stay, cursors and spinning letters never settle.
void DrawRollingLetters();

// Typed-text fields: one buffer of at most 100 characters shared by every field.
void SetTypingFieldPosition(int field, int x, int y);
// Maximum length := maximum; spaces are shown in the first count places.
void BlankTypingField(int field, int count, int maximum);
// The letter at a place of the field (0..maximum - 1; others ignored) changes
// as ChangeRollingText changes one, or is added; a place that turns blank
// rolls down to the blank like any other character.
void SetTypedLetter(int field, int place, int character);
// Field length and maximum := length (at most 100); the buffer takes text (cut
// to 100 characters) and the cursor shows at its end.
void StartTyping(int field, const char* text, int length);
// Handles the key of a key-state slot: Backspace (50), Insert (64), Delete
// (65), Left (70), Right (71); 47 is ignored; any other key's character is
// typed at the cursor (inserted or over the character there). Returns the
// key's character when it is below 32 (Enter gives 13), else 0.
int TypeKey(int field, int key_slot);
// The buffer (or text) shown in the field, padded with spaces.
void ShowTypedText(int field);
void ShowTextInField(int field, const char* text);
// Copies the typed text into destination (room for maximum + 1): 0 when it
// fits whole, else it is cut to maximum characters and maximum is returned.
int GetTypedText(char* destination, int maximum);
// The typed text itself and the cursor place (tests and screens).
const char* TypedText();
int TypingCursor();
// Frees the letter at the cursor's place when the cursor is inside the field.
void RemoveCursorLetter(int field);
// Frees the slots and empties the typed text, insert mode on (tests).
void ResetRollingLetters();
