// The input devices: the keyboard's scan codes and characters per slot, the
// keyboard read with its activation rules, the joysticks and the mouse.
#include "platform/input_devices.h"

#include <algorithm>
#include <array>

#include "platform/screen_modes.h"
#include "platform/shell_local.h"
#include "services/fatal_errors.h"

namespace {

constexpr uint32_t kActivation_settle_ms = 1000;
constexpr int kScreen_width = 640;  // the screen device's picture
constexpr int kScreen_height = 480;

using tKey_table = std::array<int, kKey_slot_count>;

// The tables the keyboard is read through: the scan code of each slot (-1:
// no key; slots 0-3 are composites of the left and right keys) and the
// character of each slot, plain or with Shift (only the letters differ).
struct tKey_tables {
  tKey_table scan_codes;
  tKey_table plain_characters;
  tKey_table shifted_characters;
};

constexpr tKey_table Characters(bool shifted) {
  tKey_table chars{};
  for (int i = 0; i < 10; ++i) chars[11 + i] = '0' + i;
  for (int i = 0; i < 26; ++i) chars[kKey_a + i] = (shifted ? 'A' : 'a') + i;
  chars[48] = '-';
  chars[49] = '=';
  chars[50] = 127;
  chars[kKey_return] = 13;
  chars[kKey_kp_enter] = 13;
  chars[53] = 9;
  chars[58] = '.';
  chars[59] = ',';
  chars[kKey_escape] = 27;
  chars[kKey_space] = ' ';
  return chars;
}

// Fills the key tables; they are filled once, when the program is compiled.
constexpr tKey_tables PDInitKeyTables() {
  tKey_tables tables{};
  tKey_table& codes = tables.scan_codes;
  codes.fill(-1);
  constexpr int keys[] = {
      58,  54,  184, 157, 42,  56,  29,                                     // 4-10 Caps Lock, right and left modifiers
      11,  2,   3,   4,   5,   6,   7,   8,   9,   10,                      // 11-20 digits 0-9
      30,  48,  46,  32,  18,  33,  34,  35,  23,  36,  37,  38,  50,       // 21-33 A-M
      49,  24,  25,  16,  19,  31,  20,  22,  47,  17,  45,  21,  44,       // 34-46 N-Z
      41,  12,  13,  14,  28,  156, 15,  53,  43,  39,  40,  52,  51,  26,  // 47-60
      27,  -1,  1,   210, 211, 199, 207, 201, 209, 203, 205, 200, 208,      // 61-73
      69,  181, 55,  74,  78,  83,  -1,  82,  79,  80,  81,  75,  76,  77,  // 74-87 keypad
      71,  72,  73,                                                         // 88-90 keypad 7-9
      59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  87,  88,            // 91-102 F1-F12
      183, 70,  -1,  57,                                                    // 103-106
  };
  static_assert(std::size(keys) == kFirst_joystick_button_slot - kKey_caps_lock);
  for (int i = 0; i < static_cast<int>(std::size(keys)); ++i) codes[kKey_caps_lock + i] = keys[i];
  tables.plain_characters = Characters(false);
  tables.shifted_characters = Characters(true);
  return tables;
}
constexpr tKey_tables kKey_tables = PDInitKeyTables();

// What each slot is called: the composite modifiers, the keys in the order
// of the scan codes above, the sticks' buttons 1-8 (5-8 from the second
// stick when the first has four) and both ends of the four axes.
// clang-format off
constexpr const char* kSlot_names[kKey_slot_count] = {
    "Shift", "Alt", "Ctrl", "Ctrl",                                                                // 0-3
    "Caps Lock", "Right Shift", "Right Alt", "Right Ctrl", "Left Shift", "Left Alt", "Left Ctrl",  // 4-10
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",                                              // 11-20
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",                               // 21-33
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",                               // 34-46
    "`", "-", "=", "Backspace", "Return", "Keypad Enter", "Tab", "/", "\\", ";", "'", ".", ",", "[",  // 47-60
    "]", "", "Escape", "Insert", "Delete", "Home", "End", "Page Up", "Page Down",                   // 61-69
    "Left", "Right", "Up", "Down",                                                                 // 70-73
    "Num Lock", "Keypad /", "Keypad *", "Keypad -", "Keypad +", "Keypad .", "", "Keypad 0",        // 74-81
    "Keypad 1", "Keypad 2", "Keypad 3", "Keypad 4", "Keypad 5", "Keypad 6", "Keypad 7", "Keypad 8",  // 82-89
    "Keypad 9", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",          // 90-102
    "Print Screen", "Scroll Lock", "", "Space",                                                    // 103-106
    "Stick button 1", "Stick button 2", "Stick button 3", "Stick button 4",                        // 107-110
    "Stick button 5", "Stick button 6", "Stick button 7", "Stick button 8",                        // 111-114
    "Stick left", "Stick right", "Stick up", "Stick down",                                         // 115-118
    "Stick axis 3 low", "Stick axis 3 high", "Stick axis 4 low", "Stick axis 4 high",              // 119-122
};
// clang-format on
static_assert(kSlot_names[kKey_slot_count - 1] != nullptr, "a name for every slot");

int gKeyboard_created = 0;
int gKeyboard_acquired = 0;

void ModeSize(int* width, int* height) {
  const tGraf_spec& spec = kGraf_specs[std::clamp(gGraf_spec_index, 0, int(kGraf_specs.size()) - 1)];
  *width = spec.width;
  *height = spec.height;
}

constexpr tInput_devices kDevices = {
    .read_keyboard = PDReadKeyboard,
    .poll_joysticks = PDPollJoysticks,
    .mouse_buttons = PDGetMouseButtons,
    .mouse_position = PDGetMousePosition,
    .mode_size = ModeSize,
};

// True for the first 1000 ms after activation; then the activation time is
// forgotten.
bool Settling() {
  uint32_t& since = gPD_shell.state.activation_time;
  if (!since) return false;
  if (OsClockMs() - since < kActivation_settle_ms) return true;
  since = 0;
  return false;
}

bool ReadDevice(std::span<uint8_t, kOs_key_codes> keys) { return gKeyboard_acquired && OsKeyboardRead(keys); }

// A held key takes the stamp; a released one goes up only when it holds it.
void Mark(int* slot, bool down, int stamp) {
  if (down)
    *slot = stamp;
  else if (*slot == stamp)
    *slot = 0;
}

}  // namespace

