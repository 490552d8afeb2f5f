// The input devices under the key-state slots, driven by the scripted input
// source and virtual joysticks: stamps across polls and resets, the composite
// keys, the 1000 ms after activation, stick thresholds and dead zone, the
// mouse and the scripted window close.
#include "platform/input_devices.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/screen_modes.h"

namespace {

// Feeds timed scripts and virtual sticks to the input code and reads the results back through
// slots, amounts and mouse positions. Time is gNow, which the tests move by hand; script times
// count in milliseconds from the script's start, so moving gNow and then polling delivers the next
// events. Each poll stamps held keys with a counter that ResetPollCounter starts again, so an
// expected stamp depends on the polls since the last reset.
uint32_t gNow = 100000;
// Added at each reading of the clock: 0 keeps time still, and 1 lets code that waits in a loop see
// time pass.
uint32_t gStep = 0;

class InputDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 100000;
    gStep = 0;
    old_clock_ = OsClockSet([] { return gNow += gStep; });
    EXPECT_EQ(PDCreateMainWindow(), 1);
    ASSERT_TRUE(OsWindowExists());
    // Active and settled.
    PDMainWindowProc(OsEvent{OS_EVENT_ACTIVATION, true, false, 0});
    // Keys read as released until 1000 ms after the activation above, so the tests start past that
    // period.
    gNow += 1000;
    ResetKeyState();
    gGraf_spec_index = 1;
  }
  void TearDown() override {
    OsInputScriptStop();
    OsClockSet(old_clock_);
  }
  OsClockFn old_clock_ = nullptr;
};

TEST_F(InputDevices, AHeldKeyKeepsTheNewestStampAndGoesUpByStampOrReset) {
  // A is stamped 1, 2 and 3 by the first three polls, and the reset at counter 3 keeps the 3. Its
  // release is then seen at counter 1, which differs, so the next reset has to clear it. B is
  // stamped 1 and released at counter 1 after a reset, so it clears at once.
  ASSERT_TRUE(OsInputScriptStart("0 key down A\n100 key up A\n200 key down B\n300 key up B\n", "stamps"));
  PollInputDevices();
  PollInputDevices();
  EXPECT_EQ(KeySlot(kKey_a), 2) << "held over two polls: the newest stamp";
  PollInputDevices();
  ResetPollCounter();
  EXPECT_EQ(KeySlot(kKey_a), 3) << "a reset keeps stamps up to its counter";
  gNow += 100;
  PollInputDevices();
  EXPECT_EQ(KeySlot(kKey_a), 3) << "released at a poll with another stamp: kept";
  ResetPollCounter();
  EXPECT_EQ(KeySlot(kKey_a), 0) << "a reset whose counter is below the stamp clears it";

  const int b = 22;
  gNow += 100;
  PollInputDevices();
  EXPECT_EQ(KeySlot(b), 1);
  ResetPollCounter();
  gNow += 100;
  PollInputDevices();
  EXPECT_EQ(KeySlot(b), 0) << "released at a poll with the same stamp";
}

TEST_F(InputDevices, KeysReachTheirSlotsAndTheCompositesFollowEitherSide) {
  ASSERT_TRUE(OsInputScriptStart(
      "0 key down Left Shift\n0 key down Right Ctrl\n0 key down Right Alt\n0 key down Keypad Enter\n"
      "0 key down Up\n0 key down F12\n0 key down PrintScreen\n0 key down Space\n0 key down Keypad /\n"
      "10 key up Right Ctrl\n",
      "keys"));
  PollInputDevices();
  for (int slot : {0, 8, 2, 3, 7, 1, 6, 52, 72, 102, 103, 106, 75})
    EXPECT_EQ(KeySlot(slot), 1) << "slot " << slot << " down";
  for (int slot : {5, 9, 10, 51, 62, 105, 4}) EXPECT_EQ(KeySlot(slot), 0) << "slot " << slot << " up";
  // Makes the next poll count 1 again, matching the stamps, so that the release of Right Ctrl
  // clears its slots at once.
  ResetPollCounter();
  gNow += 10;
  PollInputDevices();
  for (int slot : {2, 3, 7}) EXPECT_EQ(KeySlot(slot), 0) << "Ctrl slot " << slot << " released";
  EXPECT_EQ(KeySlot(kKey_shift), 1);

  PDUnacquireKeyboard();  // lost: the read acquires it again
  PollInputDevices();
  EXPECT_EQ(KeySlot(kKey_shift), 2);
}

