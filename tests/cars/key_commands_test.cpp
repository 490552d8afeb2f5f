// The key-command table's press rules and the player car's controls.
#include "game/race/key_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "game/race/camera.h"
#include "game/race/toggles_and_chat.h"
#include "game/records/program_state.h"
#include "support/fake_input.h"

namespace {

// Keyboard slots the tests map commands to.
constexpr int kSlot_map = 21;     // A
constexpr int kSlot_second = 22;  // B
constexpr int kSlot_other = 23;   // C

// The rows that fired, in order: each row's handler is replaced by a recorder.
std::vector<int> gFired;
template <int N>
void Record() {
  gFired.push_back(N);
}
template <int... I>
constexpr std::array<void (*)(), sizeof...(I)> Recorders(std::integer_sequence<int, I...>) {
  return {Record<I>...};
}
constexpr auto kRecorders = Recorders(std::make_integer_sequence<int, kKey_command_count>());

class KeyCommands : public FakeInputTest {
 protected:
  void SetUp() override {
    FakeInputTest::SetUp();
    ResetGameState();
    ResetKeyCommands();
    map_.assign(kKey_map_size, kKey_none);
    for (int i = 0; i < kKey_command_count; ++i) {
      saved_[i] = gKey_commands[i].handler;
      gKey_commands[i].handler = kRecorders[i];
    }
    gFired.clear();
  }
  void TearDown() override {
    for (int i = 0; i < kKey_command_count; ++i) gKey_commands[i].handler = saved_[i];
    ResetKeyCommands();
    FakeInputTest::TearDown();
  }
  void Map(int command, int slot) {
    map_[command] = slot;
    ASSERT_TRUE(SetKeyMap(map_));
  }
  // Holds exactly the given slots and polls once.
  void Hold(std::initializer_list<int> slots) {
    gFake_input.held = {};
    for (int s : slots) gFake_input.held[s] = true;
    ResetPollCounter();
    PollInputDevices();
  }
  std::vector<int> Fired(int in_race = 1) {
    gFired.clear();
    CheckKeyCommands(in_race);
    return gFired;
  }

