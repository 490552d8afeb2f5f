// The interface-screen engine: a mode without a confirm routine ends after one
// pass, the arrow keys wrap, disabled choices are skipped (and an initial
// disabled choice leaves none highlighted, and a click on one does nothing),
// a time-out counts from the last key, Escape with an open field gives the
// field its text back and goes on, the attract sequence puts the screen and
// its palette back, a waiting screen keeps the network serviced, and No to
// the quit question over a race shows no earlier menu and leaves the race its
// random numbers.
#include "frontend/screens/interface_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "frontend/frontend_fixture.h"
#include "frontend/rolling_letters.h"
#include "frontend/screens/main_menu.h"
#include "frontend/screens/screen_drawing.h"
#include "game/drawing/graf_data.h"
#include "game/drawing/palettes.h"
#include "game/hooks/up_calls.h"
#include "platform/screen.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "support/fake_input.h"

namespace {

constexpr int kUp_slot = 72, kDown_slot = 73, kLeft_slot = 70, kRight_slot = 71, kX_slot = 44;

// What each pass does, by pass number (from 1): the test's script.
std::function<int(int pass)> gEngine_script;
int gEngine_pass = 0;
struct tEngine_result {
  int choice, confirmed, escaped, timed_out;
  uint32_t at;
} gEngine_result;

int ScriptedConfirm(int*, int*) { return gEngine_script ? gEngine_script(++gEngine_pass) : 1; }
int RecordResult(int choice, int, int confirmed, int escaped, int timed_out) {
  gEngine_result = {choice, confirmed, escaped, timed_out, OsClockMs()};
  return choice;
}

class InterfaceEngineTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    SetDataDirectory(RM_SAMPLE_DATA_DIR);
    gFake_input = FakeInput{};
    gFake_input.width = 320;
    gFake_input.height = 200;
    SetInputDevices(&kFake_input_devices);
    gBack_screen = Pixelmap(QV_PMT_INDEX_8, 320, 200, 0);
    ResetInterfaceEngine();
    gEngine_script = nullptr;
    gEngine_pass = 0;
    gEngine_result = {};
    // Choices 0-7 in a column, one mode.
    spec_ = tInterface_spec{};
    spec_.up = StepMovesOf(-1);
    spec_.down = StepMovesOf(1);
    spec_.escape_choice = -1;
    spec_.result = RecordResult;
  }
  void TearDown() override {
    SetInputDevices(nullptr);
    gBack_screen = nullptr;
    gEngine_script = nullptr;
    ResetInterfaceEngine();
    FrontEndTest::TearDown();
  }
  static tInterface_moves StepMovesOf(int step) { return {{-1, -1}, {step, step}, {0, 0}, {7, 7}, {}}; }
  // A confirm routine that holds key during pass 1's poll of pass 2 and ends there.
  int RunWithKey(int key, int initial) {
    spec_.confirm[0] = ScriptedConfirm;
    gEngine_script = [key](int pass) {
      gFake_input.held.fill(false);
      if (pass == 1) gFake_input.held[key] = true;
      return pass >= 2;
    };
    return RunInterfaceScreen(&spec_, initial);
  }

  tInterface_spec spec_;
};

TEST_F(InterfaceEngineTest, AModeWithoutConfirmRoutineEndsAfterOnePass) {
  EXPECT_EQ(RunInterfaceScreen(&spec_, 3), 3);
  EXPECT_EQ(InterfacePassCount(), 1);
  EXPECT_EQ(gEngine_result.confirmed, 1);
  EXPECT_EQ(gEngine_result.escaped, 0);
}

TEST_F(InterfaceEngineTest, ArrowKeysStepAndWrap) {
  struct {
    int key, initial, expected;
  } const cases[] = {
      {kUp_slot, 0, 7}, {kDown_slot, 7, 0}, {kDown_slot, 3, 4},
      {kUp_slot, 3, 2}, {kLeft_slot, 3, 3},  // no step for Left in this record
  };
  for (const auto& c : cases) {
    gEngine_pass = 0;
    EXPECT_EQ(RunWithKey(c.key, c.initial), c.expected) << "key " << c.key << " from " << c.initial;
    EXPECT_EQ(InterfacePassCount(), 2);
  }
}

