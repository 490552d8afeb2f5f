// Input devices over SDL2: the keyboard as one byte per game key code, the
// mouse in the picture's pixels, and two joysticks (hot-plugged and virtual).
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "os/input_local.h"
#include "os/os.h"
#include "os/window_local.h"

namespace {

struct KeyPair {
  SDL_Scancode scancode;
  uint8_t code;
};

// SDL's scan codes and the game's key codes (the PC keyboard's set-1 codes,
// extended keys with 128 added).
constexpr KeyPair kKey_pairs[] = {
    {SDL_SCANCODE_ESCAPE, 1},
    {SDL_SCANCODE_1, 2},
    {SDL_SCANCODE_2, 3},
    {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5},
    {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},
    {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10},
    {SDL_SCANCODE_0, 11},
    {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},
    {SDL_SCANCODE_BACKSPACE, 14},
    {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16},
    {SDL_SCANCODE_W, 17},
    {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20},
    {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_U, 22},
    {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27},
    {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_LCTRL, 29},
    {SDL_SCANCODE_A, 30},
    {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_D, 32},
    {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},
    {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40},
    {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_LSHIFT, 42},
    {SDL_SCANCODE_BACKSLASH, 43},
    {SDL_SCANCODE_NONUSHASH, 43},  // the same position on ISO keyboards
    {SDL_SCANCODE_Z, 44},
    {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},
    {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},
    {SDL_SCANCODE_M, 50},
    {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},
    {SDL_SCANCODE_SLASH, 53},
    {SDL_SCANCODE_RSHIFT, 54},
    {SDL_SCANCODE_KP_MULTIPLY, 55},
    {SDL_SCANCODE_LALT, 56},
    {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_CAPSLOCK, 58},
    {SDL_SCANCODE_F1, 59},
    {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},
    {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},
    {SDL_SCANCODE_F7, 65},
    {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},
    {SDL_SCANCODE_F10, 68},
    {SDL_SCANCODE_NUMLOCKCLEAR, 69},
    {SDL_SCANCODE_SCROLLLOCK, 70},
    {SDL_SCANCODE_KP_7, 71},
    {SDL_SCANCODE_KP_8, 72},
    {SDL_SCANCODE_KP_9, 73},
    {SDL_SCANCODE_KP_MINUS, 74},
    {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_5, 76},
    {SDL_SCANCODE_KP_6, 77},
    {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_1, 79},
    {SDL_SCANCODE_KP_2, 80},
    {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_KP_PERIOD, 83},
    {SDL_SCANCODE_NONUSBACKSLASH, 86},
    {SDL_SCANCODE_F11, 87},
    {SDL_SCANCODE_F12, 88},
    {SDL_SCANCODE_F13, 100},
    {SDL_SCANCODE_F14, 101},
    {SDL_SCANCODE_F15, 102},
    {SDL_SCANCODE_INTERNATIONAL2, 112},
    {SDL_SCANCODE_INTERNATIONAL1, 115},
    {SDL_SCANCODE_INTERNATIONAL4, 121},
    {SDL_SCANCODE_INTERNATIONAL5, 123},
    {SDL_SCANCODE_INTERNATIONAL3, 125},
    {SDL_SCANCODE_KP_EQUALS, 141},
    {SDL_SCANCODE_AUDIOPREV, 144},
    {SDL_SCANCODE_AUDIONEXT, 153},
    {SDL_SCANCODE_KP_ENTER, 156},
    {SDL_SCANCODE_RCTRL, 157},
    {SDL_SCANCODE_MUTE, 160},
    {SDL_SCANCODE_AUDIOPLAY, 162},
    {SDL_SCANCODE_AUDIOSTOP, 164},
    {SDL_SCANCODE_VOLUMEDOWN, 174},
    {SDL_SCANCODE_VOLUMEUP, 176},
    {SDL_SCANCODE_KP_COMMA, 179},
    {SDL_SCANCODE_KP_DIVIDE, 181},
    {SDL_SCANCODE_PRINTSCREEN, 183},
    {SDL_SCANCODE_RALT, 184},
    {SDL_SCANCODE_PAUSE, 197},
    {SDL_SCANCODE_HOME, 199},
    {SDL_SCANCODE_UP, 200},
    {SDL_SCANCODE_PAGEUP, 201},
    {SDL_SCANCODE_LEFT, 203},
    {SDL_SCANCODE_RIGHT, 205},
    {SDL_SCANCODE_END, 207},
    {SDL_SCANCODE_DOWN, 208},
    {SDL_SCANCODE_PAGEDOWN, 209},
    {SDL_SCANCODE_INSERT, 210},
    {SDL_SCANCODE_DELETE, 211},
    {SDL_SCANCODE_LGUI, 219},
    {SDL_SCANCODE_RGUI, 220},
    {SDL_SCANCODE_APPLICATION, 221},
    {SDL_SCANCODE_POWER, 222},
    {SDL_SCANCODE_SLEEP, 223},
};

// Scan code to key code, 0 for keys the game has no code for.
constexpr std::array<uint8_t, SDL_NUM_SCANCODES> KeyCodeTable() {
  std::array<uint8_t, SDL_NUM_SCANCODES> table{};
  for (const KeyPair& pair : kKey_pairs) table[pair.scancode] = pair.code;
  return table;
}
constexpr std::array<uint8_t, SDL_NUM_SCANCODES> kKey_codes = KeyCodeTable();

bool gOpen = false;
bool gJoysticks_started = false;

// The keyboard as its events left it, per game key code: the state the reads
// have reached and the changes still to come, each for a read of its own.
struct KeyChanges {
  bool down;        // as the last read saw it
  uint8_t pending;  // changes since, each the opposite of the one before
};
std::array<KeyChanges, kOs_key_codes> gKey_changes{};
// The clock at the last keyboard read. A read longer than the longest frame
// after it (1000 ms) follows a time nothing read the keys in, such as a
// load: the changes of that time are no presses for what comes after.
constexpr uint32_t kLongest_frame_ms = 1000;
uint32_t gLast_key_read = 0;
char gJoystick_failure[256] = "";
std::array<SDL_Joystick*, kOs_joysticks> gSticks{};
std::array<OsJoystickState, kOs_joysticks> gStick_states{};

// Virtual sticks are kept open by their maker so that their values can be set.
struct VirtualStick {
  SDL_Joystick* joystick;
  SDL_JoystickID id;
};
constexpr int kMax_virtual_sticks = 8;
std::array<VirtualStick, kMax_virtual_sticks> gVirtual{};

bool HoldsStick(SDL_JoystickID id) {
  return std::any_of(gSticks.begin(), gSticks.end(),
                     [id](SDL_Joystick* j) { return j && SDL_JoystickInstanceID(j) == id; });
}

void TakeDepartures() {
  for (SDL_Joystick*& stick : gSticks) {
    if (stick && !SDL_JoystickGetAttached(stick)) {
      SDL_JoystickClose(stick);
      stick = nullptr;
    }
  }
}

// The first sticks attached fill the free places in device order.
void TakeArrivals() {
  for (int device = 0; device < SDL_NumJoysticks(); ++device) {
    auto free = std::find(gSticks.begin(), gSticks.end(), nullptr);
    if (free == gSticks.end()) return;
    if (HoldsStick(SDL_JoystickGetDeviceInstanceID(device))) continue;
    *free = SDL_JoystickOpen(device);
  }
}

OsJoystickState ReadStick(SDL_Joystick* stick) {
  OsJoystickState state{};
  state.button_count = SDL_JoystickNumButtons(stick);
  state.axis_count = SDL_JoystickNumAxes(stick);
  for (int b = 0; b < std::min(state.button_count, 32); ++b)
    if (SDL_JoystickGetButton(stick, b)) state.buttons |= 1u << b;
  for (int a = 0; a < 3; ++a) state.axis[a] = a < state.axis_count ? SDL_JoystickGetAxis(stick, a) + 32768 : 32768;
  return state;
}

VirtualStick* Virtual(int handle) {
  if (handle < 0 || handle >= kMax_virtual_sticks || !gVirtual[handle].joystick) return nullptr;
  return &gVirtual[handle];
}

}  // namespace

