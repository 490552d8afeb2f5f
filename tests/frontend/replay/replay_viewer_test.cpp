// The replay viewer's keys, buttons and speeds over a recorded race.
#include "frontend/replay/replay_viewer.h"

#include <gtest/gtest.h>

#include <array>

#include "engine/scene/qv_actor.h"
#include "frontend/replay/replay_kinds.h"
#include "game/replay/replay_recording.h"
#include "physics/zolt/zolt_types.h"
#include "replay_fixture.h"
#include "sound/n7/n7.h"
#include "support/fake_input.h"

namespace replay_test {
namespace {

constexpr uint32_t kViewer_first_frame = 5000;
constexpr uint32_t kViewer_frame_ms = 40;
constexpr int kViewer_frames = 1000;

class ReplayViewer : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    gFake_input = FakeInput{};
    gFake_now = 100000;
    gFake_step = 1;  // every reading moves the clock on: waits end
    old_clock_ = OsClockSet(FakeClock);
    SetInputDevices(&kFake_input_devices);
    ResetReplayViewer();
    Memory().assign(1 << 18, 0xEE);
    InitReplayRecording(PipeChunkTypes());
    tCar_spec& car = gProgram_state.player_car;
    car.car_master_actor = &actor_;
    car.collision_object = &body_;
    for (int f = 0; f < kViewer_frames; ++f) {
      SetGameTime(kViewer_first_frame + kViewer_frame_ms * f);
      actor_.t.t.mat.m[3][0] = static_cast<float>(f);
      RecordAllCars();
      PipeFrameTime();
    }
    SwitchActionReplay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    gGame_clock.frame_period = kViewer_frame_ms;
  }
  void TearDown() override {
    RemoveReverseSampleHook();
    ResetReplayViewer();
    DisposeReplayRecording();
    SetInputDevices(nullptr);
    OsClockSet(old_clock_);
    ReplayTest::TearDown();
  }
  // One replay frame with exactly these slots held: the keys, the step, the
  // pacing; the clock moves on by ms.
  void Frame(std::initializer_list<int> slots, uint32_t ms = kViewer_frame_ms) {
    Keys(slots);
    AdvanceActionReplay(kViewer_frame_ms);
    gFake_now += ms;
    PaceReplayPlayback();
  }
  // The frame's keys alone (the race loop's step comes before them).
  void Keys(std::initializer_list<int> slots) {
    gFake_input.held = {};
    for (int s : slots) gFake_input.held[s] = true;
    ResetPollCounter();
    PollInputDevices();
    HandleReplayKeys(&gGame_clock.frame_period, &average_);
  }
  static float CarX() { return gProgram_state.player_car.pos.v[0]; }

  OsClockFn old_clock_ = nullptr;
  uint32_t average_ = kViewer_frame_ms * 10;
  qv_actor actor_{};
  tCollision_object body_{};
};

TEST_F(ReplayViewer, ACommaStopsForAFrameThenPlaysBackwardsReversingTheSounds) {
  SetReplayHalted(0);
  SetReplaySpeed(1);
  JumpReplayToOldest();
  for (int i = 0; i < 5; ++i) Frame({});
  EXPECT_EQ(CarX(), 4.0f);
  Frame({kReplay_key_comma});
  EXPECT_EQ(GetReplaySpeed(), 0.0f);
  EXPECT_EQ(CarX(), 4.0f);
  Frame({kReplay_key_comma});
  EXPECT_EQ(GetReplaySpeed(), -1.0f);
  EXPECT_EQ(CarX(), 3.0f);
  EXPECT_EQ(N7IsFiltering(), 1);
  Frame({});
  EXPECT_EQ(CarX(), 2.0f);
}

