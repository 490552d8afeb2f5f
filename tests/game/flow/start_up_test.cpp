// Application start-up and exit: the order of start-up's steps, a partial
// installation without its CD, the order of quitting, the closing pictures
// under a key, and the fonts a race's shutdown disposes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_scene.h"
#include "game/drawing/palettes.h"
#include "game/flow/game.h"
#include "game/records/net_mode.h"
#include "os/os.h"
#include "services/game_clock.h"
#include "services/key_state.h"
#include "support/fake_input.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"
#include "tests/game/flow/step_log.h"

namespace {

TEST(StartUpDeathTest, AnEngineThatDoesNotBeginIsFatal) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        QvFullBegin();  // so that start-up's own begin is refused
        InitialiseApplication(0, nullptr);
      },
      testing::ExitedWithCode(15), "Zandrix error detected:\nFailure: Unable to begin the engine \\(error 4103\\)");
}

// Each pair: the first step runs before the second.
struct tOrder {
  const char* before;
  const char* after;
};

class StartUpOrderTest : public testing::TestWithParam<tOrder> {};

TEST_P(StartUpOrderTest, StepsRunInTheirOrder) {
  RecordingSteps recording;
  InitialiseApplication(0, nullptr);
  const int before = StepLog::At(GetParam().before), after = StepLog::At(GetParam().after);
  ASSERT_GE(before, 0) << GetParam().before;
  ASSERT_GE(after, 0) << GetParam().after;
  EXPECT_LT(before, after);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, StartUpOrderTest,
    testing::Values(tOrder{"PDCreateMainWindow", "PDQueryAlternativeMode"},
                    // The sound and the rest read the mode the query keeps.
                    tOrder{"PDQueryAlternativeMode", "SetUpGameSound"}, tOrder{"LoadGeneralParameters", "LoadOptions"},
                    tOrder{"LoadOptions", "LoadKeyMap"}, tOrder{"LoadKeyMap", "PDSelectGraphicsSpec"},
                    tOrder{"SetDefaultPlayerNames", "LoadOptions"}, tOrder{"CreateGeneralStorage", "LoadRegistries"},
                    // The shakes' picture loads through the file hooks.
                    tOrder{"InstallFilesystemHooks", "InitScreenShakes"},
                    // The default track material takes its colour from the render palette.
                    tOrder{"LoadRegistries", "CreateDefaultTrackMaterial"},
                    tOrder{"FinishLoadingGeneral", "ReadPedSettings"},
                    // The default smash level's sounds load into the track's storage.
                    tOrder{"CreateTrackStorage", "FinishLoadingGeneral"}));

// A partial installation whose CD path is missing: the window opens for the
// message and nothing else runs.
TEST(StartUpDeathTest, APartialInstallationWithoutItsCdStopsAfterTheWindow) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir tmp;
  tmp.Write("DATA/PATHS.TXT", "NOCD\r\nx\r\nPartial\r\n");
  static constexpr tFlow_runner kPrinter = {
      [](const char* name, tFlow_step) { fprintf(stderr, "step %s\n", name); },
      [](const char* name, tFlow_step_with, int) { fprintf(stderr, "step %s\n", name); },
  };
  const auto one_step_then_the_text = [](const std::string& err) {
    size_t steps = 0;
    for (size_t at = err.find("step "); at != std::string::npos; at = err.find("step ", at + 1)) ++steps;
    return steps == 1 && err.find("step PDCreateMainWindow\n") != std::string::npos &&
           err.find("Can't find the Roadmangler CD") != std::string::npos;
  };
  EXPECT_EXIT(
      {
        if (chdir(tmp.path().c_str()) != 0) exit(1);
        SetFlowRunner(&kPrinter);
        RunGame(0, nullptr);
      },
      testing::ExitedWithCode(15), testing::Truly(one_step_then_the_text));
}

class QuitGameTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = {gEngine_begun, gHybrid_begun, gOptions_loaded};
    saved_initialised_ = gApplication_initialised;
    gApplication_initialised = 1;
    setenv("ROADMANGLER_NO_WAITS", "1", 1);
  }
  void TearDown() override {
    unsetenv("ROADMANGLER_NO_WAITS");
    std::tie(gEngine_begun, gHybrid_begun, gOptions_loaded) = saved_;
    gApplication_initialised = saved_initialised_;
  }
  std::tuple<int, int, int> saved_;
  int saved_initialised_ = 0;
};

TEST_F(QuitGameTest, OptionsAreSavedBeforeTheNetworkAndTheEngineEnd) {
  RecordingSteps recording;
  gEngine_begun = gHybrid_begun = gOptions_loaded = 1;
  QuitGameSteps();
  const int save = StepLog::At("SaveOptions"), net = StepLog::At("NetShutdown"), end = StepLog::At("QvFullEnd");
  ASSERT_GE(save, 0);
  EXPECT_LT(save, net);
  EXPECT_LT(net, end);
  EXPECT_LT(StepLog::At("ShowPicture 5"), save) << "the closing pictures come first";
  EXPECT_LT(StepLog::At("FreeCurrentTrack"), end) << "the race is freed while the engine runs";
}

// The others hear at once that a quitting player left: after the 21 s of
// pictures they would have dropped it as silent.
TEST_F(QuitGameTest, ANetworkGameIsLeftBeforeTheClosingPictures) {
  RecordingSteps recording;
  gEngine_begun = 1;
  gHybrid_begun = gOptions_loaded = 0;
  const eNet_mode mode = gNet_mode;
  gNet_mode = eNet_mode_client;
  QuitGameSteps();
  gNet_mode = mode;
  const int leave = StepLog::At("NetLeaveGame");
  ASSERT_GE(leave, 0);
  EXPECT_LT(leave, StepLog::At("ShowPicture 0"));
}