int PDInitialiseInput() {
  if (!OsInputOpen()) PDFatalError("Unable to create DirectInput object - please check that DirectX is installed");
  if (*OsJoysticksFailure()) DiagnosticPrintf("No joysticks: %s", OsJoysticksFailure());
  // The keyboard comes with the window's events once they are started: there
  // is no device to create, no data format or sharing level to set, and
  // taking it cannot fail, so none of those failures has a report here.
  gKeyboard_created = 1;
  PDAcquireKeyboard();
  OsJoysticksUpdate();
  SetInputDevices(&kDevices);
  return 1;
}

void PDReleaseInput() {
  PDUnacquireKeyboard();
  if (gKeyboard_created) OsInputClose();
  gKeyboard_created = 0;
}

void PDAcquireKeyboard() { gKeyboard_acquired = gKeyboard_created; }
void PDUnacquireKeyboard() { gKeyboard_acquired = 0; }

void PDReadKeyboard(tKey_slots slots, int stamp) {
  PDDrainEvents(true);
  std::array<uint8_t, kOs_key_codes> keys;
  bool read = gPD_shell.state.active && !Settling();
  if (read && !ReadDevice(keys)) {
    // A lost keyboard is acquired again, once.
    PDAcquireKeyboard();
    read = ReadDevice(keys);
  }
  if (!read) {
    OsKeyboardForgetChanges();
    std::fill(slots.begin(), slots.end(), 0);
    return;
  }
  auto down = [&keys](int code) { return (keys[code] & 0x80) != 0; };
  for (int slot = kKey_caps_lock; slot < kFirst_joystick_button_slot; ++slot)
    if (kKey_tables.scan_codes[slot] >= 0) Mark(&slots[slot], down(kKey_tables.scan_codes[slot]), stamp);
  Mark(&slots[kKey_shift], down(42) || down(54), stamp);
  Mark(&slots[kKey_alt], down(56) || down(184), stamp);
  // The two Ctrl slots go together.
  bool ctrl = down(29) || down(157);
  if (ctrl || slots[kKey_ctrl] == stamp || slots[kKey_ctrl_too] == stamp)
    slots[kKey_ctrl] = slots[kKey_ctrl_too] = ctrl ? stamp : 0;
}

void PDPollJoysticks(std::span<tJoystick_reading, kMax_joysticks> sticks) {
  // A stick that stops answering is absent until the system reports it
  // plugged in again, not for the rest of the run: here a stick is a USB
  // device that comes and goes, and the system says when.
  OsJoysticksUpdate();
  for (int i = 0; i < kMax_joysticks; ++i) {
    OsJoystickState s;
    if (!OsJoystickRead(i, &s)) {
      sticks[i] = tJoystick_reading{};
      continue;
    }
    sticks[i] = tJoystick_reading{
        .present = 1,
        .button_count = s.button_count,
        .has_r = s.axis_count >= 3,
        .buttons = s.buttons,
        .x = s.axis[0],
        .y = s.axis[1],
        .r = s.axis[2],
    };
  }
}

void PDGetMouseButtons(int* left, int* right) {
  if (left) *left = gPD_shell.state.mouse_left;
  if (right) *right = gPD_shell.state.mouse_right;
}

void PDGetMousePosition(int* x, int* y) {
  int px = 0, py = 0;
  OsMousePosition(kScreen_width, kScreen_height, &px, &py);
  // The window shows the screen's 640x480 picture, and the menus' 320x200
  // mode on it doubled between black bands: the position is given in the
  // current mode's own pixels, as a window of the mode's size would give it,
  // so that the menus' areas and their pointer are where the mouse is.
  const tGraf_spec& spec = kGraf_specs[std::clamp(gGraf_spec_index, 0, int(kGraf_specs.size()) - 1)];
  const int k = spec.doubled ? 2 : 1;
  const auto in_mode = [k](int at, int band) {
    const int from_band = at - band;
    return (from_band - (from_band < 0 ? k - 1 : 0)) / k;  // rounded down
  };
  *x = in_mode(px, (spec.display_width - spec.width * k) / 2);
  *y = in_mode(py, BandHeight(spec));
}

const char* PDKeySlotName(int slot) { return slot >= 0 && slot < kKey_slot_count ? kSlot_names[slot] : ""; }

int PDGetASCIIForKey(int slot) {
  if (slot < 0 || slot >= kKey_slot_count) return 0;
  return IsKeyPressed(kKey_shift) ? kKey_tables.shifted_characters[slot] : kKey_tables.plain_characters[slot];
}
