// The shell: command line, window events, the pump's rule while inactive, the
// shutdown's exit codes, the replay buffer's size and folder walks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/screen_modes.h"
#include "services/fatal_errors.h"
#include "support/temp_dir.h"

namespace {

// Drives the platform shell without a real user: events made here go straight to PDMainWindowProc
// or through the queue that PDPumpMessages empties, and the results are read from PDState. That
// state is global, so the Shell fixture resets it before each test and MainWindow adds an
// activated window and a clock the test controls. Code that ends the process runs in death tests,
// which compare the exit code and what the child wrote to stderr. The last tests cover the replay
// buffer, the folder walks and the application path, and need no shell state.
OsEvent Event(OsEventType type, bool flag = false, int button = 0) {
  return OsEvent{type, type == OS_EVENT_ACTIVATION && flag, type == OS_EVENT_MOVE_OR_SIZE && flag, button};
}

// The shell's state as the program starts, whatever ran before.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    PDResetShellState();
    ResetScreenModeState();
  }
};

// Switches are matched as substrings: "-nocutscene" is one letter short and does nothing, while
// "x-nocutscenesy" contains the whole switch and counts.
TEST_F(Shell, CommandLineSetsTheFlagsOfSwitchesFoundAnywhere) {
  EXPECT_EQ(PDState().hires, 1);  // hi-res is the default, so the switch changes nothing
  PDReadCommandLine("");
  PDReadCommandLine("-hires");
  EXPECT_EQ(PDState().hires, 1);
  EXPECT_EQ(PDState().no_cutscenes, 0);
  PDReadCommandLine("-nocutscene");
  EXPECT_EQ(PDState().no_cutscenes, 0);
  PDReadCommandLine("x-nocutscenesy");
  EXPECT_EQ(PDState().no_cutscenes, 1);
  EXPECT_EQ(PDState().net_start, kPD_net_start_none);
  // When a line holds both network switches the later one wins, whichever it is. The state is not
  // reset between lines, so each line also has to replace the previous start mode.
  for (auto [line, start] : {std::pair{"-host", kPD_net_start_host},
                             {"-nocutscenes -join", kPD_net_start_join},
                             {"-join -host", kPD_net_start_host},
                             {"-host -join", kPD_net_start_join}}) {
    PDReadCommandLine(line);
    EXPECT_EQ(PDState().net_start, start) << line;
  }
  // Both the current and the race spec move from 0 to 1 here, with the hires flag at its default
  // of 1.
  ASSERT_EQ(gGraf_spec_index, 0);
  EXPECT_EQ(PDSelectGraphicsSpec(0, nullptr), 1);
  EXPECT_EQ(gGraf_spec_index, 1);
  EXPECT_EQ(gRace_graf_spec_index, 1);
  EXPECT_STREQ(kGraf_specs[gGraf_spec_index].data_dir_name, "64X48X8");
}

// The network name after "-name": one word of printable characters, at most
// ten of them.
TEST_F(Shell, CommandLineNameIsOneShortPrintableWord) {
  // Spaces before the word are skipped and a longer word is cut, so "Bartholomew-the-Third" keeps
  // its first ten characters. The last two lines follow a line that set a name, so they also show
  // that "-name" without a usable word empties the old one.
  for (auto [line, name] : {std::pair{"-host", ""},
                            {"-join -name Vera", "Vera"},
                            {"-name   Dusty -host", "Dusty"},
                            {"-name Bartholomew-the-Third", "Bartholome"},
                            {"-name \xF8Red", ""},
                            {"-name", ""}}) {
    PDReadCommandLine(line);
    EXPECT_STREQ(PDState().net_name, name) << line;
  }
}

TEST_F(Shell, NetworkConfigPathNeedsACurrentDirectoryOfAtMost239Characters) {
  // With the 12 characters of "\NETWORK.INI" the longest accepted path has 239 + 12 = 251
  // characters. One more in the directory makes the path invalid and empty, and the earlier valid
  // path is not kept.
  std::string dir(239, 'd');
  PDSetNetworkConfigPath(dir.c_str());
  EXPECT_EQ(PDNetworkConfigPathValid(), 1);
  EXPECT_EQ(std::string(PDNetworkConfigPath()), dir + "\\NETWORK.INI");
  dir += 'd';
  PDSetNetworkConfigPath(dir.c_str());
  EXPECT_EQ(PDNetworkConfigPathValid(), 0);
  EXPECT_STREQ(PDNetworkConfigPath(), "");
}