// While paused the frame's period is 0, so that what the race loop runs by
// it (the car and actor animations, the effects) stands still with the picture.
TEST_F(ReplayViewer, PausingStopsTheFramePeriodUntilPlayResumes) {
  SetReplayHalted(0);
  SetReplaySpeed(1);
  JumpReplayToOldest();
  Frame({});
  Frame({});
  EXPECT_EQ(gGame_clock.frame_period, kViewer_frame_ms);
  Frame({kKey_space});
  EXPECT_EQ(GetReplaySpeed(), 0.0f);
  EXPECT_EQ(gGame_clock.frame_period, 0u);
  const float x = CarX();
  Frame({});
  EXPECT_EQ(gGame_clock.frame_period, 0u);
  EXPECT_EQ(CarX(), x);
  Frame({kKey_space});
  EXPECT_EQ(gGame_clock.frame_period, kViewer_frame_ms);
  EXPECT_EQ(CarX(), x + 1.0f);
}

TEST_F(ReplayViewer, FastWindingGathersSpeedWhileItsKeyIsHeld) {
  SetReplayHalted(0);
  SetReplaySpeed(1);
  JumpReplayToOldest();
  Frame({kReplay_key_page_down}, 100);
  EXPECT_NEAR(GetReplaySpeed(), 1.2f, 0.02f);
  Frame({kReplay_key_page_down}, 100);
  EXPECT_NEAR(GetReplaySpeed(), 1.4f, 0.02f);
  for (int i = 0; i < 18; ++i) Frame({kReplay_key_page_down}, 100);
  EXPECT_NEAR(GetReplaySpeed(), 5.0f, 0.5f);  // 2 s held (the clock moves a little more at each reading)
  for (int i = 0; i < 20; ++i) Frame({kReplay_key_page_down}, 100);
  EXPECT_FLOAT_EQ(GetReplaySpeed(), kReplay_fastest);
  // Let go: back to normal play in the direction it had.
  JumpReplayToOldest();
  Frame({});
  EXPECT_EQ(GetReplaySpeed(), 1.0f);
}

// The frame's period scales with the speed against the speed at the frame's
// start, however long: a 1000 ms frame fast-wound from speed 1 is 1200 ms.
TEST_F(ReplayViewer, FastWindingScalesTheFramePeriodByTheSpeedsRatio) {
  SetReplayHalted(0);
  SetReplaySpeed(1);
  JumpReplayToOldest();
  gGame_clock.frame_period = 1000;
  Keys({kReplay_key_page_down});
  ASSERT_FLOAT_EQ(GetReplaySpeed(), 1.2f);
  EXPECT_EQ(gGame_clock.frame_period, 1200u);
}

TEST_F(ReplayViewer, KeypadOneWhilePausedStepsOneFrameBack) {
  SetReplayHalted(1);
  SetReplaySpeed(0);
  Frame({});
  EXPECT_EQ(GetReplaySpeed(), 0.0f);
  Frame({kReplay_key_pad_1});
  EXPECT_EQ(CarX(), kViewer_frames - 2.0f);
  EXPECT_EQ(GetReplaySpeed(), 0.0f);  // paused again after its frame
  for (int i = 0; i < 3; ++i) Frame({kReplay_key_pad_1});
  EXPECT_EQ(CarX(), kViewer_frames - 2.0f);
  Frame({});
  Frame({kReplay_key_pad_3});
  EXPECT_EQ(CarX(), kViewer_frames - 1.0f);
}

TEST_F(ReplayViewer, RewindingToTheStartLeavesItPausedAtTheOldestFrame) {
  SetReplaySpeed(1);
  Frame({kReplay_key_home});
  EXPECT_EQ(GetReplayHead(), GetPipeView().oldest);
  EXPECT_EQ(GetReplaySpeed(), 0.0f);
  EXPECT_EQ(GetReplayDirection(), 1);
  EXPECT_TRUE(IsReplayHalted());
  Frame({});
  EXPECT_EQ(GetReplayHead(), GetPipeView().oldest);
  // Playing on from there, and winding to the end.
  Frame({kReplay_key_period});
  EXPECT_EQ(CarX(), 0.0f);
  Frame({});
  EXPECT_EQ(CarX(), 1.0f);
  Frame({kReplay_key_end});
  EXPECT_EQ(GetReplayHead(), GetPipeView().newest);
  EXPECT_EQ(GetReplayDirection(), -1);
  EXPECT_EQ(CarX(), kViewer_frames - 1.0f);
}

