// Input devices and a clock for the key-state and clock tests: the test holds
// keyboard slots, sets the sticks and the mouse, and moves the time.
#pragma once

#include <gtest/gtest.h>

#include <array>

#include "os/os.h"
#include "services/game_clock.h"
#include "services/key_state.h"

struct FakeInput {
  std::array<bool, kKey_slot_count> held{};
  std::array<tJoystick_reading, kMax_joysticks> sticks{};
  int left = 0, right = 0;
  int x = 0, y = 0;
  int width = 640, height = 480;
  int reads = 0;  // keyboard reads so far
};
inline FakeInput gFake_input;

// The clock: gFake_now, moved on by gFake_step at every reading (so that
// waiting loops see time pass).
inline uint32_t gFake_now = 10000;
inline uint32_t gFake_step = 0;
inline uint32_t FakeClock() {
  uint32_t now = gFake_now;
  gFake_now += gFake_step;
  return now;
}

inline void FakeReadKeyboard(tKey_slots slots, int stamp) {
  ++gFake_input.reads;
  for (int s = 0; s < kFirst_joystick_button_slot; ++s) {
    if (gFake_input.held[s])
      slots[s] = stamp;
    else if (slots[s] == stamp)
      slots[s] = 0;
  }
}

inline const tInput_devices kFake_input_devices = {
    .read_keyboard = FakeReadKeyboard,
    .poll_joysticks =
        [](std::span<tJoystick_reading, kMax_joysticks> sticks) {
          sticks[0] = gFake_input.sticks[0];
          sticks[1] = gFake_input.sticks[1];
        },
    .mouse_buttons =
        [](int* left, int* right) {
          *left = gFake_input.left;
          *right = gFake_input.right;
        },
    .mouse_position =
        [](int* x, int* y) {
          *x = gFake_input.x;
          *y = gFake_input.y;
        },
    .mode_size =
        [](int* width, int* height) {
          *width = gFake_input.width;
          *height = gFake_input.height;
        },
};

// Fresh slots, clock state and fake devices for each test; no hooks.
class FakeInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFake_input = FakeInput{};
    gFake_now = 10000;
    gFake_step = 0;
    old_clock_ = OsClockSet(FakeClock);
    ResetKeyState();
    ResetGameClock();
    SetInputDevices(&kFake_input_devices);
  }
  void TearDown() override {
    SetInputDevices(nullptr);
    SetMusicServiceHook(nullptr);
    SetNetServiceHook(nullptr);
    SetQuitScreenHook(nullptr);
    SetQuitGameHook(nullptr);
    OsClockSet(old_clock_);
  }
  OsClockFn old_clock_ = nullptr;
};
