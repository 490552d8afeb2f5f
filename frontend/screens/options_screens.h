// The options screens: the options menu, the two volume dials, the graphics
// rows bound to the render-detail and sound-detail settings, and the key
// mapping of the 18 driving actions over four key maps.
#pragma once

#include <array>

#include "services/key_state.h"

constexpr int kMax_volume = 6;
constexpr int kDial_frames = 25;  // values 0..24, a volume step is 4
constexpr int kGraphics_rows = 12;
constexpr int kKey_actions = 18;
constexpr int kUnassigned_key = kKey_unassigned;
// The key-map command of each action, in action order.
constexpr std::array<int, kKey_actions> kAction_commands = {48, 49, 46, 47, 53, 44, 59, 57, 55,
                                                            45, 50, 51, 52, 56, 62, 63, 64, 66};

void DoOptions();
void OptionsMenuStart();
// DIALSTCK.PIX, which the options need (missing: fatal error 42).
void LoadDialImage();
void FreeDialImage();
// Frees the dial picture and forgets the screens' edits (for tests).
void ResetOptionsScreens();

// The sound screen's Left and Right on choice 0 (effects) or 1 (music): one
// step down or up within 0..6, applied, with the sound and the dial turning.
int VolumeDown(int* choice, int* mode);
int VolumeUp(int* choice, int* mode);
// A click on a dial (x, y from the dial's corner): the angle from the
// dial's centre picks the volume (10 degrees: 6, 170 degrees: 0); clicks
// below the centre or outside 10..170 degrees do nothing.
int SetVolumeFromClick(int choice, int x, int y);
// Turns a dial (0 effects, 1 music) from one frame to another, 0..24.
void AnimateVolumeDial(int dial, int from, int to);

// The graphics rows: each row's chosen value from the settings, and the
// settings from the values.
struct tGraphics_row {
  int count;  // values
  int y;
  int x[5];
};
extern const std::array<tGraphics_row, kGraphics_rows> kGraphics_rows_layout;
std::array<int, kGraphics_rows> SetUpRadioGraphicsOptions();
void ApplyRadioGraphicsOptions(const std::array<int, kGraphics_rows>& values);

// The key mapping's map (76 command slots) as the screen edits it.
using tKey_map_edit = std::array<int, kKey_map_size>;
// The action gets key; every other action that had it becomes unassigned.
// Refused (0) when key drives a command of slots 28..75 that is no action.
// Answers 1 and the last action unassigned (or -1) in *unassigned.
int AssignActionKey(tKey_map_edit* map, int action, int key, int* unassigned);
// Writes the map as KEYMAP_<index>.TXT in the data directory: 76 lines of
// "%d" each ended by CR LF, whole or not at all. 0 when it cannot be written.
int WriteKeyMapFile(const tKey_map_edit& map, int index);
// The key names of KEYNAMES.TXT by key-state slot; "" for a slot without one
// (an unassigned key included).
const char* KeyName(int slot);
