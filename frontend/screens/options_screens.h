// The options screens: the options menu, the two volume dials, the graphics
// rows bound to the render-detail and sound-detail settings, and the key
// mapping of the 18 driving actions over four key maps.
#pragma once

#include <array>

#include "frontend/screens/interface_engine.h"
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
// The options menu, sound, graphics and key-mapping screens, each with its
// opening (and closing) animations and its choices' glows, flashes and
// presses.
extern tInterface_spec gOptions_spec;
extern tInterface_spec gSound_spec;
extern tInterface_spec gGraphics_spec;
extern tInterface_spec gKey_mapping_spec;
void OptionsMenuStart();
// DIALSTCK.PIX, which the options need (missing: fatal error 42).
void LoadDialImage();
void FreeDialImage();
// Frees the dial picture and forgets the screens' edits (for tests).
void ResetOptionsScreens();
// The key mapping as the options menu runs it: KEYNAMES.TXT read, the
// screen's fonts loaded, the map accepted (written to its KEYMAP file) or
// put back; the fonts and the key names freed at its end.
void RunKeyMapping();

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
std::array<int, kGraphics_rows> GraphicsRowsFromSettings();
void ApplyGraphicsRows(const std::array<int, kGraphics_rows>& values);

// The graphics options as a form of radio items (which no screen runs):
// items 1..46, each in a group 1..12 (0: none) with its flag. Group and item
// numbers: 1 car simplification 1-4 (levels 0-3); 2 car texturing 6, 7, 8
// (levels 2, 1, 0); 3 shadow 10, 11, 12 (3, 1, 0); 4 wall texturing 14, 15,
// 16 (2, 1, 0); 5 road texturing 18, 20 (1, 0); 6 the view distance 22-25
// (35, 30, 25, 20); 7 the yon factor 27-30 (1, 0.5, 0.25, 0.125); 8 sky 32,
// 33 (on, off); 9 depth cueing 35, 36; 10 accessories 38, 39; 11 smoke 41,
// 42; 12 sound detail 44, 45, 46 (2, 1, 0).
constexpr int kRadio_form_items = 47;
struct tRadio_item {
  int group;
  int on;
};
using tRadio_form = std::array<tRadio_item, kRadio_form_items>;
tRadio_form MakeRadioGraphicsForm();
// The first item of the group whose flag is on, -1 none.
int FindRadioGroupChoice(const tRadio_form& form, int group);
// The item's flag on, every other item of its group off.
void SetRadioGroup(tRadio_form* form, int group, int item);
// Marks in each group the item of the current setting (none when the
// setting has no item).
void SetUpRadioGraphicsOptions(tRadio_form* form);
// Applies each group's marked item (a group with none stays as it is) and
// writes the options file.
void ApplyRadioGraphicsOptions(const tRadio_form& form);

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
