// Frame timing against a clock the test moves: the settling average, stalls,
// the drift correction, the bounds and the replay form.
#include "game/records/frame_timing.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "os/os.h"
#include "services/game_clock.h"

namespace {

uint32_t gNow = 0;

class FrameTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    old_clock_ = OsClockSet([] { return gNow; });
    ResetGameClock();
    gFrame_timing = {};
    gNow = 5000;
    gGame_clock.race_start_stamp = gNow;
    StartFrameTiming();
  }
  void TearDown() override {
    OsClockSet(old_clock_);
    gFrame_timing = {};
    ResetGameClock();
  }
  // Moves the clock on by ms and updates: the frame period.
  uint32_t Frame(uint32_t ms, uint32_t* render = nullptr) {
    gNow += ms;
    uint32_t r = 0;
    UpdateFrameTiming(&r);
    if (render) *render = r;
    return gGame_clock.frame_period;
  }
  OsClockFn old_clock_ = nullptr;
};

TEST_F(FrameTiming, EarlyFramesTakeTheRawPeriodCorrectedByTheDrift) {
  // The simulated clock starts 100 ms ahead (the start period): the first
  // 40 ms of timer leave it ahead, so it restarts at now with 40.
  EXPECT_EQ(Frame(40), 40u);
  EXPECT_EQ(GetSimulatedClock(), gNow);
  // Steady frames: the raw period, the simulated clock on the timer.
  for (int i = 0; i < 5; ++i) {
    uint32_t render = 0;
    EXPECT_EQ(Frame(40, &render), 40u);
    EXPECT_EQ(render, 40u);
    EXPECT_EQ(GetSimulatedClock(), gNow);
  }
  // A late frame: 60 ms of timer and the 20 ms the simulated clock fell
  // behind, so the game time lands one raw period past the timer again.
  EXPECT_EQ(Frame(60), 80u);
  EXPECT_EQ(GetSimulatedClock() + gGame_clock.frame_period, gNow + 60);
  // An early one after steady frames: ahead by 20, 20 - 20 is not positive:
  // the clock restarts at now.
  Frame(40);
  Frame(40);
  EXPECT_EQ(Frame(20), 20u);
  EXPECT_EQ(GetSimulatedClock(), gNow);
}

TEST_F(FrameTiming, AFreezeAfterTwoSecondsGivesTheAveragePeriod) {
  for (int i = 0; i < 200; ++i) Frame(20);  // 4 s of 20 ms frames
  EXPECT_NEAR(static_cast<double>(Frame(20)), 20.0, 1.0);
  const uint32_t period = Frame(2000);
  EXPECT_GE(period, 19u);
  EXPECT_LE(period, 21u);
  EXPECT_EQ(GetSimulatedClock(), gNow);  // restarted at the stall
  EXPECT_NEAR(static_cast<double>(Frame(20)), 20.0, 1.0);
}

// A stall on a network client also drops the reset stamp of its own car's
// last applied state, so the host's next state of it is taken.
TEST_F(FrameTiming, AStallOnAClientClearsItsCarsAppliedStamp) {
  struct Case {
    eNet_mode mode;
    uint32_t gap;
    uint32_t stamp;
  };
  const std::vector<Case> cases = {
      {eNet_mode_client, 2000, 0}, {eNet_mode_client, 40, 77}, {eNet_mode_host, 2000, 77}, {eNet_mode_none, 2000, 77}};
  for (const Case& c : cases) {
    for (int i = 0; i < 120; ++i) Frame(20);
    gNet_mode = c.mode;
    gProgram_state.player_car.net_applied_stamp = 77;
    Frame(c.gap);
    EXPECT_EQ(gProgram_state.player_car.net_applied_stamp, c.stamp) << "mode " << c.mode << " gap " << c.gap;
  }
  gNet_mode = eNet_mode_none;
  gProgram_state.player_car.net_applied_stamp = 0;
}

TEST_F(FrameTiming, PeriodsAreHeldToTenAndAThousand) {
  struct Case {
    uint32_t gap;
    uint32_t period;
  };
  // Before the race is 2 s old nothing is a stall: a long gap is cut to 1000.
  const std::vector<Case> cases = {{40, 40}, {3, 10}, {1500, 1000}, {1, 10}};
  for (const Case& c : cases) {
    EXPECT_EQ(Frame(c.gap), c.period) << "gap " << c.gap;
    if (c.period != c.gap) {
      EXPECT_EQ(GetSimulatedClock(), gNow) << "gap " << c.gap;
    }
  }
}