int OsKeyCodeOfScancode(int scancode) {
  return scancode >= 0 && scancode < SDL_NUM_SCANCODES ? kKey_codes[scancode] : 0;
}

void OsKeyboardNoteKey(int scancode, bool down) {
  const int code = OsKeyCodeOfScancode(scancode);
  if (!code) return;
  KeyChanges& k = gKey_changes[code];
  const bool last = k.down != (k.pending & 1);
  if (down != last && k.pending < UINT8_MAX) ++k.pending;
}

bool OsInputOpen() {
  if (gOpen) return true;
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
    OsLog("Can't start the input: %s", SDL_GetError());
    return false;
  }
  gOpen = true;
  OsKeyboardForgetChanges();
  gLast_key_read = OsClockMs();
  // Sticks report whether or not the window has the focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  gJoysticks_started = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
  gJoystick_failure[0] = '\0';
  if (!gJoysticks_started) snprintf(gJoystick_failure, sizeof gJoystick_failure, "%s", SDL_GetError());
  // A run given a script it cannot play must not go on without input and
  // end as if it had passed: the reason is logged and the program ends.
  if (const char* script = getenv("ROADMANGLER_INPUT_SCRIPT"); script && !OsInputScriptLoad(script)) {
    OsLog("Refusing to run without the input script %s", script);
    OsExit(kOs_exit_bad_input_script);
  }
  return true;
}

const char* OsJoysticksFailure() { return gJoystick_failure; }

void OsInputClose() {
  if (!gOpen) return;
  OsInputScriptStop();
  for (int handle = 0; handle < kMax_virtual_sticks; ++handle) OsJoystickDetachVirtual(handle);
  for (SDL_Joystick*& stick : gSticks) {
    if (stick) SDL_JoystickClose(stick);
    stick = nullptr;
  }
  gStick_states = {};
  if (gJoysticks_started) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  gJoysticks_started = false;
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
  gOpen = false;
  gKey_changes = {};
}