TEST_F(ReplayViewer, ButtonsAreHitInsideTheirRectanglesOnly) {
  constexpr struct {
    int x, y, width, button;
  } kCases[] = {
      {143, 437, 640, 0},  {196, 474, 640, 0}, {197, 450, 640, -1}, {142, 450, 640, -1}, {150, 475, 640, -1},
      {150, 436, 640, -1}, {199, 437, 640, 1}, {420, 450, 640, 5},  {558, 474, 640, 7},  {559, 450, 640, -1},
      {63, 182, 320, 0},   {271, 197, 320, 7}, {272, 190, 320, -1}, {100, 198, 320, -1},
  };
  for (const auto& c : kCases) EXPECT_EQ(ReplayButtonAt(c.x, c.y, c.width), c.button) << c.x << "," << c.y;
}

TEST_F(ReplayViewer, AMouseHeldOnFastForwardWindsLikeItsKey) {
  SetReplayHalted(0);
  SetReplaySpeed(1);
  JumpReplayToOldest();
  gFake_input.x = 420;
  gFake_input.y = 450;
  gFake_input.left = 1;
  Frame({}, 100);
  EXPECT_NEAR(GetReplaySpeed(), 1.2f, 0.02f);
  Frame({}, 100);
  EXPECT_NEAR(GetReplaySpeed(), 1.4f, 0.02f);
  // A press outside the buttons does nothing.
  gFake_input.y = 300;
  JumpReplayToOldest();
  Frame({});
  EXPECT_EQ(GetReplaySpeed(), 1.0f);
}

// However the replay is left (its key, or Escape through the race loop), the
// race goes on with the frame period it had and from the game time of its
// last step, whatever the replay's speed did to the period: its next step is
// the frame after that one.
TEST_F(ReplayViewer, LeavingGivesTheRaceBackItsPeriodAndTime) {
  constexpr int kReplay_slot = 30;
  std::array<int, kKey_map_size> map;
  map.fill(kKey_unassigned);
  map[58] = kReplay_slot;
  ASSERT_TRUE(SetKeyMap(map));
  const uint32_t last_step = kViewer_first_frame + kViewer_frame_ms * (kViewer_frames - 1);
  SwitchActionReplay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);  // out of the fixture's replay
  for (const bool by_key : {true, false}) {
    SCOPED_TRACE(by_key ? "the replay key" : "Escape");
    gGame_clock.frame_time_stamp = last_step - kViewer_frame_ms;
    gGame_clock.frame_period = kViewer_frame_ms;
    gGame_clock.lost_time = 0;
    ASSERT_EQ(GetGameTime(), last_step);
    // Entered as the replay key enters it, without the viewer's screen (no
    // cursor images here).
    SwitchActionReplay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    Frame({kReplay_key_comma});
    Frame({});
    Frame({});
    Frame({kKey_space});
    ASSERT_EQ(gGame_clock.frame_period, 0u);  // paused
    if (by_key) {
      Frame({});
      Keys({kReplay_slot});
    } else {
      ToggleActionReplay();
    }
    ASSERT_EQ(ActionReplayPlaying(), 0);
    EXPECT_EQ(gGame_clock.frame_period, kViewer_frame_ms);
    EXPECT_EQ(average_, kViewer_frame_ms * 10);
    EXPECT_EQ(GetGameTime(), last_step);
  }
}

// The quit key stops a wind, but not the one that leaves the replay: held
// with the replay key, the race still goes on from its own last frame.
TEST_F(ReplayViewer, LeavingWithTheQuitKeyHeldStillWindsToTheEnd) {
  constexpr int kReplay_slot = 30;
  std::array<int, kKey_map_size> map;
  map.fill(kKey_unassigned);
  map[0] = kKey_escape;
  map[58] = kReplay_slot;
  ASSERT_TRUE(SetKeyMap(map));
  SetReplayHalted(0);
  for (int i = 0; i < 5; ++i) Frame({kReplay_key_comma});
  Frame({});
  ASSERT_LT(CarX(), kViewer_frames - 4.0f);
  Keys({kKey_escape, kReplay_slot});
  ASSERT_EQ(ActionReplayPlaying(), 0);
  EXPECT_EQ(CarX(), kViewer_frames - 1.0f);
}

}  // namespace
}  // namespace replay_test