// The frame period is accepted from 10 to 1000, so 9 and 1001 are ignored, and so is "40ms"
// because of its tail. The seed may be any 32-bit number including 0, which is why seed_fixed has
// to tell a chosen 0 from no seed.
TEST_F(Shell, TestSettingsFixTheFramePeriodOnTheSteppedClockAndTheSeed) {
  struct Case {
    const char* frame_ms;
    const char* seed;
    uint32_t fixed;
    int seed_fixed;
    uint32_t seed_value;
  };
  // Values that are not numbers in range are ignored.
  const std::vector<Case> cases = {
      {"40", "7", 40, 1, 7}, {"10", "0", 10, 1, 0},  {"1000", "4294967295", 1000, 1, 4294967295u},
      {"9", "-1", 0, 0, 0},  {"1001", "x", 0, 0, 0}, {"40ms", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    PDResetShellState();
    // The stepped clock is switched off before each case, so that OsClockIsStepped answers for
    // this case and not for the one before.
    OsClockUseStepped(false);
    setenv("ROADMANGLER_FRAME_MS", c.frame_ms, 1);
    setenv("ROADMANGLER_SEED", c.seed, 1);
    PDReadTestSettings();
    EXPECT_EQ(PDState().fixed_frame_ms, c.fixed) << c.frame_ms;
    EXPECT_EQ(OsClockIsStepped(), c.fixed != 0) << c.frame_ms;
    EXPECT_EQ(PDState().seed_fixed, c.seed_fixed) << c.seed;
    EXPECT_EQ(PDState().seed, c.seed_value) << c.seed;
  }
  // Environment variables and the clock mode belong to the whole process and would otherwise carry
  // over into later tests.
  unsetenv("ROADMANGLER_FRAME_MS");
  unsetenv("ROADMANGLER_SEED");
  OsClockUseStepped(false);
}

// The time the replaced clock reports. It lives at namespace scope so that the lambda given to
// OsClockSet can read it without a capture.
uint32_t gShell_now = 5000;

class MainWindow : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    // The old clock is saved before the assertion below, because TearDown runs even when SetUp
    // fails and must have a clock to put back.
    old_clock_ = OsClockSet([] { return gShell_now; });
    PDCreateMainWindow();
    ASSERT_TRUE(OsWindowExists());
    // Activates the window at once, so tests on this fixture start from a window that has already
    // had the focus.
    PDMainWindowProc(Event(OS_EVENT_ACTIVATION, true));
  }
  void TearDown() override { OsClockSet(old_clock_); }
  OsClockFn old_clock_;
};

TEST_F(MainWindow, ActivationAndMinimisingSetTheActiveFlag) {
  // Moves the clock on from the activation in SetUp, so that the 7000 checked below can only come
  // from the activation sent in this test.
  gShell_now = 7000;
  // A size event that does not minimise leaves the active flag as it was.
  PDMainWindowProc(Event(OS_EVENT_MOVE_OR_SIZE, false));
  EXPECT_EQ(PDState().active, 1);
  PDMainWindowProc(Event(OS_EVENT_MOVE_OR_SIZE, true));
  EXPECT_EQ(PDState().active, 0);
  PDMainWindowProc(Event(OS_EVENT_ACTIVATION, true));
  EXPECT_EQ(PDState().active, 1);
  EXPECT_EQ(PDState().activation_time, 7000u);
  PDMainWindowProc(Event(OS_EVENT_ACTIVATION, false));
  EXPECT_EQ(PDState().active, 0);
  OsWindowClose();  // without a window activation is not followed
  PDMainWindowProc(Event(OS_EVENT_ACTIVATION, true));
  EXPECT_EQ(PDState().active, 0);
}