TEST_F(InputDevices, KeysReadAsReleasedFor1000msAfterActivation) {
  ASSERT_TRUE(OsInputScriptStart("0 key down A\n", "held"));
  PollInputDevices();
  ASSERT_NE(KeySlot(kKey_a), 0);
  PDMainWindowProc(OsEvent{OS_EVENT_ACTIVATION, true, false, 0});
  gNow += 999;
  PollInputDevices();
  EXPECT_EQ(KeySlot(kKey_a), 0);
  gNow += 1;
  PollInputDevices();
  EXPECT_NE(KeySlot(kKey_a), 0);
  EXPECT_EQ(PDState().activation_time, 0u) << "forgotten once settled";

  // Deactivated, the next poll waits for the activation, then reads released.
  PDMainWindowProc(OsEvent{OS_EVENT_ACTIVATION, false, false, 0});
  EXPECT_EQ(PDState().active, 0);
  ASSERT_TRUE(OsInputScriptStart("0 key down A\n50 window activate\n", "back"));
  // The poll waits for the activation at 50 ms, which a clock standing still would never reach.
  gStep = 1;
  PollInputDevices();
  EXPECT_EQ(PDState().active, 1);
  EXPECT_EQ(KeySlot(kKey_a), 0);
}

TEST_F(InputDevices, CharactersFollowShift) {
  ASSERT_TRUE(OsInputScriptStart("10 key down Right Shift\n", "shift"));
  PollInputDevices();
  EXPECT_EQ(PDGetASCIIForKey(kKey_a), 'a');
  EXPECT_EQ(PDGetASCIIForKey(11), '0');
  EXPECT_EQ(PDGetASCIIForKey(50), 127);
  EXPECT_EQ(PDGetASCIIForKey(54), 0) << "slash has no character";
  EXPECT_EQ(PDGetASCIIForKey(kKey_space), ' ');
  EXPECT_EQ(PDGetASCIIForKey(kKey_slot_count), 0);
  gNow += 10;
  PollInputDevices();
  EXPECT_EQ(PDGetASCIIForKey(kKey_a), 'A');
  EXPECT_EQ(PDGetASCIIForKey(46), 'Z');
  // Shift changes letters but leaves digits as they are.
  EXPECT_EQ(PDGetASCIIForKey(12), '1');
}

TEST_F(InputDevices, MouseIsHeldToTheModeAndButtonsComeFromTheWindow) {
  ASSERT_TRUE(OsInputScriptStart("0 mouse move 700 -20\n0 mouse down left\n10 mouse move 640 480\n10 mouse up left\n",
                                 "mouse"));
  PollInputDevices();
  int x, y;
  PDGetMousePosition(&x, &y);
  // The PD call gives the position even outside the mode; GetMousePosition limits it to 0 to 640
  // and 0 to 480, both ends included.
  EXPECT_EQ(x, 700);
  EXPECT_EQ(y, -20);
  GetMousePosition(&x, &y);
  EXPECT_EQ(x, 640) << "right of the mode is its width";
  EXPECT_EQ(y, 0);
  EXPECT_EQ(AnyMouseButtonDown(), 1);
  EXPECT_EQ(AnyKeyPressed(), 1);
  gNow += 10;
  PollInputDevices();
  GetMousePosition(&x, &y);
  EXPECT_EQ(x, 640);
  EXPECT_EQ(y, 480);
  EXPECT_EQ(AnyMouseButtonDown(), 0);
}

// The menus' 320x200 mode shows doubled on the screen, rows 40 to 439: the
// mouse (in the screen's pixels) is given in the mode's own.
TEST_F(InputDevices, TheMouseOnTheDoubledMenuPictureIsInTheMenusPixels) {
  gGraf_spec_index = 0;
  // x is screen_x / 2 and y is (screen_y - 40) / 2, rounded down even below zero: -3 gives -2 and
  // row 39 gives -1. The held pair is then limited to the mode, so row 480 gives 220 and is held
  // to 200.
  struct Case {
    int screen_x, screen_y;  // on the 640x480 screen
    int x, y;                // PDGetMousePosition
    int held_x, held_y;      // GetMousePosition
  } cases[] = {
      {320, 200, 160, 80, 160, 80}, {0, 40, 0, 0, 0, 0},   {639, 439, 319, 199, 319, 199},
      {1, 41, 0, 0, 0, 0},          {0, 20, 0, -10, 0, 0}, {640, 480, 320, 220, 320, 200},
      {-3, 39, -2, -1, 0, 0},
  };
  std::string script;
  uint32_t at = 0;
  for (const Case& c : cases)
    script += std::to_string(at += 10) + " mouse move " + std::to_string(c.screen_x) + " " +
              std::to_string(c.screen_y) + "\n";
  ASSERT_TRUE(OsInputScriptStart(script.c_str(), "menu mouse"));
  // No PollInputDevices here: asking for the position is enough to take in the moves due by gNow.
  for (const Case& c : cases) {
    gNow += 10;
    int x, y;
    PDGetMousePosition(&x, &y);
    EXPECT_EQ(x, c.x) << c.screen_x << "," << c.screen_y;
    EXPECT_EQ(y, c.y) << c.screen_x << "," << c.screen_y;
    GetMousePosition(&x, &y);
    EXPECT_EQ(x, c.held_x) << c.screen_x << "," << c.screen_y;
    EXPECT_EQ(y, c.held_y) << c.screen_x << "," << c.screen_y;
  }
}

