// The key-state slots, their poll stamps and analogue amounts, key repeat,
// the key map, the waits and the mouse, over the devices the platform installs.
#include "services/key_state.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "os/os.h"
#include "services/game_clock.h"

namespace {

constexpr uint32_t kStale_poll_ms = 500;
constexpr uint32_t kRepeat_ms = 300;
constexpr int kAxis_count = 4;
constexpr int kLow_threshold = 0x4000;
constexpr int kCentre = 0x8000;
constexpr int kHigh_threshold = 0xC000;
constexpr int kAxis4_dead_zone = 8000;   // of axis 4's high side only
constexpr int kLast_scanned_slot = 114;  // the direction slots are never scanned
constexpr int kLast_modifier_slot = 10;

template <size_t N>
constexpr std::array<int, N> Filled(int value) {
  std::array<int, N> a{};
  a.fill(value);
  return a;
}

// Until a key map is installed: command 1 is Q and command 7 Ctrl (the quit
// keys); the other commands have no key.
constexpr std::array<int, kKey_map_size> DefaultKeyMap() {
  std::array<int, kKey_map_size> map = Filled<kKey_map_size>(kKey_none);
  map[1] = kKey_q;
  map[7] = kKey_ctrl;
  return map;
}

struct tKey_state {
  std::array<int, kKey_slot_count> slots{};
  std::array<int, kDirection_slot_count> amounts = Filled<kDirection_slot_count>(-1);
  std::array<int, kAxis_count> previous_axis = Filled<kAxis_count>(-1);
  int poll_counter = 0;
  uint32_t last_poll_time = 0;
  int repeat_mode = 0;
  int repeat_key = 0;
  uint32_t repeat_time = 0;
  // Whether the press of a slot that is down has been reported (its first
  // press read), so that it reads as held once another key took the repeat.
  std::array<bool, kKey_slot_count> reported{};
  std::array<int, kKey_map_size> key_map = DefaultKeyMap();
  uint32_t typed_codes[2] = {0, 0};
  std::array<int, kKey_slot_count> logged{};  // what LogKeySlotChanges last saw
};

tKey_state gKeys;
const tInput_devices* gDevices = nullptr;

bool IsSlot(int slot) { return slot >= 0 && slot < kKey_slot_count; }

// A key found up has its next press read as new.
void ForgetReleasedKeys() {
  for (int slot = 0; slot < kKey_slot_count; ++slot)
    if (!gKeys.slots[slot]) gKeys.reported[slot] = false;
}

void ReadKeyboard(int stamp) {
  if (gDevices && gDevices->read_keyboard) gDevices->read_keyboard(gKeys.slots, stamp);
}

bool ButtonHeld(const tJoystick_reading& stick, int button) {
  return stick.present && ((stick.buttons >> (button - 1)) & 1u) != 0;
}

// Buttons mark their slots while held; a direction slot marks only the poll in
// which its axis crossed the threshold, while the amounts follow the stick.
void ReadJoysticks(int stamp) {
  std::fill(gKeys.slots.begin() + kFirst_joystick_button_slot, gKeys.slots.end(), 0);
  std::array<tJoystick_reading, kMax_joysticks> sticks{};
  if (gDevices && gDevices->poll_joysticks) gDevices->poll_joysticks(sticks);
  gKeys.amounts.fill(-1);

  const tJoystick_reading& one = sticks[0];
  const tJoystick_reading& two = sticks[1];
  for (int i = 0; i < 4; ++i) {
    if (ButtonHeld(one, i + 1)) gKeys.slots[kFirst_joystick_button_slot + i] = stamp;
    // Buttons 5 to 8 of a stick that has them, else the second stick's 1 to 4.
    bool own = one.present && one.button_count >= 5 + i;
    if (own ? ButtonHeld(one, 5 + i) : ButtonHeld(two, 1 + i)) gKeys.slots[kFirst_joystick_button_slot + 4 + i] = stamp;
  }

  const int axes[kAxis_count] = {
      one.present ? one.x : -1,
      one.present ? one.y : -1,
      one.present && one.has_r ? one.r
      : two.present            ? two.x
                               : -1,
      two.present ? two.y : -1,
  };
  for (int a = 0; a < kAxis_count; ++a) {
    int v = axes[a], previous = gKeys.previous_axis[a];
    int low = 2 * a, high = 2 * a + 1;
    gKeys.previous_axis[a] = v;
    if (v < 0) continue;  // not available: nothing set
    if (v < kCentre) {
      if (v < kLow_threshold && previous >= kLow_threshold) gKeys.slots[kFirst_direction_slot + low] = stamp;
      gKeys.amounts[low] = (kCentre - v) * 2;
    } else if (a != 3 || v > kCentre + kAxis4_dead_zone) {
      if (v > kHigh_threshold && previous <= kHigh_threshold) gKeys.slots[kFirst_direction_slot + high] = stamp;
      gKeys.amounts[high] = 2 * v - 0x10000;
    }
  }
}

// Repeat state of a slot in key-repeat mode: 0 up, 1 first press, 2 held
// within the repeat time, 3 repeat.
int RepeatState(int slot) {
  uint32_t now = OsClockMs();
  if (!gKeys.slots[slot]) {
    if (slot == gKeys.repeat_key) {
      gKeys.repeat_key = -1;
      gKeys.repeat_time = 0;
    }
    return 0;
  }
  if (slot == gKeys.repeat_key) {
    if (now - gKeys.repeat_time < kRepeat_ms) return 2;
    // The repeats fall due every 300 ms from the first press, however long
    // the frames between the reads: timed from the read that took the last
    // one, they came every 600 ms with frames of 299 ms. One a read at most;
    // the next falls due after this read.
    gKeys.repeat_time = now - (now - gKeys.repeat_time) % kRepeat_ms;
    return 3;
  }
  // A key still held from before another key was pressed has had its press:
  // read as a new one, both keys held came every pass, each in turn taking
  // the repeat from the other.
  if (gKeys.reported[slot]) return 2;
  gKeys.reported[slot] = true;
  gKeys.repeat_key = slot;
  gKeys.repeat_time = now;
  return 1;
}

// The highest pressed slot below the directions. Through key repeat, the
// highest whose first press or repeat is due, else -1: a key held meanwhile
// does not hide a key pressed after it, which a scan stopping at the held key
// lost (a second letter typed before the first was let go), and which then
// read as the held key pressed anew once let go.
int ScanPressedKey(bool through_repeat) {
  bool any_down = false;
  for (int slot = kLast_scanned_slot; slot >= 0; --slot) {
    if (!gKeys.slots[slot]) continue;
    if (!through_repeat) return slot;
    // Below a held key a modifier is no press of its own: it is held with it.
    if (any_down && slot <= kLast_modifier_slot) break;
    any_down = true;
    int state = RepeatState(slot);
    if (state == 1 || state == 3) return slot;
  }
  if (gKeys.repeat_mode && !any_down) {
    gKeys.repeat_key = -1;
    gKeys.repeat_time = 0;
  }
  return -1;
}

bool NoKeyFound(int slot) { return slot == -1 || slot == kKey_caps_lock; }

// One pass of the waiting loops. It reads the keys afresh and takes them as
// they are, key repeat or not. Through key repeat a key held from the screen
// before reads as none between its repeats, so the wait at a screen's start
// ended with it still down, and its next repeat acted on the new screen. And
// with the keys read again only once they are half a second old, a key let go
// and pressed again within that time read as held, and that press was lost.
int WaitPass() {
  CheckQuitKeys();
  ResetPollCounter();
  PollInputDevices();
  int slot = ScanPressedKey(false);
  OsSleepMs(1);
  return slot;
}

}  // namespace