  std::vector<int> map_;
  void (*saved_[kKey_command_count])() = {};
};

TEST_F(KeyCommands, ARowFiresOnceAPressAndASecondKeySelectsItsRow) {
  Map(57, kSlot_map);
  Map(8, kSlot_second);
  Hold({kSlot_map});
  EXPECT_EQ(Fired(), std::vector<int>{1});
  EXPECT_EQ(Fired(), std::vector<int>{});  // held: nothing more
  Hold({kSlot_map, kSlot_second});
  EXPECT_EQ(Fired(), std::vector<int>{2});
  Hold({kSlot_map});
  EXPECT_EQ(Fired(), std::vector<int>{});
  Hold({kSlot_map, kSlot_second});
  EXPECT_EQ(Fired(), std::vector<int>{2});
  Hold({});
  EXPECT_EQ(Fired(), std::vector<int>{});
}

TEST_F(KeyCommands, ASecondKeyOnAModifierFiresTheFirstRowAgainOnRelease) {
  Map(57, kSlot_map);
  Map(8, kKey_shift);
  Hold({kSlot_map});
  EXPECT_EQ(Fired(), std::vector<int>{1});
  Hold({kSlot_map, kKey_shift});
  EXPECT_EQ(Fired(), std::vector<int>{2});  // row 1 drops: a modifier is held
  Hold({kSlot_map});
  EXPECT_EQ(Fired(), std::vector<int>{1});
}

TEST_F(KeyCommands, ModifiersBlockOnlyTheNoModifierRowsWithoutASecondKey) {
  Map(57, kSlot_map);    // row 1: no modifiers
  Map(65, kSlot_other);  // row 28: modifiers allowed
  Map(4, kSlot_second);  // row 6 with 7 as its second key
  Map(7, kKey_ctrl);
  Hold({kKey_shift, kSlot_map, kSlot_other});
  EXPECT_EQ(Fired(), std::vector<int>{28});
  Hold({kKey_ctrl, kSlot_second});
  EXPECT_EQ(Fired(), std::vector<int>{6});
}

TEST_F(KeyCommands, OutsideTheRaceOnlyTheGeneralRowsFire) {
  const int commands[] = {74, 57, 60, 37, 5, 18, 19, 65, 75, 46};
  int slot = 21;
  for (int c : commands) Map(c, slot++);
  Map(8, kKey_alt);
  for (int s = 21; s < slot; ++s) gFake_input.held[s] = true;
  gFake_input.held[kKey_alt] = true;
  ResetPollCounter();
  PollInputDevices();
  // Row 7 (no modifiers) is kept off by Alt; rows 8 (with its second key) and 9 fire.
  EXPECT_EQ(Fired(0), (std::vector<int>{8, 9}));
}

// A chat line takes the keyboard: the one-key rows stay quiet (their keys are
// letters of the message), the two-key rows still fire, and the car rolls on
// with every control let go.
TEST_F(KeyCommands, TypingAChatLineLeavesOnlyTheTwoKeyRowsAndLetsGoOfTheCar) {
  Map(57, kSlot_map);
  Map(8, kSlot_second);
  Map(kCommand_accelerate, kSlot_other);
  Map(kCommand_horn, kSlot_second);
  gChat_state = 2;
  Hold({kSlot_map});
  EXPECT_EQ(Fired(), std::vector<int>{});
  Hold({kSlot_map, kSlot_second, kSlot_other});
  EXPECT_EQ(Fired(), std::vector<int>{2});
  ReadCarControls();
  const tCar_spec& car = gProgram_state.player_car;
  EXPECT_EQ(car.control_flags, 0u);
  EXPECT_EQ(car.joystick_left, -1);
  EXPECT_EQ(car.joystick_accel, -1);
  gChat_state = 0;
  ReadCarControls();
  EXPECT_EQ(car.control_flags, uint32_t(kControl_accelerate | kControl_horn));
}

TEST_F(KeyCommands, SticksSteerWithBothDirectionsUnpressedReadingLeftZero) {
  Map(kCommand_steer_left, kFirst_direction_slot);
  Map(kCommand_steer_right, kFirst_direction_slot + 1);
  Hold({});
  ReadCarControls();
  const tCar_spec& car = gProgram_state.player_car;
  EXPECT_EQ(car.joystick_left, 0);
  EXPECT_EQ(car.joystick_right, -1);
  EXPECT_EQ(car.control_flags & (kControl_steer_left | kControl_steer_right), 0u);
  // Keys steer through the bits, the analogue values unset.
  Map(kCommand_steer_left, kSlot_map);
  Map(kCommand_steer_right, kSlot_second);
  Map(kCommand_accelerate, kSlot_other);
  Hold({kSlot_map, kSlot_other});
  ReadCarControls();
  EXPECT_EQ(car.control_flags, uint32_t(kControl_steer_left | kControl_accelerate));
  EXPECT_EQ(car.joystick_left, -1);
  EXPECT_EQ(car.joystick_accel, -1);
}

TEST_F(KeyCommands, ChangeDownDropsOneGearAPressUnlessAccelerating) {
  tCar_spec& car = gProgram_state.player_car;
  Map(kCommand_change_down, kSlot_map);
  Map(kCommand_accelerate, kSlot_other);
  struct Step {
    std::initializer_list<int> held;
    int gear_after;
  } steps[] = {
      {{kSlot_map}, 3}, {{kSlot_map}, 3},                             // held: once
      {{}, 3},          {{kSlot_map}, 2},                             // pressed again
      {{}, 2},          {{kSlot_map}, 1}, {{}, 1}, {{kSlot_map}, 1},  // never below first
  };
  car.gear = 4;
  for (const Step& s : steps) {
    Hold(s.held);
    ReadCarControls();
    EXPECT_EQ(car.gear, s.gear_after);
  }
  EXPECT_EQ(car.gear_hold, 1);
  // Accelerating re-arms the traction limiter instead.
  car.gear = 4;
  car.traction_limit_on = 1;
  Hold({});
  ReadCarControls();
  Hold({kSlot_map, kSlot_other});
  ReadCarControls();
  EXPECT_EQ(car.gear, 4);
  EXPECT_EQ(car.traction_limit_on, 0);
  EXPECT_TRUE(car.control_flags & kControl_change_down);
  // In reverse no change-down.
  car.gear = -1;
  Hold({kSlot_map});
  ReadCarControls();
  EXPECT_FALSE(car.control_flags & kControl_change_down);
}

TEST_F(KeyCommands, TheCameraKeysBecomeBitsUnlessShiftOrAltMovesTheMap) {
  for (int i = 0; i < 4; ++i) Map(kCommand_camera_first + i, 21 + i);
  Hold({21, 23, kKey_ctrl});
  ReadCameraAndMapKeys();
  EXPECT_EQ(gCamera_motion.keys, 1u | 2u | 8u);
  Hold({21, kKey_shift});
  ReadCameraAndMapKeys();
  EXPECT_EQ(gCamera_motion.keys, 1u);  // bit 0 keeps its value
}

}  // namespace
