// The interface-screen engine: every front-end screen is a constant record
// that says how the arrow keys move a highlighted choice in one of two modes,
// which routines react to moves, confirm, escape and finish, how long the
// screen may run and which rectangles and animations belong to it.
// RunInterfaceScreen owns the input loop, the time-outs, the attract films
// after 20 s without a key, the disabled choices and the typed-text fields.
#pragma once

#include <cstdint>

constexpr int kMax_disabled_choices = 10;
constexpr uint32_t kAttract_idle_ms = 20000;
// Sounds of the interface outlet.
constexpr int kSound_choice_moved = 3000;
constexpr int kSound_button = 3004;
constexpr int kSound_escape = 3005;
constexpr int kSound_refused = 3100;

// Move, confirm, escape and done routines: (&choice, &mode) -> int.
using tInterface_routine = int (*)(int* choice, int* mode);
using tInterface_start = void (*)();
// (choice, mode, confirmed, escaped, timed out) -> the screen's answer.
using tInterface_result = int (*)(int choice, int mode, int confirmed, int escaped, int timed_out);
// The screen's drawing, once a pass with the current choice and mode.
using tInterface_draw = void (*)(int choice, int mode);
// Fills text (up to 100 characters and the end) with the field's text to
// show again when Escape cancels typing.
using tTyping_restore = void (*)(int field, char* text, int* length);
// A mouse area's click routine: (&choice, &mode, x, y) -> int.
using tInterface_click = int (*)(int* choice, int* mode, int x, int y);

// What one arrow key does in each mode (indexed by the current mode).
struct tInterface_moves {
  int new_mode[2];  // -1: stay
  int step[2];      // added to the choice (0: no move)
  int minimum[2];
  int maximum[2];
  tInterface_routine routine[2];
};

// One choice's animation and its place in each layout (320x200, 640x480).
struct tInterface_animation {
  int descriptor;
  int x[2], y[2];
};

struct tMouse_area {
  int left[2], top[2], right[2], bottom[2];
  int choice;  // -1: the area only has a click routine
  int mode;
  int flags;
  tInterface_click click;
};

struct tSaved_rectangle {
  int left[2], top[2], right[2], bottom[2];
};

// A screen, field for field in the order of its 75 words.
struct tInterface_spec {
  int initial_mode;
  int animations[5];  // opening, still, three closing (descriptor rows; 0 or -1 none)
  int flic_group;     // -1 none
  tInterface_moves left, right, up, down;
  int confirm_flag[2];
  tInterface_routine confirm[2];  // not 0 ends the screen; none: confirmed on the first pass
  int escape_flag[2];             // the escaped value when Escape is pressed
  tInterface_routine escape[2];   // replaces the flag
  tInterface_routine done;        // every pass; not 0 ends the screen
  tInterface_draw draw;
  uint32_t time_out_ms;  // since the last key; 0 none
  tInterface_start start[2];
  tInterface_result result;
  int typing;                  // the screen has typed-text fields
  int typing_takes_choice[2];  // an open field holds the choice at its number
  tTyping_restore typing_restore;
  int escape_choice;  // ending on it, or by Escape, counts as escaped
  int published_value;
  int group_count;
  const tInterface_animation* groups[3];  // glow, flash, press: one record per choice
  int mouse_area_count;
  const tMouse_area* mouse_areas;
  int saved_rectangle_count;
  const tSaved_rectangle* saved_rectangles;
};

// Runs the screen from initial_choice; the result routine's answer, else the
// final choice.
int RunInterfaceScreen(tInterface_spec* spec, int initial_choice);

// The disabled choices of the running screen (emptied when a screen starts).
// At most kMax_disabled_choices are kept: further ones are not disabled.
void DisableChoice(int choice);
void EnableChoice(int choice);
int IsChoiceDisabled(int choice);
// Moves the choice off a disabled one: at the start (moving 0) back to the
// previous choice; when moving, on in the direction of the move (wrapping
// within the mode's Up minimum and maximum) until a free choice or the
// previous choice. The previous choice then takes the result.
void ChangeInterfaceSelection(const tInterface_spec* spec, int* previous, int* choice, int mode, int moving);
// Sets the running screen's choice and mode and applies the move.
void ChangeInterfaceSelectionTo(int choice, int mode);
// While typing is suspended (around a screen, too), an open field still takes
// the letters, but Left and Right move the choice, the field does not take
// the choice and Escape does not cancel typing.
void SuspendTyping();
void ResumeTyping();
void StartKeyRepeatMode();
void EndKeyRepeatMode();
// The idle timer restarts now.
void StampIdleTime();

// Typed-text fields of the running screen: OpenTypingField starts typing
// text (at most length places) in the field; the engine feeds it keys until
// Return or Escape. TypingField is the open field, -1 none.
void OpenTypingField(int field, const char* text, int length);
int TypingField();
// 1 when the field closed with Return during this pass.
int TypingEndedThisPass();
// 1 while a typed-text field takes the keys.
int FrontEndTextTyping();

// The confirm keys (Return, keypad Enter, a click on a choice) during this
// pass; every pass confirms at once while the screens answer at once.
int InterfaceConfirmPressed();
// The confirm routine of screens that wait for the player: the confirm keys.
int ConfirmOnKey(int* choice, int* mode);
// Screens answer at once, on their first pass, as a player who confirms at
// once would: the waits' test hook (ROADMANGLER_NO_WAITS) asks for it.
int InterfaceAnswersAtOnce();
// The screen's palette is brought up once the pass's picture is drawn.
void FadeUpAfterDrawing();

// The running screen's choice and mode, -1 when none runs.
int InterfaceChoice();
int InterfaceMode();
// The value the running screen publishes (0 when none runs).
extern int gInterface_published_value;
// Passes the last (or running) screen took.
int InterfacePassCount();

// Test hook: with ROADMANGLER_SCREEN_SHOTS naming a folder, the first drawn
// pass of each screen is written there as screenNN.bmp (NN counting from 01),
// and the next drawn pass after WantInterfaceScreenShot (a screen's new page).
void WriteInterfaceScreenShot();
void WantInterfaceScreenShot();

// Engine state back to idle (tests).
void ResetInterfaceEngine();
