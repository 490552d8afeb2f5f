// The input devices: SDL's scan codes as the game's key codes, the scripted
// input source (its waits for a file too), the mouse mapping and hot-plugged virtual joysticks.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "os/input_local.h"
#include "os/os.h"
#include "os/window_local.h"

namespace {

uint32_t gNow = 50000;
uint32_t Clock() { return gNow; }

class OsInput : public ::testing::Test {
 protected:
  void SetUp() override {
    old_clock_ = OsClockSet(Clock);
    ASSERT_TRUE(OsInputOpen());
  }
  void TearDown() override {
    OsInputClose();
    OsClockSet(old_clock_);
  }
  OsClockFn old_clock_ = nullptr;
};

TEST(OsKeyCodes, FollowThePcScanCodes) {
  struct Case {
    SDL_Scancode scancode;
    int code;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, 1},        {SDL_SCANCODE_0, 11},         {SDL_SCANCODE_A, 30},
      {SDL_SCANCODE_LSHIFT, 42},       {SDL_SCANCODE_RSHIFT, 54},    {SDL_SCANCODE_LALT, 56},
      {SDL_SCANCODE_RALT, 184},        {SDL_SCANCODE_LCTRL, 29},     {SDL_SCANCODE_RCTRL, 157},
      {SDL_SCANCODE_RETURN, 28},       {SDL_SCANCODE_KP_ENTER, 156}, {SDL_SCANCODE_KP_DIVIDE, 181},
      {SDL_SCANCODE_PRINTSCREEN, 183}, {SDL_SCANCODE_HOME, 199},     {SDL_SCANCODE_UP, 200},
      {SDL_SCANCODE_LEFT, 203},        {SDL_SCANCODE_DELETE, 211},   {SDL_SCANCODE_F1, 59},
      {SDL_SCANCODE_F10, 68},          {SDL_SCANCODE_F11, 87},       {SDL_SCANCODE_F12, 88},
      {SDL_SCANCODE_SPACE, 57},        {SDL_SCANCODE_CAPSLOCK, 58},  {SDL_SCANCODE_KP_0, 82},
      {SDL_SCANCODE_SCROLLLOCK, 70},   {SDL_SCANCODE_UNKNOWN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(OsKeyCodeOfScancode(c.scancode), c.code) << SDL_GetScancodeName(c.scancode);
  EXPECT_EQ(OsKeyCodeOfScancode(-1), 0);
  EXPECT_EQ(OsKeyCodeOfScancode(SDL_NUM_SCANCODES), 0);
}

TEST_F(OsInput, ScriptRejectsLinesItDoesNotUnderstand) {
  const char* bad[] = {
      "x key down A\n",
      "-5 key down A\n",
      "10 key down Nope\n",
      "10 key press A\n",
      "10 mouse move 1\n",
      "10 mouse down middle\n",
      "10 stick 1 axis 1 5\n",
      "10 stick attach 2 4\n20 stick 1 axis 3 5\n",
      "10 stick attach 2 4\n20 stick 1 axis 1 65536\n",
      "10 stick attach 2 4\n20 stick 1 button 5 down\n",
      "10 stick attach 2 4\n20 stick 1 detach\n30 stick 1 axis 1 0\n",
      "10 stick attach 99 4\n",
      "20 key down A\n10 key up A\n",
      "10 window explode\n",
      "10 sing\n",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(OsInputScriptStart(text, "bad")) << text;
    EXPECT_FALSE(OsInputScriptPending());
  }
  EXPECT_TRUE(OsInputScriptStart("# nothing\n\n   \n", "empty"));
  EXPECT_FALSE(OsInputScriptLoad("/nonexistent/script.txt"));
}

// The next event the program handles (the system's own may come between).
bool NextHandledEvent(OsEvent* e) {
  while (OsEventPoll(e))
    if (e->type != OS_EVENT_OTHER) return true;
  return false;
}

TEST_F(OsInput, ScriptStepsArriveAtTheirTimes) {
  ASSERT_TRUE(
      OsInputScriptStart("0 key down Left Shift\n"
                         "100 key down Keypad Enter\n"
                         "200 key up Left Shift\n"
                         "300 mouse move 10 -20\n"
                         "300 mouse down right\n"
                         "400 window close\n",
                         "steps"));
  std::array<uint8_t, kOs_key_codes> keys;
  ASSERT_TRUE(OsKeyboardRead(keys));
  EXPECT_EQ(keys[42], 0x80);
  EXPECT_EQ(keys[156], 0);
  gNow += 100;
  OsKeyboardRead(keys);
  EXPECT_EQ(keys[42], 0x80);
  EXPECT_EQ(keys[156], 0x80);
  gNow += 100;
  OsKeyboardRead(keys);
  EXPECT_EQ(keys[42], 0);
  EXPECT_EQ(keys[156], 0x80);
  gNow += 100;
  int x, y;
  OsMousePosition(640, 480, &x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, -20);
  OsEvent e;
  ASSERT_TRUE(NextHandledEvent(&e));
  EXPECT_EQ(e.type, OS_EVENT_MOUSE_DOWN);
  EXPECT_EQ(e.button, OS_MOUSE_RIGHT);
  EXPECT_FALSE(NextHandledEvent(&e));
  EXPECT_TRUE(OsInputScriptPending());
  gNow += 100;
  ASSERT_TRUE(NextHandledEvent(&e));
  EXPECT_EQ(e.type, OS_EVENT_CLOSE);
  EXPECT_FALSE(OsInputScriptPending());
}

TEST_F(OsInput, AnEndedScriptLetsGoOfTheKeysItStillHolds) {
  ASSERT_TRUE(OsInputScriptStart("0 key down A\n100 key down B\n", "held"));
  std::array<uint8_t, kOs_key_codes> keys;
  OsKeyboardRead(keys);
  OsInputScriptReleaseAfterEnd();  // a step is still to come: A stays down
  OsKeyboardRead(keys);
  EXPECT_EQ(keys[30], 0x80);
  gNow += 100;
  OsKeyboardRead(keys);
  EXPECT_EQ(keys[48], 0x80);
  OsInputScriptReleaseAfterEnd();
  OsKeyboardRead(keys);
  EXPECT_EQ(keys[30], 0);
  EXPECT_EQ(keys[48], 0);
}

// A wait step holds the script (and the keys it holds) until its file is
// there; the steps after it keep their distance from it.
TEST_F(OsInput, AWaitStepHoldsTheScriptUntilItsFileIsThere) {
  const std::string file = ::testing::TempDir() + "input_script_go";
  std::remove(file.c_str());
  ASSERT_TRUE(OsInputScriptStart(("0 key down A\n100 wait " + file + "\n200 key up A\n").c_str(), "waits"));
  std::array<uint8_t, kOs_key_codes> keys;
  for (int i = 0; i < 20; ++i) {
    gNow += 100;
    OsKeyboardRead(keys);
    EXPECT_EQ(keys[30], 0x80) << i;
  }
  EXPECT_TRUE(OsInputScriptPending());
  FILE* go = fopen(file.c_str(), "w");
  ASSERT_NE(go, nullptr);
  fclose(go);
  gNow += 60;  // the file is looked for every 50 ms
  OsKeyboardRead(keys);
  EXPECT_EQ(keys[30], 0x80) << "the step after the wait comes 100 ms after it";
  gNow += 100;
  OsKeyboardRead(keys);
  EXPECT_EQ(keys[30], 0);
  EXPECT_FALSE(OsInputScriptPending());
  std::remove(file.c_str());
}

// A slow program reads the keys once after steps long past: each key change
// is still seen by a read of its own, in the script's order, unless the
// script presses a key again in the ms it let it go.
TEST_F(OsInput, EveryKeyChangeIsSeenByARead) {
  struct Case {
    const char* script;
    std::vector<std::string> reads;  // the keys of A and B each read sees down
  } cases[] = {
      {"100 key down A\n200 key up A\n", {"A", "", ""}},
      {"100 key down A\n150 key up A\n200 key down A\n250 key up A\n", {"A", "", "A", ""}},
      {"100 key down A\n200 key up A\n300 key down B\n400 key up B\n", {"A", "B", ""}},
      {"100 key down A\n100 key down B\n200 key up A\n200 key up B\n", {"AB", "", ""}},
      {"100 key down A\n200 key up A\n200 key down A\n", {"A", "A"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(OsInputScriptStart(c.script, "slow"));
    gNow += 1000;  // every step is due at the first read
    std::array<uint8_t, kOs_key_codes> keys;
    for (size_t i = 0; i < c.reads.size(); ++i) {
      ASSERT_TRUE(OsKeyboardRead(keys));
      std::string down = std::string(keys[30] ? "A" : "") + (keys[48] ? "B" : "");
      EXPECT_EQ(down, c.reads[i]) << c.script << "read " << i;
    }
    EXPECT_FALSE(OsInputScriptPending()) << c.script;
  }
}

// The keyboard's own keys too: a press and its release taken by the event
// loop between two reads (a frame of up to 1 s) are each seen by a read, and
// the key then reads as the keyboard holds it. The changes of a longer time
// without reads are dropped, as are those a caller drops.
TEST_F(OsInput, EveryChangeOfAKeyOnTheKeyboardIsSeenByARead) {
  ASSERT_TRUE(OsStartVideo());
  auto key = [](SDL_Scancode scancode, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  };
  auto reads = [](int count) {
    OsEvent e;
    while (OsEventPoll(&e)) {}
    std::string seen;
    std::array<uint8_t, kOs_key_codes> keys;
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(OsKeyboardRead(keys));
      seen += std::string(keys[30] ? "A" : "") + (keys[48] ? "B" : "") + ".";
    }
    return seen;
  };
  key(SDL_SCANCODE_A, true);
  key(SDL_SCANCODE_A, false);
  EXPECT_EQ(reads(3), "A...");
  key(SDL_SCANCODE_A, true);
  key(SDL_SCANCODE_B, true);
  key(SDL_SCANCODE_A, false);
  key(SDL_SCANCODE_A, true);
  key(SDL_SCANCODE_A, false);
  key(SDL_SCANCODE_B, false);
  EXPECT_EQ(reads(4), "AB..A..") << "A twice, B once";
  key(SDL_SCANCODE_A, true);
  key(SDL_SCANCODE_A, false);
  OsEvent e;
  while (OsEventPoll(&e)) {}
  OsKeyboardForgetChanges();
  EXPECT_EQ(reads(1), ".");
  // A press made while nothing read the keys for longer than a frame (1 s).
  key(SDL_SCANCODE_A, true);
  key(SDL_SCANCODE_A, false);
  gNow += 1001;
  EXPECT_EQ(reads(1), ".");
  key(SDL_SCANCODE_A, true);
  key(SDL_SCANCODE_A, false);
  gNow += 1000;
  EXPECT_EQ(reads(2), "A..");
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// With the window deactivated by the script nothing reads the keys: its key
// steps do not wait, and the activation after them arrives.
TEST_F(OsInput, KeyStepsDoNotWaitWhileTheScriptHasTheWindowAway) {
  ASSERT_TRUE(OsInputScriptStart("0 window deactivate\n100 key down A\n200 key up A\n300 window activate\n", "away"));
  gNow += 1000;
  OsEvent e;
  ASSERT_TRUE(NextHandledEvent(&e));
  EXPECT_EQ(e.type, OS_EVENT_ACTIVATION);
  EXPECT_FALSE(e.foreground);
  ASSERT_TRUE(NextHandledEvent(&e));
  EXPECT_EQ(e.type, OS_EVENT_ACTIVATION);
  EXPECT_TRUE(e.foreground);
  EXPECT_FALSE(OsInputScriptPending());
}

uint32_t gWait_now = 0;

TEST_F(OsInput, AWaitForEventsReturnsWithAScriptedStep) {
  // The wait sees time pass, so the step due in 50 ms arrives.
  OsClockSet([] { return gWait_now += 5; });
  ASSERT_TRUE(OsInputScriptStart("50 window activate\n", "wake"));
  OsEvent e;
  do ASSERT_TRUE(OsEventWait(&e));
  while (e.type == OS_EVENT_OTHER);  // the system's own events may come first
  EXPECT_EQ(e.type, OS_EVENT_ACTIVATION);
  EXPECT_TRUE(e.foreground);
}

TEST(OsMouse, WindowPositionsMapOntoThePictureAsShown) {
  struct Case {
    int wx, wy, ww, wh, x, y;
  } cases[] = {
      {320, 240, 640, 480, 320, 240}, {640, 480, 1280, 960, 320, 240},    {240, 0, 1920, 1080, 0, 0},
      {239, 0, 1920, 1080, -1, 0},    {1680, 1079, 1920, 1080, 640, 479}, {-10, 5, 640, 480, -10, 5},
      {100, 100, 0, 0, 100, 100},
  };
  for (const Case& c : cases) {
    int x, y;
    OsWindowToPicture(c.wx, c.wy, c.ww, c.wh, 640, 480, &x, &y);
    EXPECT_EQ(x, c.x) << c.wx << "," << c.wy << " in " << c.ww << "x" << c.wh;
    EXPECT_EQ(y, c.y) << c.wx << "," << c.wy << " in " << c.ww << "x" << c.wh;
  }
}

TEST_F(OsInput, SticksTakeTheFirstFreePlaceAsTheyArrive) {
  OsJoystickState s;
  OsJoysticksUpdate();
  ASSERT_FALSE(OsJoystickRead(0, &s)) << "a machine with a real stick cannot run this test";
  int first = OsJoystickAttachVirtual(3, 6);
  int second = OsJoystickAttachVirtual(2, 4);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  OsJoystickSetVirtualAxis(first, 0, 0);
  OsJoystickSetVirtualAxis(first, 2, 65535);
  OsJoystickSetVirtualButton(first, 3, true);
  OsJoysticksUpdate();
  ASSERT_TRUE(OsJoystickRead(0, &s));
  EXPECT_EQ(s.button_count, 6);
  EXPECT_EQ(s.axis_count, 3);
  EXPECT_EQ(s.axis[0], 0);
  EXPECT_EQ(s.axis[1], 32768);
  EXPECT_EQ(s.axis[2], 65535);
  EXPECT_EQ(s.buttons, 0b100u);
  ASSERT_TRUE(OsJoystickRead(1, &s));
  EXPECT_EQ(s.button_count, 4);

  OsJoystickDetachVirtual(first);
  OsJoysticksUpdate();
  EXPECT_FALSE(OsJoystickRead(0, &s));
  EXPECT_TRUE(OsJoystickRead(1, &s)) << "the second stick keeps its place";
  int third = OsJoystickAttachVirtual(2, 8);
  OsJoysticksUpdate();
  ASSERT_TRUE(OsJoystickRead(0, &s)) << "a stick plugged in later takes the free place";
  EXPECT_EQ(s.button_count, 8);
  EXPECT_FALSE(OsJoystickRead(2, &s));
  OsJoystickDetachVirtual(third);
  OsJoystickDetachVirtual(second);
}

TEST_F(OsInput, ScriptWorksVirtualSticks) {
  ASSERT_TRUE(
      OsInputScriptStart("0 stick attach 2 4\n"
                         "10 stick 1 axis 2 1000\n"
                         "10 stick 1 button 4 down\n"
                         "20 stick 1 detach\n",
                         "sticks"));
  OsJoystickState s;
  OsJoysticksUpdate();
  ASSERT_TRUE(OsJoystickRead(0, &s));
  EXPECT_EQ(s.axis[1], 32768);
  gNow += 10;
  OsJoysticksUpdate();
  ASSERT_TRUE(OsJoystickRead(0, &s));
  EXPECT_EQ(s.axis[1], 1000);
  EXPECT_EQ(s.buttons, 0b1000u);
  gNow += 10;
  OsJoysticksUpdate();
  EXPECT_FALSE(OsJoystickRead(0, &s));
}

}  // namespace