// A deactivation counts only after a first activation: the first one here is ignored, the second
// is followed. The test uses Shell because the MainWindow fixture already sends an activation.
TEST_F(Shell, AWindowThatNeverHadTheFocusStaysActive) {
  PDCreateMainWindow();
  ASSERT_TRUE(OsWindowExists());
  // Opened behind another window, or on a display without a window manager.
  PDMainWindowProc(Event(OS_EVENT_ACTIVATION, false));
  EXPECT_EQ(PDState().active, 1);
  PDMainWindowProc(Event(OS_EVENT_ACTIVATION, true));
  PDMainWindowProc(Event(OS_EVENT_ACTIVATION, false));
  EXPECT_EQ(PDState().active, 0);
  OsWindowClose();
}

// The capture does not wait for the last button: letting go of the left one ends it while
// mouse_right is still 1.
TEST_F(MainWindow, ReleasingOneButtonReleasesTheCapture) {
  PDMainWindowProc(Event(OS_EVENT_MOUSE_DOWN, false, OS_MOUSE_LEFT));
  PDMainWindowProc(Event(OS_EVENT_MOUSE_DOWN, false, OS_MOUSE_RIGHT));
  EXPECT_EQ(PDState().mouse_captured, 1);
  PDMainWindowProc(Event(OS_EVENT_MOUSE_UP, false, OS_MOUSE_LEFT));
  EXPECT_EQ(PDState().mouse_left, 0);
  EXPECT_EQ(PDState().mouse_right, 1);
  EXPECT_EQ(PDState().mouse_captured, 0);
  PDMainWindowProc(Event(OS_EVENT_MOUSE_UP, false, OS_MOUSE_RIGHT));
  EXPECT_EQ(PDState().mouse_right, 0);
}

TEST_F(MainWindow, PumpWaitsWhileInactiveUntilActivated) {
  PDMainWindowProc(Event(OS_EVENT_MOVE_OR_SIZE, true));
  ASSERT_EQ(PDState().active, 0);
  // The activation must be in the queue, since the pump keeps waiting while inactive. The mouse
  // events before and after it show that the pump handles what surrounds the activation too: the
  // button ends up released and nothing is left to poll.
  OsEventPush(Event(OS_EVENT_MOUSE_DOWN, false, OS_MOUSE_LEFT));
  OsEventPush(Event(OS_EVENT_ACTIVATION, true));
  OsEventPush(Event(OS_EVENT_MOUSE_UP, false, OS_MOUSE_LEFT));
  EXPECT_EQ(PDPumpMessages(), 0);  // returns once active and the queue is empty
  EXPECT_EQ(PDState().active, 1);
  EXPECT_EQ(PDState().mouse_left, 0);
  OsEvent left;
  EXPECT_FALSE(OsEventPoll(&left));
}

// The death tests start each child afresh, so the shell's state is its initial one.
class ShellDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ShellDeathTest, FatalErrorShowsItsTextAndExitsWith15) {
  // Two line ends are expected: the one in the message itself and one added after it.
  EXPECT_EXIT(PDFatalError("Can't find the Roadmangler CD\n"), testing::ExitedWithCode(15),
              "Roadmangler Fatal Error: Can't find the Roadmangler CD\n\n");
}