TEST_F(QuitGameTest, NothingOfTheEngineEndsWhenItNeverBegan) {
  RecordingSteps recording;
  gEngine_begun = gHybrid_begun = gOptions_loaded = 0;
  QuitGameSteps();
  for (const char* step : {"SaveOptions", "QvZbsEnd", "QvFullEnd", "ClearScreens", "ShowPicture 0"})
    EXPECT_EQ(StepLog::At(step), -1) << step;
  EXPECT_GE(StepLog::At("NetShutdown"), 0);
}

// The closing pictures under a fake clock, with a key held for a moment
// during the first: it ends the first picture only.
struct ClosingPictures {
  static inline uint32_t key_from = 0, key_to = 0;
  static inline std::vector<std::pair<int, uint32_t>> shown;  // picture, time

  static void ReadKeyboard(tKey_slots slots, int stamp) {
    const bool down = gFake_now >= key_from && gFake_now < key_to;
    slots[kKey_a] = down ? stamp : 0;
  }
  static constexpr tInput_devices kDevices = {ReadKeyboard, nullptr, nullptr, nullptr, nullptr};
  static constexpr tFlow_runner kRunner = {
      [](const char*, tFlow_step) {},
      [](const char*, tFlow_step_with, int picture) { shown.emplace_back(picture, gFake_now); },
  };
};

TEST(ClosingPicturesTest, AKeyEndsOnlyThePictureItIsPressedDuring) {
  gFake_now = 100000;
  gFake_step = 20;
  const OsClockFn previous_clock = OsClockSet(FakeClock);
  const tFlow_runner* previous_runner = SetFlowRunner(&ClosingPictures::kRunner);
  const int saved[] = {gEngine_begun, gHybrid_begun, gOptions_loaded};
  gEngine_begun = 1;  // the runner only notes the engine's steps
  gHybrid_begun = gOptions_loaded = 0;
  ResetKeyState();
  SetInputDevices(&ClosingPictures::kDevices);
  ClosingPictures::shown.clear();
  ClosingPictures::key_from = gFake_now + 1000;
  ClosingPictures::key_to = gFake_now + 1700;  // still held when the second picture comes

  QuitGameSteps();

  SetInputDevices(nullptr);
  ResetKeyState();
  SetFlowRunner(previous_runner);
  OsClockSet(previous_clock);
  gEngine_begun = saved[0], gHybrid_begun = saved[1], gOptions_loaded = saved[2];

  const auto& shown = ClosingPictures::shown;
  ASSERT_EQ(shown.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(shown[static_cast<size_t>(i)].first, i);
  const uint32_t first = shown[1].second - shown[0].second;
  EXPECT_GE(first, 1000u);
  EXPECT_LT(first, 1200u) << "the key ends the first picture at once";
  for (size_t i = 2; i < shown.size(); ++i) EXPECT_GE(shown[i].second - shown[i - 1].second, 3000u) << i;
}

// After a race, which ends faded down, the closing pictures bring the
// palette up again, or the player would see them black.
class ClosingPicturesAfterARace : public GameDataTest {};

TEST_F(ClosingPicturesAfterARace, ComeWithThePaletteUp) {
  qv_pixelmap* palette = QvPixelmapAllocate(QV_PMT_RGBX_888, 1, 256, nullptr, 0);
  ASSERT_NE(palette, nullptr);
  for (int i = 0; i < 256; ++i) QvPixelmapPixelSet(palette, 0, i, 0x010101u * static_cast<uint32_t>(i));
  SetPalette(palette);
  gFake_now = 100000;
  gFake_step = 20;
  const OsClockFn previous_clock = OsClockSet(FakeClock);
  static constexpr tFlow_runner kShowing = {
      [](const char*, tFlow_step) {},
      [](const char*, tFlow_step_with step, int picture) { step(picture); },
  };
  const tFlow_runner* previous_runner = SetFlowRunner(&kShowing);
  gEngine_begun = 1;
  gHybrid_begun = gOptions_loaded = 0;
  FadePaletteDown();
  ASSERT_EQ(IsPaletteFadedDown(), 1);

  QuitGameSteps();
  const int faded = IsPaletteFadedDown();

  SetFlowRunner(previous_runner);
  OsClockSet(previous_clock);
  gEngine_begun = 0;
  ResetPalettes();
  QvPixelmapFree(palette);
  EXPECT_EQ(faded, 0);
}

TEST(ShutdownGameTest, RaceFontsAreDisposedInTheirOrder) {
  RecordingSteps recording;
  ShutdownGame();
  std::vector<std::string> fonts;
  for (const std::string& step : StepLog::steps)
    if (step.starts_with("DisposeFont")) fonts.push_back(step);
  // Without FLIC translations slots 1 and 2 go first.
  EXPECT_THAT(fonts, testing::ElementsAre("DisposeFont 1", "DisposeFont 2", "DisposeFont 6", "DisposeFont 7",
                                          "DisposeFont 8", "DisposeFont 3", "DisposeFont 4", "DisposeFont 5"));
}

TEST(ShutdownGameTest, TheRaceSubsystemsAreFreedLastAndTheFaceCameraLastOfAll) {
  RecordingSteps recording;
  ShutdownGame();
  ASSERT_GE(StepLog::steps.size(), 5u);
  const std::vector<std::string> tail(StepLog::steps.end() - 5, StepLog::steps.end());
  EXPECT_THAT(tail, testing::ElementsAre("FreeShadeTableSnapshots", "StopCarSounds", "FreeRaceAI", "ReleasePeds",
                                         "FreeGurncam"));
}

}  // namespace
