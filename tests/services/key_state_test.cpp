// The key-state slots over fake devices: stale re-polls, key repeat, the key
// scans, command keys and the key map, the mouse clamp and the waits.
#include "services/key_state.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/fake_input.h"

namespace {

using KeyState = FakeInputTest;

TEST_F(KeyState, ALookupRereadsOnlyWhenTheLastPollIsOver500msOld) {
  PollInputDevices();
  gFake_input.held[kKey_a] = true;
  gFake_now += 500;
  EXPECT_EQ(IsKeyPressed(kKey_a), 0);
  gFake_now += 1;
  EXPECT_EQ(IsKeyPressed(kKey_a), 1);
  EXPECT_EQ(KeySlot(kKey_a), 1) << "a stale re-poll stamps with 1";
  EXPECT_EQ(KeySlot(-1), 0);
  EXPECT_EQ(KeySlot(kKey_slot_count), 0);
}

TEST_F(KeyState, RepeatModeGivesTheFirstPressThenOneEvery300ms) {
  SetKeyRepeatMode(1);
  gFake_input.held[kKey_a] = true;
  gFake_input.held[kKey_shift] = true;
  PollInputDevices();
  uint32_t start = gFake_now;
  struct Step {
    uint32_t at;
    int pressed;
  } steps[] = {{0, 1}, {100, 0}, {299, 0}, {300, 1}, {450, 0}, {600, 1}, {899, 0}, {900, 1}};
  for (const Step& s : steps) {
    gFake_now = start + s.at;
    EXPECT_EQ(IsKeyPressed(kKey_a), s.pressed) << "A at " << s.at << " ms";
  }
  EXPECT_EQ(KeyRepeatState(kKey_a), 2) << "held, not yet repeating";
  EXPECT_EQ(GetPressedKey(), -1) << "the scan follows the repeat too";

  // A modifier reads as held throughout.
  for (uint32_t at : {1000u, 1001u, 1100u, 1400u}) {
    gFake_now = start + at;
    EXPECT_EQ(IsKeyPressed(kKey_shift), 1) << "Shift at " << at << " ms";
  }

  gFake_input.held[kKey_a] = false;
  gFake_now += 600;  // stale: the next lookup reads afresh
  EXPECT_EQ(IsKeyPressed(kKey_a), 0);
  gFake_input.held[kKey_a] = true;
  gFake_now += 600;
  EXPECT_EQ(IsKeyPressed(kKey_a), 1) << "a new press counts at once";

  SetKeyRepeatMode(0);
  EXPECT_EQ(IsKeyPressed(kKey_a), 1);
  EXPECT_EQ(IsKeyPressed(kKey_a), 1);
  EXPECT_EQ(KeyRepeatState(kKey_a), KeySlot(kKey_a));
}

// Frames of any length between the reads: a key held for 2 s reads as
// pressed at its first read, then at the first read after each 300 ms from
// that press, one a read at most (the repeat due at 1800 ms needs a read
// between it and the release).
TEST_F(KeyState, AHeldKeyRepeatsEvery300msHoweverLongTheFrames) {
  const struct {
    uint32_t frame_ms;
    int presses;
  } cases[] = {{10, 7}, {100, 7}, {250, 6}, {299, 6}, {400, 5}, {1000, 2}};
  for (const auto& c : cases) {
    ResetKeyState();
    SetKeyRepeatMode(1);
    gFake_input.held[kKey_a] = true;
    int presses = 0;
    for (uint32_t at = 0; at < 2000; at += c.frame_ms) {
      gFake_now = 10000 + at;
      PollInputDevices();
      presses += IsKeyPressed(kKey_a);
    }
    EXPECT_EQ(presses, c.presses) << "frames of " << c.frame_ms << " ms";
  }
}

// The key times of a test: each key held over its windows of ms after
// gKeys_start, read as the clock says.
uint32_t gKeys_start = 0;
struct tHeld_window {
  int slot;
  uint32_t from, to;
};
std::vector<tHeld_window> gHeld_windows;
void HeldInWindows(tKey_slots slots, int stamp) {
  const uint32_t t = gFake_now - gKeys_start;
  gFake_input.held = {};
  for (const tHeld_window& w : gHeld_windows)
    if (t >= w.from && t < w.to) gFake_input.held[w.slot] = true;
  FakeReadKeyboard(slots, stamp);
}

// A screen confirmed by Return starts the next one with a wait for no keys:
// Return, still held, does not repeat into it; the wait lasts until it is let
// go, and its next press, within 300 ms of the first, counts.
TEST_F(KeyState, TheWaitForNoKeysOutlastsAHeldKeyAndItsNextPressCounts) {
  tInput_devices timed = kFake_input_devices;
  timed.read_keyboard = HeldInWindows;
  SetInputDevices(&timed);
  gHeld_windows = {{kKey_return, 0, 100}, {kKey_return, 150, 250}};
  SetKeyRepeatMode(1);
  gKeys_start = gFake_now;
  PollInputDevices();
  ASSERT_EQ(IsKeyPressed(kKey_return), 1);
  gFake_step = 1;
  WaitUntilNoKeys();
  gFake_step = 0;
  EXPECT_GE(gFake_now - gKeys_start, 100u) << "the wait ended with Return held";
  EXPECT_LT(gFake_now - gKeys_start, 150u) << "the wait took the next press";
  gFake_now = gKeys_start + 160;
  PollInputDevices();
  EXPECT_EQ(IsKeyPressed(kKey_return), 1) << "the press after the wait";
  EXPECT_EQ(IsKeyPressed(kKey_return), 0);
}

// A typed capital: each pass scans for the key, then reads Shift for its
// character. Shift+A held types one A, then one every 300 ms.
TEST_F(KeyState, ReadingShiftLeavesTheRepeatOfTheLetterHeldWithIt) {
  SetKeyRepeatMode(1);
  gFake_input.held[kKey_shift] = true;
  gFake_input.held[kKey_a] = true;
  const uint32_t start = gFake_now;
  std::vector<uint32_t> typed;
  for (uint32_t at = 0; at < 700; at += 10) {
    gFake_now = start + at;
    PollInputDevices();
    if (GetPressedKey() == kKey_a) typed.push_back(at);
    EXPECT_EQ(IsKeyPressed(kKey_shift), 1);
  }
  EXPECT_EQ(typed, (std::vector<uint32_t>{0, 300, 600}));
}

// Typing fast, the next letter goes down before the last comes up: Q held,
// A pressed. A is typed once and repeats; Q, let go later, is not typed
// again. Two arrow keys held move once each, not every pass.
TEST_F(KeyState, AKeyPressedWhileAnotherIsHeldReadsOnceAndTheHeldOneNotAgain) {
  SetKeyRepeatMode(1);
  const uint32_t start = gFake_now;
  std::vector<std::pair<uint32_t, int>> typed;
  const auto pass = [&](uint32_t at) {
    gFake_now = start + at;
    ResetPollCounter();
    PollInputDevices();
    if (const int key = GetPressedKey(); key >= 0) typed.emplace_back(at, key);
  };
  gFake_input.held[kKey_q] = true;
  pass(0);
  pass(50);
  gFake_input.held[kKey_a] = true;
  for (uint32_t at = 100; at <= 420; at += 20) pass(at);
  gFake_input.held[kKey_a] = false;
  pass(440);
  pass(460);
  gFake_input.held[kKey_q] = false;
  pass(480);
  gFake_input.held[kKey_q] = true;
  pass(500);
  EXPECT_EQ(typed, (std::vector<std::pair<uint32_t, int>>{{0, kKey_q}, {100, kKey_a}, {400, kKey_a}, {500, kKey_q}}));

  constexpr int kLeft = 70, kUp = 72;
  gFake_input.held = {};
  gFake_input.held[kLeft] = gFake_input.held[kUp] = true;
  int moves = 0;
  for (uint32_t at = 600; at < 800; at += 20) {
    gFake_now = start + at;
    ResetPollCounter();
    PollInputDevices();
    moves += IsKeyPressed(kLeft) + IsKeyPressed(kUp);
  }
  EXPECT_EQ(moves, 2);
}

TEST_F(KeyState, ScansFindTheHighestKeyAndIgnoreCapsLock) {
  PollInputDevices();
  EXPECT_EQ(GetPressedKey(), -1);
  EXPECT_EQ(AnyKeyPressed(), 0);
  gFake_input.held[kKey_caps_lock] = true;
  PollInputDevices();
  EXPECT_EQ(GetPressedKey(), kKey_caps_lock);
  EXPECT_EQ(AnyKeyPressed(), 0);
  gFake_input.right = 1;
  EXPECT_EQ(AnyKeyPressed(), 1);
  EXPECT_EQ(AnyMouseButtonDown(), 1);
  gFake_input.right = 0;
  gFake_input.held[kKey_a] = true;
  gFake_input.held[kKey_space] = true;
  PollInputDevices();
  EXPECT_EQ(GetPressedKey(), kKey_space);
  EXPECT_EQ(AnyKeyPressed(), 1);

  // A stick's direction is never a pressed key; its buttons are.
  gFake_input.held = {};
  ClearKeyStates();
  gFake_input.sticks[0] = tJoystick_reading{.present = 1, .button_count = 4, .buttons = 0b1000, .x = 0x1000};
  PollInputDevices();
  PollInputDevices();
  EXPECT_EQ(GetPressedKey(), kFirst_joystick_button_slot + 3);
  gFake_input.sticks[0].buttons = 0;
  PollInputDevices();
  EXPECT_EQ(GetPressedKey(), -1);
  EXPECT_EQ(JoystickAmount(kFirst_direction_slot), (0x8000 - 0x1000) * 2);
}

TEST_F(KeyState, CommandKeysFollowTheKeyMap) {
  PollInputDevices();
  EXPECT_EQ(IsCommandKeyPressed(-2), 1) << "always pressed";
  EXPECT_EQ(IsCommandKeyPressed(-1), 0);
  for (int slot : {kKey_return, kKey_kp_enter, kKey_space, kKey_a}) {
    gFake_input.held = {};
    gFake_input.held[slot] = true;
    ClearKeyStates();  // a released key would keep its older stamp
    PollInputDevices();
    EXPECT_EQ(IsCommandKeyPressed(-1), slot == kKey_a ? 0 : 1) << "slot " << slot;
  }

  gFake_input.held = {};
  ClearKeyStates();

  // The default map: the quit keys only.
  EXPECT_EQ(KeyMapSlot(1), kKey_q);
  EXPECT_EQ(KeyMapSlot(7), kKey_ctrl);
  EXPECT_EQ(KeyMapSlot(0), kKey_none);
  EXPECT_EQ(KeyMapSlot(kKey_map_size), -1);
  EXPECT_EQ(IsCommandKeyPressed(kKey_map_size), 0);

  std::vector<int> map(kKey_map_size, kKey_none);
  map[12] = kKey_a;
  EXPECT_TRUE(SetKeyMap(map));
  EXPECT_EQ(IsCommandKeyPressed(12), 0);
  EXPECT_EQ(ReadCommandKeyState(12), 0);
  gFake_input.held[kKey_a] = true;
  PollInputDevices();
  ASSERT_NE(KeySlot(kKey_a), 0);
  EXPECT_EQ(IsCommandKeyPressed(12), KeySlot(kKey_a)) << "the slot's stamp";
  EXPECT_EQ(ReadCommandKeyState(12), KeySlot(kKey_a));

  // A map that names no slot is refused whole.
  std::vector<int> bad = map;
  bad[3] = kKey_slot_count;
  EXPECT_FALSE(SetKeyMap(bad));
  bad[3] = -1;
  EXPECT_FALSE(SetKeyMap(bad));
  EXPECT_FALSE(SetKeyMap(std::vector<int>(kKey_map_size - 1, 0)));
  EXPECT_EQ(KeyMapSlot(12), kKey_a);
}

TEST_F(KeyState, ACommandOrItsComboReadsTheSecondCommandOnlyWithTheComboKeyHeld) {
  std::vector<int> map(kKey_map_size, kKey_none);
  map[kCombo_command] = kKey_ctrl;
  map[20] = kKey_a;
  map[21] = kKey_q;
  ASSERT_TRUE(SetKeyMap(map));
  struct Case {
    std::vector<int> held;
    int pressed;
  } cases[] = {
      {{}, 0}, {{kKey_a}, 1}, {{kKey_q}, 0}, {{kKey_ctrl}, 0}, {{kKey_ctrl, kKey_q}, 1}, {{kKey_ctrl, kKey_a}, 1},
  };
  for (const Case& c : cases) {
    gFake_input.held = {};
    for (int slot : c.held) gFake_input.held[slot] = true;
    ClearKeyStates();
    PollInputDevices();
    EXPECT_EQ(IsCommandOrComboPressed(20, 21), c.pressed) << "keys held: " << c.held.size();
  }
}

TEST_F(KeyState, APeekLeavesTheFirstPressForTheNextRead) {
  SetKeyRepeatMode(1);
  gFake_input.held[kKey_a] = true;
  PollInputDevices();
  EXPECT_EQ(PeekKeyPressed(kKey_a), 1);
  EXPECT_EQ(PeekKeyPressed(kKey_a), 1);
  EXPECT_EQ(IsKeyPressed(kKey_a), 1) << "the peeks took no press away";
  EXPECT_EQ(IsKeyPressed(kKey_a), 0) << "held within the repeat time";
}

TEST_F(KeyState, MousePositionIsHeldToTheModesWidthAndHeight) {
  struct Case {
    int x, y, width, height, want_x, want_y;
  } cases[] = {
      {-5, -1, 640, 480, 0, 0},       {640, 480, 640, 480, 640, 480}, {700, 9999, 640, 480, 640, 480},
      {320, 240, 640, 480, 320, 240}, {400, 300, 320, 200, 320, 200}, {0, 479, 640, 480, 0, 479},
  };
  for (const Case& c : cases) {
    gFake_input.x = c.x;
    gFake_input.y = c.y;
    gFake_input.width = c.width;
    gFake_input.height = c.height;
    int x = -1, y = -1;
    GetMousePosition(&x, &y);
    EXPECT_EQ(x, c.want_x) << c.x << "," << c.y << " in " << c.width << "x" << c.height;
    EXPECT_EQ(y, c.want_y) << c.x << "," << c.y << " in " << c.width << "x" << c.height;
  }
}

TEST_F(KeyState, TypedCodePairIsAlwaysZero) {
  uint32_t* pair = GetTypedCodePair();
  pair[0] = 7;
  pair[1] = 9;
  EXPECT_EQ(GetTypedCodePair(), pair);
  EXPECT_EQ(pair[0], 0u);
  EXPECT_EQ(pair[1], 0u);
}

// A key held from 100 ms to 1300 ms after gHold_start, read as time passes.
uint32_t gHold_start = 0;
void HeldFrom100To1300ms(tKey_slots slots, int stamp) {
  uint32_t t = gFake_now - gHold_start;
  gFake_input.held[kKey_a] = t >= 100 && t < 1300;
  FakeReadKeyboard(slots, stamp);
}

TEST_F(KeyState, WaitForAnyKeyReturnsAfterAPressAndItsRelease) {
  tInput_devices timed = kFake_input_devices;
  timed.read_keyboard = HeldFrom100To1300ms;
  SetInputDevices(&timed);
  gFake_step = 5;
  uint32_t start = gHold_start = gFake_now;
  WaitForAnyKey();
  uint32_t waited = gFake_now - start;
  EXPECT_GE(waited, 1300u);
  EXPECT_LT(waited, 1300u + 2 * 501u) << "released keys are seen at the next stale re-poll";
  EXPECT_EQ(KeySlot(kKey_a), 0);
}

}  // namespace
