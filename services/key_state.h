// The key-state slots: keyboard, joystick buttons and joystick directions
// folded into 123 slots that game code reads, never a device. A slot is 0 when
// up, else the stamp of the poll that last saw it down. The analogue amounts of
// the eight direction slots follow the sticks. Also the key map (command to
// slot), key repeat for the interface screens, the waits and the mouse.
#pragma once

#include <cstdint>
#include <span>

constexpr int kKey_slot_count = 123;
// Slots with a meaning of their own (the keyboard's others run 4 to 106).
enum : int {
  kKey_shift = 0,  // either Shift
  kKey_alt = 1,    // either Alt
  kKey_ctrl = 2,   // either Ctrl; slot 3 is the same key
  kKey_ctrl_too = 3,
  kKey_caps_lock = 4,
  kKey_a = 21,
  kKey_q = 37,
  kKey_return = 51,
  kKey_kp_enter = 52,
  kKey_escape = 63,
  kKey_none = 105,  // no key: never set
  kKey_space = 106,
  kFirst_joystick_button_slot = 107,  // 107-110 stick 1 buttons 1-4; 111-114 see the devices
  kFirst_direction_slot = 115,        // 115/116 axis 1 low/high ... 121/122 axis 4 low/high
};
constexpr int kDirection_slot_count = 8;
using tKey_slots = std::span<int, kKey_slot_count>;

// One stick as the devices read it. Axis values run 0..65535 with the centre
// at 0x8000.
struct tJoystick_reading {
  int present = 0;
  int button_count = 0;
  int has_r = 0;         // a rudder axis
  uint32_t buttons = 0;  // bit n: button n + 1 held
  int x = 0x8000, y = 0x8000, r = 0x8000;
};
constexpr int kMax_joysticks = 2;

// What the slots take from the input devices; the platform installs it when
// it starts its input. Without devices every slot reads up.
struct tInput_devices {
  // Drains the window's events, then marks each held key's slot with stamp
  // and clears the released slots that hold stamp.
  void (*read_keyboard)(tKey_slots slots, int stamp);
  // The two sticks' current values.
  void (*poll_joysticks)(std::span<tJoystick_reading, kMax_joysticks> sticks);
  void (*mouse_buttons)(int* left, int* right);
  // The pointer in screen pixels (may lie outside the screen).
  void (*mouse_position)(int* x, int* y);
  // Width and height of the graphics mode in use.
  void (*mode_size)(int* width, int* height);
};
void SetInputDevices(const tInput_devices* devices);

// All slots up, amounts -1, counter and last poll 0, repeat off, the default
// key map (tests and start-up).
void ResetKeyState();

// ---------------------------------------------------------------- polling
// Poll counter + 1, keyboard and sticks read with it as stamp.
void PollInputDevices();
// Slots stamped later than the poll counter go up (the amounts of 116-122 with
// them), then the counter becomes 0. Runs before each pass's poll.
void ResetPollCounter();
// Every slot up and every amount -1.
void ClearKeyStates();
// When the last poll is more than 500 ms old: everything cleared and read
// afresh with stamp 1. Every lookup below starts with it.
void RepollInputIfStale();
// The slot's value (0 = up); 0 for an index outside the slots.
int KeySlot(int slot);
// The analogue amount of a direction slot (115-122): 0..65536, -1 when unset.
int JoystickAmount(int slot);

// ---------------------------------------------------------------- keys
// Key-repeat mode (the interface screens): held keys from slot 11 up read as
// pressed once, then once every 300 ms; the modifiers 0-10 read as held, and
// reading them leaves the repeat of the key held with them as it was.
void SetKeyRepeatMode(int on);
// 1 when the slot reads as pressed (see key-repeat mode).
int IsKeyPressed(int slot);
// IsKeyPressed without its mark on key repeat: the repeat key and time are
// as they were, so a later read still sees the first press.
int PeekKeyPressed(int slot);
// The raw slot with key repeat off, else the repeat state: 0 up, 1 first
// press, 2 held within the repeat time, 3 repeat.
int KeyRepeatState(int slot);
// The highest pressed slot below 115 (key repeat applies), or -1.
int GetPressedKey();
// 1 when a slot below 115 other than Caps Lock is pressed, or a mouse button.
int AnyKeyPressed();
int AnyMouseButtonDown();
// Waits until no key (Caps Lock aside) and no mouse button is held, checking
// the quit keys. WaitForAnyKey first waits for a press; no screen waits on it
// now: the one wait for any key, the key-mapping screen's, blinks the key's
// name meanwhile and so runs its own loop.
void WaitUntilNoKeys();
void WaitForAnyKey();

// ---------------------------------------------------------------- key map
constexpr int kKey_map_size = 76;
// A command without a key (the key-mapping screen leaves one so): never pressed.
constexpr int kKey_unassigned = -2;
// Installs a key map (one slot per command); refused (false, nothing changed)
// unless it has kKey_map_size entries, each a slot or kKey_unassigned. Until one is installed
// command 1 is Q and command 7 is Ctrl (the quit keys); the others have no key.
bool SetKeyMap(std::span<const int> slots);
// The slot mapped to command, -1 for a command outside the map.
int KeyMapSlot(int command);
// The mapped slot's stamp (non-zero = down) after the stale re-poll; command
// -2 always answers 1, -1 answers 1 for Return, keypad Enter or Space.
int IsCommandKeyPressed(int command);
// The command whose key, held, makes IsCommandOrComboPressed take its second command.
constexpr int kCombo_command = 7;
// 1 when command's key is down, or the combo command's key and combo_command's key are.
int IsCommandOrComboPressed(int command, int combo_command);
// The mapped slot without re-poll or repeat.
int ReadCommandKeyState(int command);

// ---------------------------------------------------------------- mouse and codes
// The pointer held to the graphics mode: 0..width and 0..height, the far
// edges included (every caller compares it with areas or draws it clipped).
void GetMousePosition(int* x, int* y);
// The two typed-code words, set to 0: no typed code is ever recognised.
uint32_t* GetTypedCodePair();

// Test hook: when ROADMANGLER_LOG_KEYS is set (read at the first call),
// writes "key slot N down" or "key slot N up" to the log for each slot that
// changed since the last call. Every poll of the input devices calls it.
void LogKeySlotChanges();