void SetInputDevices(const tInput_devices* devices) { gDevices = devices; }

void ResetKeyState() { gKeys = tKey_state{}; }

void PollInputDevices() {
  ++gKeys.poll_counter;
  ReadKeyboard(gKeys.poll_counter);
  ReadJoysticks(gKeys.poll_counter);
  gKeys.last_poll_time = OsClockMs();
  LogKeySlotChanges();
  ForgetReleasedKeys();
}

void ResetPollCounter() {
  for (int slot = 0; slot < kKey_slot_count; ++slot) {
    if (gKeys.slots[slot] <= gKeys.poll_counter) continue;
    gKeys.slots[slot] = 0;
    // Axis 1's low side keeps its amount.
    if (slot > kFirst_direction_slot) gKeys.amounts[slot - kFirst_direction_slot] = -1;
  }
  gKeys.poll_counter = 0;
  ForgetReleasedKeys();
}

void ClearKeyStates() {
  gKeys.slots.fill(0);
  gKeys.amounts.fill(-1);
  gKeys.reported.fill(false);
}

void RepollInputIfStale() {
  uint32_t now = OsClockMs();
  if (now - gKeys.last_poll_time <= kStale_poll_ms) return;
  ClearKeyStates();
  ResetPollCounter();
  gKeys.poll_counter = 1;
  ReadKeyboard(1);
  ReadJoysticks(1);
  gKeys.last_poll_time = now;
  LogKeySlotChanges();
  ForgetReleasedKeys();
}

int KeySlot(int slot) { return IsSlot(slot) ? gKeys.slots[slot] : 0; }

