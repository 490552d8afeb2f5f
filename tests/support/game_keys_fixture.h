// The game tier's loader fixture with the fake input devices and clock: a
// test holds key slots and moves the time that OsClockMs reads.
#pragma once

#include <initializer_list>

#include "game/records/net_mode.h"
#include "support/fake_input.h"
#include "support/game_fixture.h"

class GameKeysTest : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    gFake_input = FakeInput{};
    gFake_now = 10000;
    old_clock_ = OsClockSet(FakeClock);
    SetInputDevices(&kFake_input_devices);
  }
  void TearDown() override {
    SetInputDevices(nullptr);
    OsClockSet(old_clock_);
    gNet_mode = eNet_mode_none;
    GameDataTest::TearDown();
  }
  // Holds exactly the given slots and polls once.
  static void Hold(std::initializer_list<int> slots) {
    gFake_input.held = {};
    for (int s : slots) gFake_input.held[s] = true;
    ResetPollCounter();
    PollInputDevices();
  }
  OsClockFn old_clock_ = nullptr;
};