TEST_F(InputDevices, SticksCrossTheirThresholdsOnceAndAxisFourHasADeadZone) {
  PollInputDevices();
  ASSERT_EQ(JoystickAmount(116), -1) << "a machine with a real stick cannot run this test";
  int one = OsJoystickAttachVirtual(2, 6);  // no rudder: axis 3 is stick 2's X
  int two = OsJoystickAttachVirtual(2, 4);
  ASSERT_GE(one, 0);
  ASSERT_GE(two, 0);
  PollInputDevices();
  EXPECT_EQ(JoystickAmount(116), 0) << "centred";
  EXPECT_EQ(JoystickAmount(115), -1);
  EXPECT_EQ(JoystickAmount(122), -1) << "inside axis 4's dead zone";

  // amount is the distance from the centre 0x8000, doubled: 0x3000 gives 2 * 0x5000 = 40960, and
  // so does 0xD000 on the other side. 0x9000 would give 8192, but the dead zone makes it -1.
  // stamped is 1 at the poll that crosses the threshold and 0 while the stick stays beyond it.
  struct Step {
    const char* what;
    int handle, axis, value;
    int slot, stamped, amount;
  } steps[] = {
      {"stick 1 X to 0x3000", one, 0, 0x3000, 115, 1, 40960},
      {"stick 1 X stays", one, 0, 0x3000, 115, 0, 40960},
      {"stick 2 Y at 0x9000", two, 1, 0x9000, 122, 0, -1},
      {"stick 2 Y at 0xA000", two, 1, 0xA000, 122, 0, 16384},
      {"stick 2 Y past 0xC000", two, 1, 0xD000, 122, 1, 40960},
      {"stick 2 Y stays", two, 1, 0xD000, 122, 0, 40960},
      {"stick 2 X high: axis 3", two, 0, 0xF000, 120, 1, 2 * 0xF000 - 0x10000},
      {"stick 1 Y low", one, 1, 0, 117, 1, 65536},
  };
  for (const Step& s : steps) {
    OsJoystickSetVirtualAxis(s.handle, s.axis, s.value);
    PollInputDevices();
    EXPECT_EQ(KeySlot(s.slot) != 0, s.stamped != 0) << s.what;
    EXPECT_EQ(JoystickAmount(s.slot), s.amount) << s.what;
  }

  for (int b : {1, 5, 6}) OsJoystickSetVirtualButton(one, b, true);
  for (int b : {3, 4}) OsJoystickSetVirtualButton(two, b, true);
  PollInputDevices();
  // Stick 1's button 1 is slot 107 and its 5 and 6 are 111 and 112; stick 2's 3 and 4 are 113 and
  // 114. Slots 108 to 110 stay up.
  for (int slot = 107; slot <= 114; ++slot)
    EXPECT_EQ(KeySlot(slot) != 0, slot == 107 || slot >= 111) << "button slot " << slot;

  // Stick 1 leaves: its axes go unset and stick 2's buttons 1-4 fill 111-114.
  OsJoystickDetachVirtual(one);
  PollInputDevices();
  for (int slot : {115, 116, 117, 118}) EXPECT_EQ(JoystickAmount(slot), -1) << "slot " << slot;
  EXPECT_EQ(KeySlot(107), 0);
  EXPECT_EQ(KeySlot(111), 0);
  EXPECT_NE(KeySlot(113), 0);
  EXPECT_NE(KeySlot(114), 0);
  OsJoystickDetachVirtual(two);
}

// GoogleTest runs suites whose names end in DeathTest before the others. This one makes no window
// in SetUp, so the child makes its own.
class InputDevicesDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

TEST_F(InputDevicesDeathTest, AScriptedWindowCloseShutsDownCleanly) {
  // exit(3) is reached if the poll returns, so code 0 shows that the close ended the process
  // inside the poll.
  EXPECT_EXIT(
      {
        PDCreateMainWindow();
        OsInputScriptStart("0 window close\n", "close");
        PollInputDevices();
        exit(3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