TEST_F(InterfaceEngineTest, DisabledChoicesAreSkippedAndBounded) {
  static std::vector<int> disabled;
  spec_.start[0] = [] {
    for (int c : disabled) DisableChoice(c);
  };
  disabled = {4, 5};
  EXPECT_EQ(RunWithKey(kDown_slot, 3), 6) << "skips 4 and 5 going down";
  gEngine_pass = 0;
  EXPECT_EQ(RunWithKey(kUp_slot, 6), 3) << "and going up";
  gEngine_pass = 0;
  disabled = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(RunWithKey(kDown_slot, 0), 0) << "every other choice disabled: back where it was";
  // An initial choice that is disabled highlights nothing.
  disabled = {2};
  spec_.confirm[0] = nullptr;
  EXPECT_EQ(RunInterfaceScreen(&spec_, 2), -1);
  // The list keeps ten choices; an eleventh is not disabled.
  disabled = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 2};
  EXPECT_EQ(RunInterfaceScreen(&spec_, 2), 2);
  EXPECT_FALSE(IsChoiceDisabled(2));
}

// A click on a disabled button neither chooses it nor confirms the choice the
// move off it would land on; a click on a button that is on confirms it.
TEST_F(InterfaceEngineTest, AClickOnADisabledChoiceDoesNothing) {
  static constexpr tMouse_area kAreas[] = {
      {{0, 0}, {20, 20}, {99, 99}, {29, 29}, 2, 0, 0, nullptr},
      {{0, 0}, {30, 30}, {99, 99}, {39, 39}, 3, 0, 0, nullptr},
  };
  spec_.mouse_area_count = 2;
  spec_.mouse_areas = kAreas;
  spec_.start[0] = [] { DisableChoice(2); };
  spec_.confirm[0] = ScriptedConfirm;
  static int confirmed_at;
  confirmed_at = 0;
  gEngine_script = [](int pass) {
    const int confirmed = InterfaceConfirmPressed();
    if (confirmed && !confirmed_at) confirmed_at = pass;
    gFake_input.left = pass == 1 || pass == 3;  // down in passes 2 and 4, up between
    gFake_input.x = 50;
    gFake_input.y = pass == 1 ? 25 : 35;
    return confirmed;
  };
  EXPECT_EQ(RunInterfaceScreen(&spec_, 0), 3);
  EXPECT_EQ(confirmed_at, 4) << "the click on choice 2 confirmed nothing";
}

// A screen opened faded (the quit question over a race) comes up only once
// its first picture is drawn: the palette is still down while it draws, so
// what the back screen held before (the last menu screen) never shows.
TEST_F(InterfaceEngineTest, AFadedScreenComesUpOnceItsPictureIsDrawn) {
  gFront_screen = Pixelmap(QV_PMT_RGB_565, 640, 480);
  gReal_back_screen = Pixelmap(QV_PMT_RGB_565, 640, 480);
  gOffscreen_buffer = gBack_screen;
  SetPalette(Palette([](int i) { return static_cast<uint32_t>(i * 0x010101); }));
  gClock_step = 20;  // the fades see time pass
  FadePaletteDown();
  static int faded_while_drawing;
  faded_while_drawing = -1;
  spec_.draw = [](int, int) {
    BeginInterfaceDrawing("Quit?");
    if (faded_while_drawing < 0) faded_while_drawing = IsPaletteFadedDown();
  };
  spec_.confirm[0] = ScriptedConfirm;
  gEngine_script = [](int pass) { return pass >= 1; };
  RunInterfaceScreen(&spec_, 0);
  EXPECT_EQ(faded_while_drawing, 1);
  EXPECT_FALSE(IsPaletteFadedDown()) << "up after the first pass";
  gFront_screen = gReal_back_screen = gOffscreen_buffer = nullptr;
}

// No to the quit question over a race goes back to the race with nothing
// between: the menu buffer the pause selects still holds the last menu drawn
// before the race (the grid screen), and what No puts back and shows must not
// be that menu. The race goes on from the random numbers it had: the
// question's draws (its still, the cursor's sparks) are not the race's.
TEST_F(InterfaceEngineTest, NoToTheQuitQuestionOverARaceShowsNoEarlierMenu) {
  gFront_screen = Pixelmap(QV_PMT_RGB_565, 640, 480);
  gReal_back_screen = Pixelmap(QV_PMT_RGB_565, 640, 480);
  gOffscreen_buffer = gBack_screen;
  QvPixelmapFill(gOffscreen_buffer, 7);  // the grid screen, drawn before the race
  SetPalette(Palette([](int i) { return static_cast<uint32_t>(i * 0x010101); }));
  gClock_step = 20;  // the fades see time pass
  const int graf = gGraf_spec_index, race_graf = gRace_graf_spec_index, mode = gScreen_mode;
  gGraf_spec_index = gRace_graf_spec_index = gScreen_mode = 1;
  PDSelectRealBackScreen();
  const tRace_calls calls = gRace_calls;
  gRace_calls.pause_game = [] { UseMenuScreenMode(); };
  gRace_calls.unpause_game = [] { UseRaceScreenMode(); };
  gGame_clock.race_running = 1;
  // Escape (No) held at the question's second look at the keyboard.
  static tInput_devices devices;
  devices = kFake_input_devices;
  devices.read_keyboard = [](tKey_slots slots, int stamp) {
    gFake_input.held[kKey_escape] = gFake_input.reads == 2;
    FakeReadKeyboard(slots, stamp);
  };
  SetInputDevices(&devices);

  RandomSetState(1234);
  EXPECT_EQ(RunQuitScreen(1), 0);
  EXPECT_EQ(gGame_clock.race_running, 1);
  EXPECT_EQ(RandomState(), 1234u) << "the race's random numbers";
  EXPECT_EQ(CountNot(gOffscreen_buffer, 0), 0) << "the menu put back";
  EXPECT_EQ(CountNot(gFront_screen, 0), 0) << "the menu shown";

  gGame_clock.race_running = 0;
  gRace_calls = calls;
  gGraf_spec_index = graf, gRace_graf_spec_index = race_graf, gScreen_mode = mode;
  gFront_screen = gReal_back_screen = gOffscreen_buffer = nullptr;
}