TEST_F(ShellDeathTest, NonFatalErrorsGoToTheLogWhenItIsOpen) {
  // NonFatalError returns, so the child has to call exit itself. The first run has no log open and
  // must write nothing; the second sets the variable and opens the diagnostics first, and the same
  // error then appears on stderr.
  auto report = [] {
    SetNonFatalErrorReport(PDNonFatalError);
    NonFatalError(kFatal_cant_open, "X.TXT");
    exit(0);
  };
  EXPECT_EXIT(report(), testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(
      {
        setenv("ROADMANGLER_LOG", "1", 1);
        OpenDiagnostics();
        report();
      },
      testing::ExitedWithCode(0), "^\\*\\*\\* ERROR\\.\\.\\.\nCan't open 'X.TXT'\n$");
}

TEST_F(ShellDeathTest, ANormalShutdownExitsWith0) {
  EXPECT_EXIT(
      {
        PDCreateMainWindow();
        PDShutdownSystem();
      },
      testing::ExitedWithCode(0), "");
}

// The variable makes the shutdown itself raise a fatal error. Although PDFatalError is the
// display, the code is 8 and not its usual 15, and stderr stays empty.
TEST_F(ShellDeathTest, AFatalErrorDuringShutdownExitsWith8WithoutABox) {
  EXPECT_EXIT(
      {
        SetFatalErrorDisplay(PDFatalError);
        setenv("ROADMANGLER_TEST_FATAL", "shutdown", 1);
        PDShutdownSystem();
      },
      testing::ExitedWithCode(8), "^$");
}

// A quit request while the program already ends (a second close, or TERM
// sent twice) is dropped: the program ends with the code its end gives.
TEST_F(ShellDeathTest, AQuitRequestFoundByTheShutdownKeepsItsExitCode) {
  // The queued quit must not replace the code already decided: 15 stays 15 after a fatal error,
  // and a normal shutdown stays 0.
  EXPECT_EXIT(
      {
        OsEventPush(OsEvent{OS_EVENT_QUIT, false, false, 0});
        PDFatalError("first");
      },
      testing::ExitedWithCode(15), "");
  EXPECT_EXIT(
      {
        PDCreateMainWindow();
        OsEventPush(OsEvent{OS_EVENT_QUIT, false, false, 0});
        PDShutdownSystem();
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ShellDeathTest, ClosingTheWindowShutsDown) {
  EXPECT_EXIT(
      {
        PDCreateMainWindow();
        PDMainWindowProc(OsEvent{OS_EVENT_CLOSE, false, false, 0});
      },
      testing::ExitedWithCode(0), "");
}

// Its line on stderr is how the tests tell that the game's own quit ran, since a direct shutdown
// also exits with 0.
[[noreturn]] void QuitGameStandIn() {
  fprintf(stderr, "game quits\n");
  PDShutdownSystem();
}

// Stands in for the game under PDMain. Exit code 3 means the arguments were not the single name
// "Roadmangler", which PDMain passes in place of its own "roadmangler2". Code 4 means the pump
// returned although a quit was queued. Both differ from the expected 0, so a failure shows which
// step went wrong.
void RunGameThatPumpsAQuit(int argc, char** argv) {
  if (argc != 1 || std::string(argv[0]) != "Roadmangler") exit(3);
  PDCreateMainWindow();
  if (getenv("INACTIVE")) PDMainWindowProc(OsEvent{OS_EVENT_MOVE_OR_SIZE, false, true, 0});
  OsEventPush(OsEvent{OS_EVENT_QUIT, false, false, 0});
  PDPumpMessages();
  exit(4);
}

TEST_F(ShellDeathTest, AQuitRequestWhileActiveAsksTheGameToQuit) {
  static const tPD_game_entry game{RunGameThatPumpsAQuit, QuitGameStandIn};
  char name[] = "roadmangler2";
  char* argv[] = {name, nullptr};
  EXPECT_EXIT(PDMain(1, argv, &game), testing::ExitedWithCode(0), "game quits");
}

// The game's quit pumps messages while it shows its closing pictures; a
// second quit request found there neither runs the quit again nor fails.
[[noreturn]] void QuitGameThatPumpsAnotherQuit() {
  static int quits = 0;
  // Has to come before the pump below: it marks the quit as under way, so that the second request
  // is dropped.
  PDNoteQuitting();
  fprintf(stderr, "game quits %d\n", ++quits);
  // Pushes only on the first run, so if the quit were run again it would print "game quits 2" and
  // end instead of repeating. The pattern in the test, anchored at its end, would reject that
  // extra line.
  if (quits == 1) OsEventPush(OsEvent{OS_EVENT_QUIT, false, false, 0});
  PDPumpMessages();
  PDShutdownSystem();
}

TEST_F(ShellDeathTest, ASecondQuitRequestWhileTheGameQuitsChangesNothing) {
  static const tPD_game_entry game{RunGameThatPumpsAQuit, QuitGameThatPumpsAnotherQuit};
  char name[] = "roadmangler2";
  char* argv[] = {name, nullptr};
  EXPECT_EXIT(PDMain(1, argv, &game), testing::ExitedWithCode(0), "game quits 1\n$");
}

// The variable is set inside the child's statement, so the other tests keep an active window. The
// empty stderr shows that the game's quit was passed over.
TEST_F(ShellDeathTest, AQuitRequestWhileInactiveShutsDownDirectly) {
  static const tPD_game_entry game{RunGameThatPumpsAQuit, QuitGameStandIn};
  char name[] = "roadmangler2";
  char* argv[] = {name, nullptr};
  EXPECT_EXIT(
      {
        setenv("INACTIVE", "1", 1);
        PDMain(1, argv, &game);
      },
      testing::ExitedWithCode(0), "^$");
}

// Below 2200000 bytes the size is what remains after 1048576, but at least 65536: 1500000 gives
// 451424, and 1049576 would leave 1000 and so gives 65536. From 2200000 on it stays at 2200000, so
// it jumps there from 1151423.
TEST(ActionReplayBuffer, IsSizedFromAvailableMemory) {
  struct Case {
    uint64_t available;
    uint32_t size;
  } cases[] = {
      {1500000, 451424},  {1048576 + 1000, 65536}, {1999999, 951423}, {2199999, 1151423},
      {2200000, 2200000}, {1ull << 40, 2200000},   {0, 2200000},  // 0: unknown

  };
  for (const Case& c : cases) EXPECT_EQ(ActionReplayBufferSize(c.available), c.size) << c.available;
}

TEST(ActionReplayBuffer, IsAllocatedOnce) {
  void* first = nullptr;
  uint32_t size = 0;
  PDGetActionReplayBuffer(&first, &size);
  ASSERT_NE(first, nullptr);
  EXPECT_GE(size, 65536u);
  void* again = nullptr;
  // The size pointer may be null when only the buffer is wanted.
  PDGetActionReplayBuffer(&again, nullptr);
  EXPECT_EQ(again, first);
}

// A name needs a dot with at most three characters after it, so "noext" and "long.jpeg" are passed
// over while "trail." counts. The order ignores case, and the paths keep the folder name as the
// caller spelled it, "reg" and not "REG".
TEST(ForEveryFile, VisitsNamesWithShortExtensionsInOrder) {
  TempDir tmp;
  for (const char* name : {"b.dat", "A.TXT", "noext", "long.jpeg", "C.X", "trail."})
    tmp.Write(std::string("REG/") + name, "");
  std::vector<std::string> seen;
  EXPECT_EQ(
      PDForEveryFile(
          "reg", [](const char* path, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(path); },
          &seen),
      1);
  EXPECT_EQ(seen, (std::vector<std::string>{"reg\\A.TXT", "reg\\b.dat", "reg\\C.X", "reg\\trail."}));
  EXPECT_EQ(PDForEveryFile(
                "missing", [](const char*, void*) {}, nullptr),
            0);
}

// Unlike the plain walk this one has no rule about extensions: "a" and "deep.textfile" are both
// visited. A missing folder gives 0 here too.
TEST(ForEveryFile, RecursingVisitsEveryFileBelowTheFolder) {
  TempDir tmp;
  for (const char* name : {"b.dat", "a", "SUB/deep.textfile", "SUB/INNER/x"}) tmp.Write(std::string("REG/") + name, "");
  std::vector<std::string> seen;
  EXPECT_EQ(
      PDForEveryFileRecurse(
          "reg", [](const char* path, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(path); },
          &seen),
      1);
  EXPECT_EQ(seen, (std::vector<std::string>{"reg\\a", "reg\\b.dat", "reg\\SUB\\deep.textfile", "reg\\SUB\\INNER\\x"}));
  EXPECT_EQ(PDForEveryFileRecurse(
                "missing", [](const char*, void*) {}, nullptr),
            0);
}

TEST(ApplicationPath, IsTheWorkingDirectoryAndASeparator) {
  TempDir tmp;
  char path[1024];
  ASSERT_TRUE(PDGetApplicationPath(path, sizeof path));
  EXPECT_EQ(std::string(path), tmp.path() + "\\");
  // A buffer too small for the path makes the call fail.
  char tiny[4];
  EXPECT_FALSE(PDGetApplicationPath(tiny, sizeof tiny));
}

}  // namespace
