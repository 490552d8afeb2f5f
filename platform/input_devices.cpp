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

// The scan code of each keyboard slot from 4 on (-1: no key); slots 0-3 are
// composites of the left and right keys.
constexpr std::array<int, kKey_slot_count> ScanCodes() {
  std::array<int, kKey_slot_count> codes{};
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
  return codes;
}
constexpr std::array<int, kKey_slot_count> kScan_codes = ScanCodes();

// The character of each slot, plain or with Shift (only the letters differ).
constexpr std::array<int, kKey_slot_count> Characters(bool shifted) {
  std::array<int, kKey_slot_count> chars{};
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
constexpr std::array<int, kKey_slot_count> kPlain_characters = Characters(false);
constexpr std::array<int, kKey_slot_count> kShifted_characters = Characters(true);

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
    std::fill(slots.begin(), slots.end(), 0);
    return;
  }
  auto down = [&keys](int code) { return (keys[code] & 0x80) != 0; };
  for (int slot = kKey_caps_lock; slot < kFirst_joystick_button_slot; ++slot)
    if (kScan_codes[slot] >= 0) Mark(&slots[slot], down(kScan_codes[slot]), stamp);
  Mark(&slots[kKey_shift], down(42) || down(54), stamp);
  Mark(&slots[kKey_alt], down(56) || down(184), stamp);
  // The two Ctrl slots go together.
  bool ctrl = down(29) || down(157);
  if (ctrl || slots[kKey_ctrl] == stamp || slots[kKey_ctrl_too] == stamp)
    slots[kKey_ctrl] = slots[kKey_ctrl_too] = ctrl ? stamp : 0;
}

void PDPollJoysticks(std::span<tJoystick_reading, kMax_joysticks> sticks) {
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

void PDGetMousePosition(int* x, int* y) { OsMousePosition(kScreen_width, kScreen_height, x, y); }

int PDGetASCIIForKey(int slot) {
  if (slot < 0 || slot >= kKey_slot_count) return 0;
  return IsKeyPressed(kKey_shift) ? kShifted_characters[slot] : kPlain_characters[slot];
}