TEST_F(InterfaceEngineTest, TimeOutCountsFromTheLastKey) {
  spec_.time_out_ms = 30000;
  spec_.confirm[0] = ScriptedConfirm;
  for (const int key_pass : {0, 11}) {
    gEngine_pass = 0;
    // Each pass takes a second; key_pass holds Down for one pass.
    gEngine_script = [key_pass](int pass) {
      gFake_input.held.fill(false);
      if (pass == key_pass) gFake_input.held[kDown_slot] = true;
      gClock_ms += 1000;
      return pass > 100;
    };
    const uint32_t start = gClock_ms;
    RunInterfaceScreen(&spec_, 0);
    EXPECT_EQ(gEngine_result.timed_out, 1);
    EXPECT_EQ(gEngine_result.confirmed, 0);
    // The pass that reaches the time-out still confirms (a second more).
    const uint32_t expected = 31000u + static_cast<uint32_t>(key_pass) * 1000u;
    EXPECT_EQ(gEngine_result.at - start, expected) << "key at pass " << key_pass;
  }
}

// A screen run from a pass of another (the quit question): its keys count
// for the screen under it, whose time-out runs 30 s from the last of them.
TEST_F(InterfaceEngineTest, KeysOnAScreenRunFromAnotherRestartItsTimeOut) {
  spec_.time_out_ms = 30000;
  spec_.confirm[0] = ScriptedConfirm;
  static tInterface_spec question;
  static uint32_t last_key;
  question = tInterface_spec{};
  // 40 s on the question, then a key held for a pass, which ends it.
  question.confirm[0] = [](int*, int*) {
    if (gFake_input.held[kRight_slot]) {
      gFake_input.held.fill(false);
      return 1;
    }
    gClock_ms += 40000;
    last_key = gClock_ms;
    gFake_input.held[kRight_slot] = true;
    return 0;
  };
  gEngine_script = [](int pass) {
    if (pass == 1) RunInterfaceScreen(&question, 0);
    gClock_ms += 1000;
    return pass > 100;
  };
  RunInterfaceScreen(&spec_, 0);
  EXPECT_EQ(gEngine_result.timed_out, 1);
  EXPECT_GE(gEngine_result.at - last_key, 30000u) << "timed out as the question ended";
  EXPECT_LT(gEngine_result.at - last_key, 33000u);
}