TEST_F(FrameTiming, TheReplayFormFollowsTheReplayClock) {
  gGame_clock.replay_playing = 1;
  gGame_clock.replay_clock = gGame_clock.frame_time_stamp;
  struct Case {
    int32_t replay_step;  // how far the replay clock moves
    uint32_t timer_step;
    uint32_t period, render;
  };
  const std::vector<Case> cases = {
      {0, 25, 10, 10},    // first call: no render period yet, both held at 10
      {40, 25, 40, 40},   // playing: the replay's step is both periods
      {-60, 25, 60, 60},  // backwards: its size
      {0, 30, 10, 30},    // paused: the render period is the timer's
      {5000, 16, 1000, 1000},
  };
  for (const Case& c : cases) {
    gGame_clock.replay_clock += static_cast<uint32_t>(c.replay_step);
    uint32_t render = 0;
    EXPECT_EQ(Frame(c.timer_step, &render), c.period) << "step " << c.replay_step;
    EXPECT_EQ(render, c.render) << "step " << c.replay_step;
    EXPECT_EQ(GetSimulatedClock(), gGame_clock.replay_clock);
  }
}

TEST_F(FrameTiming, AFixedPeriodMovesTheSteppedClockByItEachFrame) {
  OsClockSet(nullptr);
  OsClockUseStepped(true);
  gGame_clock.race_start_stamp = OsClockMs();
  StartFrameTiming();
  SetFixedFramePeriod(40);
  for (int i = 1; i <= 100; ++i) {
    const uint32_t before = OsClockMs();
    uint32_t render = 0;
    UpdateFrameTiming(&render);
    EXPECT_EQ(OsClockMs() - before, 40u);
    EXPECT_EQ(gGame_clock.frame_period, 40u);
    EXPECT_EQ(render, 40u);
  }
  EXPECT_EQ(GetSimulatedClock(), gGame_clock.race_start_stamp + 100 + 99 * 40);
  SetFixedFramePeriod(0);
  OsClockUseStepped(false);
}

// Time lost in a blocking screen comes off the game time, except in a
// network game, whose race starts with the clock told so.
TEST_F(FrameTiming, ANetworkGameKeepsItsLostTime) {
  for (const eNet_mode mode : {eNet_mode_none, eNet_mode_host, eNet_mode_client}) {
    gNet_mode = mode;
    StartFrameTiming();
    gGame_clock.lost_time = 0;
    const uint32_t before = GetGameTime();
    AddLostTime(700);
    EXPECT_EQ(GetGameTime(), mode == eNet_mode_none ? before - 700 : before) << "net mode " << mode;
  }
  gNet_mode = eNet_mode_none;
}

// A blocking screen in a race (the quit question) is left out of the race:
// the game time goes on one period from the last frame whether the frame
// stamp follows the timer or moves by a fixed period, and with a fixed period
// the simulated clock too, as if the screen had not been; a network game's
// runs on through it.
TEST_F(FrameTiming, TheRaceGoesOnOnePeriodAfterABlockingScreen) {
  constexpr uint32_t kScreen_ms = 3000;
  constexpr int32_t kAny = -1;  // the timer's stall restarts the simulated clock at now
  struct Case {
    uint32_t fixed_period;
    eNet_mode mode;
    int32_t game_step;       // of the game time over the frame after the screen
    int32_t simulated_step;  // of the simulated clock over it
  };
  const std::vector<Case> cases = {{0, eNet_mode_none, 40, kAny},
                                   {40, eNet_mode_none, 40, 40},
                                   {40, eNet_mode_host, 40 + kScreen_ms, 40 + kScreen_ms}};
  for (const Case& c : cases) {
    gNet_mode = c.mode;
    SetFixedFramePeriod(c.fixed_period);
    StartFrameTiming();
    for (int i = 0; i < 100; ++i) Frame(40);  // past the 2 s a stall needs
    const uint32_t game = GetGameTime();
    const uint32_t simulated = GetSimulatedClock();
    gNow += kScreen_ms;
    AddBlockedTime(kScreen_ms);
    Frame(40);
    EXPECT_NEAR(static_cast<int32_t>(GetGameTime() - game), c.game_step, 1)
        << "fixed period " << c.fixed_period << ", net mode " << c.mode;
    if (c.simulated_step != kAny) {
      EXPECT_EQ(static_cast<int32_t>(GetSimulatedClock() - simulated), c.simulated_step)
          << "fixed period " << c.fixed_period << ", net mode " << c.mode;
    }
  }
  gNet_mode = eNet_mode_none;
}

}  // namespace