void OsKeyboardForgetChanges() { gKey_changes = {}; }

bool OsKeyboardRead(std::span<uint8_t, kOs_key_codes> state) {
  if (!gOpen) return false;
  OsInputScriptAdvance();
  int count = 0;
  const Uint8* keys = SDL_GetKeyboardState(&count);
  std::array<bool, kOs_key_codes> held{};
  for (int scancode = 0; scancode < std::min(count, int{SDL_NUM_SCANCODES}); ++scancode)
    if (keys[scancode] && kKey_codes[scancode]) held[kKey_codes[scancode]] = true;
  // Each change of a key reaches a read of its own, as the script's do: a
  // read of the state alone loses a key pressed and let go between two
  // reads, which a long frame makes likely. With no change to come, the
  // state is the keyboard's own.
  const uint32_t now = OsClockMs();
  if (now - gLast_key_read > kLongest_frame_ms) OsKeyboardForgetChanges();
  gLast_key_read = now;
  for (int code = 0; code < kOs_key_codes; ++code) {
    KeyChanges& k = gKey_changes[code];
    if (k.pending) {
      k.down = !k.down;
      --k.pending;
    } else {
      k.down = held[code];
    }
    state[code] = k.down || OsInputScriptKeyHeld(code) ? 0x80 : 0;
  }
  OsInputScriptKeysRead();
  return true;
}

void OsWindowToPicture(int wx, int wy, int window_width, int window_height, int width, int height, int* x, int* y) {
  if (window_width <= 0 || window_height <= 0 || width <= 0 || height <= 0) {
    *x = wx;
    *y = wy;
    return;
  }
  // Scaled as the picture is shown: proportions kept, centred.
  double scale = std::min(double(window_width) / width, double(window_height) / height);
  double left = (window_width - width * scale) / 2, top = (window_height - height * scale) / 2;
  auto held = [](double v) { return static_cast<int>(std::clamp(std::floor(v), -1e9, 1e9)); };
  *x = held((wx - left) / scale);
  *y = held((wy - top) / scale);
}

void OsMousePosition(int width, int height, int* x, int* y) {
  OsInputScriptAdvance();
  if (OsInputScriptMouse(x, y)) return;
  SDL_Window* window = OsMainWindowHandle();
  if (!window) {
    *x = *y = 0;
    return;
  }
  int wx, wy;
  if (SDL_GetMouseFocus() == window) {
    SDL_GetMouseState(&wx, &wy);
  } else {
    // Outside the window: the desktop position less the window's.
    int gx, gy, left, top;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(window, &left, &top);
    wx = gx - left;
    wy = gy - top;
  }
  int ww, wh;
  SDL_GetWindowSize(window, &ww, &wh);
  OsWindowToPicture(wx, wy, ww, wh, width, height, x, y);
}

void OsJoysticksUpdate() {
  if (!gJoysticks_started) return;
  OsInputScriptAdvance();
  SDL_JoystickUpdate();
  TakeDepartures();
  TakeArrivals();
  for (int i = 0; i < kOs_joysticks; ++i) gStick_states[i] = gSticks[i] ? ReadStick(gSticks[i]) : OsJoystickState{};
}

bool OsJoystickRead(int stick, OsJoystickState* state) {
  if (stick < 0 || stick >= kOs_joysticks || !gSticks[stick]) return false;
  *state = gStick_states[stick];
  return true;
}

int OsJoystickAttachVirtual(int axes, int buttons) {
  if (!gJoysticks_started) return -1;
  auto slot = std::find_if(gVirtual.begin(), gVirtual.end(), [](const VirtualStick& v) { return !v.joystick; });
  if (slot == gVirtual.end()) return -1;
  int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, axes, buttons, 0);
  SDL_Joystick* joystick = device >= 0 ? SDL_JoystickOpen(device) : nullptr;
  if (!joystick) {
    OsLog("Can't attach a virtual joystick: %s", SDL_GetError());
    if (device >= 0) SDL_JoystickDetachVirtual(device);
    return -1;
  }
  *slot = VirtualStick{joystick, SDL_JoystickInstanceID(joystick)};
  return static_cast<int>(slot - gVirtual.begin());
}

void OsJoystickSetVirtualAxis(int handle, int axis, int value) {
  if (VirtualStick* v = Virtual(handle))
    SDL_JoystickSetVirtualAxis(v->joystick, axis, static_cast<Sint16>(std::clamp(value, 0, 65535) - 32768));
}

void OsJoystickSetVirtualButton(int handle, int button, bool down) {
  if (VirtualStick* v = Virtual(handle)) SDL_JoystickSetVirtualButton(v->joystick, button - 1, down ? 1 : 0);
}

void OsJoystickDetachVirtual(int handle) {
  VirtualStick* v = Virtual(handle);
  if (!v) return;
  SDL_JoystickClose(v->joystick);
  for (int device = 0; device < SDL_NumJoysticks(); ++device) {
    if (SDL_JoystickGetDeviceInstanceID(device) == v->id) {
      SDL_JoystickDetachVirtual(device);
      break;
    }
  }
  *v = VirtualStick{};
}