TEST_F(InterfaceEngineTest, TheAttractSequenceGivesTheScreenAndItsPaletteBack) {
  for (int y = 0; y < gBack_screen->height; ++y)
    for (int x = 0; x < gBack_screen->width; ++x) SetPixel(gBack_screen, x, y, static_cast<uint32_t>(x + y) & 255);
  SetPalette(Palette([](int i) { return static_cast<uint32_t>(i * 0x010203) & 0xFFFFFF; }));
  std::vector<uint32_t> palette(256);
  for (int i = 0; i < 256; ++i) palette[static_cast<size_t>(i)] = PaletteEntry(GetCurrentPalette(), i);
  gClock_step = 1;  // the fades' clock moves
  // The sequence presents the screen: memory pixelmaps stand in for the device's.
  gFront_screen = Pixelmap(QV_PMT_RGB_565, 640, 480);
  gReal_back_screen = Pixelmap(QV_PMT_RGB_565, 640, 480);
  gOffscreen_buffer = gBack_screen;
  spec_.confirm[0] = ScriptedConfirm;
  gEngine_script = [](int pass) {
    if (pass == 1) gClock_ms += 21000;  // 20 s without a key: the attract sequence
    return pass >= 2;
  };
  RunInterfaceScreen(&spec_, 0);
  int changed = 0;
  for (int y = 0; y < gBack_screen->height; ++y)
    for (int x = 0; x < gBack_screen->width; ++x)
      changed += Pixel(gBack_screen, x, y) != (static_cast<uint32_t>(x + y) & 255);
  EXPECT_EQ(changed, 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(PaletteEntry(GetCurrentPalette(), i), palette[static_cast<size_t>(i)]) << i;
  gFront_screen = gReal_back_screen = gOffscreen_buffer = nullptr;
}

TEST_F(InterfaceEngineTest, EscapeWithAnOpenFieldRestoresItsTextAndGoesOn) {
  spec_.typing = 1;
  spec_.typing_takes_choice[0] = 1;
  spec_.escape_flag[0] = 1;
  spec_.start[0] = [] {
    SetTypingFieldPosition(0, 40, 50);
    OpenTypingField(0, "Krunch", 10);
  };
  spec_.typing_restore = [](int, char* text, int* length) {
    snprintf(text, 100, "%s", "Krunch");
    *length = 6;
  };
  static int field_after_escape;
  field_after_escape = 99;
  spec_.confirm[0] = ScriptedConfirm;
  gEngine_script = [](int pass) {
    gFake_input.held.fill(false);
    if (pass == 1) gFake_input.held[kX_slot] = true;  // typed in pass 2
    if (pass == 2) {
      EXPECT_EQ(strlen(TypedText()), 7u) << TypedText();
      gFake_input.held[kKey_escape] = true;  // in pass 3
    }
    // Escape is read after the confirm routine: pass 4 sees its effect.
    if (pass == 4) field_after_escape = TypingField();
    return pass >= 4;
  };
  EXPECT_EQ(RunInterfaceScreen(&spec_, 5), 0) << "the open field held the choice";
  EXPECT_EQ(field_after_escape, -1) << "Escape closed the field";
  EXPECT_EQ(InterfacePassCount(), 4) << "and the screen went on";
  EXPECT_EQ(gEngine_result.escaped, 0);
}

// Typing suspended around a screen (the join screen's network name): the
// open field still takes the letters, but Right moves the choice and Escape
// leaves the screen instead of closing the field.
TEST_F(InterfaceEngineTest, SuspendedTypingTypesLettersAndLeavesRightAndEscapeToTheScreen) {
  spec_.typing = 1;
  spec_.right = {{-1, -1}, {1, 1}, {0, 0}, {7, 7}, {}};
  spec_.escape_flag[0] = 1;
  spec_.start[0] = [] {
    SetTypingFieldPosition(0, 40, 50);
    OpenTypingField(0, "Krunch", 10);
  };
  spec_.confirm[0] = ScriptedConfirm;
  static int choice_after_right;
  choice_after_right = -1;
  gEngine_script = [](int pass) {
    gFake_input.held.fill(false);
    if (pass == 1) gFake_input.held[kX_slot] = true;  // typed in pass 2
    if (pass == 2) {
      EXPECT_EQ(strlen(TypedText()), 7u) << TypedText();
      gFake_input.held[kRight_slot] = true;
    }
    if (pass == 3) {
      choice_after_right = InterfaceChoice();
      gFake_input.held[kKey_escape] = true;
    }
    return 0;
  };
  SuspendTyping();
  RunInterfaceScreen(&spec_, 0);
  ResumeTyping();
  EXPECT_EQ(choice_after_right, 1);
  EXPECT_EQ(gEngine_result.escaped, 1) << "Escape left the screen";
  EXPECT_EQ(InterfacePassCount(), 4);
}

// A network game's peers drop a player silent for 20 s: a player who waits
// on a screen (the quit question over a race, the line-up) must not be.
std::vector<uint32_t> gService_times;
TEST_F(InterfaceEngineTest, AWaitingScreenKeepsTheNetworkServiced) {
  const tNet_service_hook old = SetNetServiceHook([](int) { gService_times.push_back(gClock_ms); });
  gService_times.clear();
  spec_.time_out_ms = 25000;  // no attract sequence: only the wait
  spec_.confirm[0] = ScriptedConfirm;
  gEngine_script = [](int) {
    gClock_ms += 125;
    return 0;
  };
  const uint32_t start = gClock_ms;
  RunInterfaceScreen(&spec_, 0);
  SetNetServiceHook(old);
  EXPECT_EQ(gEngine_result.timed_out, 1);
  ASSERT_FALSE(gService_times.empty());
  uint32_t last = start;
  for (uint32_t t : gService_times) {
    EXPECT_LE(t - last, 300u);
    last = t;
  }
  EXPECT_GE(last, start + 24700);
}

}  // namespace