int JoystickAmount(int slot) {
  int i = slot - kFirst_direction_slot;
  return i >= 0 && i < kDirection_slot_count ? gKeys.amounts[i] : -1;
}

void SetKeyRepeatMode(int on) { gKeys.repeat_mode = on; }

int IsKeyPressed(int slot) {
  RepollInputIfStale();
  if (!IsSlot(slot)) return 0;
  if (!gKeys.repeat_mode) return gKeys.slots[slot] != 0;
  // The modifiers read as held throughout, and reading one leaves the repeat
  // key alone: were Shift to become the repeat key, the letter held with it
  // would count as a new press at its next read, every pass.
  if (slot <= kLast_modifier_slot) return gKeys.slots[slot] != 0;
  int state = RepeatState(slot);
  return state == 1 || state == 3;
}

int PeekKeyPressed(int slot) {
  const int key = gKeys.repeat_key;
  const uint32_t time = gKeys.repeat_time;
  const auto reported = gKeys.reported;
  int pressed = IsKeyPressed(slot);
  gKeys.repeat_key = key;
  gKeys.repeat_time = time;
  gKeys.reported = reported;
  return pressed;
}

int KeyRepeatState(int slot) {
  RepollInputIfStale();
  if (!IsSlot(slot)) return 0;
  return gKeys.repeat_mode ? RepeatState(slot) : gKeys.slots[slot];
}

int GetPressedKey() {
  RepollInputIfStale();
  return ScanPressedKey(gKeys.repeat_mode);
}

int AnyKeyPressed() {
  RepollInputIfStale();
  return NoKeyFound(ScanPressedKey(gKeys.repeat_mode)) ? AnyMouseButtonDown() : 1;
}

int AnyMouseButtonDown() {
  int left = 0, right = 0;
  if (gDevices && gDevices->mouse_buttons) gDevices->mouse_buttons(&left, &right);
  return left || right;
}

void WaitUntilNoKeys() {
  for (;;) {
    OsInputScriptReleaseAfterEnd();
    if (NoKeyFound(WaitPass()) && !AnyMouseButtonDown()) break;
  }
  CheckQuitKeys();
}

void WaitForAnyKey() {
  while (NoKeyFound(WaitPass()) && !AnyMouseButtonDown()) {}
  WaitUntilNoKeys();
}

bool SetKeyMap(std::span<const int> slots) {
  const auto usable = [](int slot) { return IsSlot(slot) || slot == kKey_unassigned; };
  if (slots.size() != kKey_map_size || !std::all_of(slots.begin(), slots.end(), usable)) return false;
  std::copy(slots.begin(), slots.end(), gKeys.key_map.begin());
  return true;
}

int KeyMapSlot(int command) { return command >= 0 && command < kKey_map_size ? gKeys.key_map[command] : -1; }

int IsCommandKeyPressed(int command) {
  RepollInputIfStale();
  if (command == -2) return 1;
  if (command == -1) return gKeys.slots[kKey_return] || gKeys.slots[kKey_kp_enter] || gKeys.slots[kKey_space];
  return ReadCommandKeyState(command);
}

int IsCommandOrComboPressed(int command, int combo_command) {
  if (IsCommandKeyPressed(command)) return 1;
  return ReadCommandKeyState(kCombo_command) && IsCommandKeyPressed(combo_command) ? 1 : 0;
}

int ReadCommandKeyState(int command) { return KeySlot(KeyMapSlot(command)); }

void GetMousePosition(int* x, int* y) {
  int px = 0, py = 0, width = 1, height = 1;
  if (gDevices && gDevices->mouse_position) gDevices->mouse_position(&px, &py);
  if (gDevices && gDevices->mode_size) gDevices->mode_size(&width, &height);
  // Held to the mode: right of it is its width, below it its height.
  if (x) *x = std::clamp(px, 0, std::max(width, 0));
  if (y) *y = std::clamp(py, 0, std::max(height, 0));
}

uint32_t* GetTypedCodePair() {
  gKeys.typed_codes[0] = gKeys.typed_codes[1] = 0;
  return gKeys.typed_codes;
}

void LogKeySlotChanges() {
  // Asked once: every poll of a race frame comes here.
  static const bool wanted = getenv("ROADMANGLER_LOG_KEYS") != nullptr;
  if (!wanted) return;
  for (int slot = 0; slot < kKey_slot_count; ++slot) {
    bool down = gKeys.slots[slot] != 0;
    if (down != (gKeys.logged[slot] != 0)) OsLog("key slot %d %s", slot, down ? "down" : "up");
    gKeys.logged[slot] = gKeys.slots[slot];
  }
}
