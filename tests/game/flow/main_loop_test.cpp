// The race loop's own figures: the start countdown, the race clock and its
// tick, the time bonus and its skip, the credit display and the results.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "frontend/replay/replay_keep.h"
#include "game/data/general_parameters.h"
#include "game/race/race_fixture.h"
#include "game/records/frame_timing.h"
#include "os/os.h"

namespace race_test {
namespace {

// Drives the race loop's update functions by setting global race state, passing in a chosen time
// or frame length, and reading back the globals and the counts of sounds played. The fixture puts
// each test in a running race at difficulty 1, and a derived fixture turns that into a race with
// its laps done and time left to convert. Time comes from arguments, the game time or a replaced
// OS clock, so results don't depend on real time.
class MainLoopFigures : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    gRace_progress.race_over_reason = kRace_over_none;
    gProgram_state.program_state = kProgram_racing;
    gProgram_state.difficulty = 1;
  }
};

TEST_F(MainLoopFigures, TheCountdownShowsFiveToGoOneSecondApart) {
  gGame_clock.race_start_stamp = 50000;
  gRace_progress.start_countdown = 7;
  // v = trunc(7.5 - seconds since the start), shown from 5 down.
  struct Case {
    uint32_t ms;
    int countdown;
  };
  // At 1500 ms v is exactly 6, which is not shown, so 7 stands; at 1501 ms 5.999 truncates to 5.
  // At 9000 ms v is -1 and the countdown stays at 0.
  const std::vector<Case> cases = {{0, 7},    {1500, 7}, {1501, 5}, {2500, 5}, {2501, 4}, {3501, 3},
                                   {4501, 2}, {5501, 1}, {6400, 1}, {6501, 0}, {9000, 0}};
  for (const Case& c : cases) {
    UpdateStartCountdown(50000 + c.ms);
    EXPECT_EQ(gRace_progress.start_countdown, c.countdown) << c.ms << " ms";
  }
  // Each value once, with its sound.
  for (int v = 0; v <= 5; ++v) EXPECT_EQ(Played(8000 + v), 1) << v;
}

TEST_F(MainLoopFigures, AReplayWatchedDuringTheCountdownLeavesItAsItWas) {
  // Static, so that the lambda below can read it without a capture and still convert to a plain
  // function pointer.
  static uint32_t now = 50000;
  const OsClockFn real = OsClockSet([] { return now; });
  gFrame_timing = {};
  gGame_clock.race_start_stamp = now;
  gRace_progress.start_countdown = 7;
  now += 2600;
  UpdateStartCountdown(OsClockMs());
  // 7.5 - 2.6 = 4.9, shown as 4.
  EXPECT_EQ(gRace_progress.start_countdown, 4);
  // Three seconds of replay, then 0.1 s and 1.0 s more of the race.
  KeepRaceAside();
  now += 3000;
  BringRaceBack();
  now += 100;
  UpdateStartCountdown(OsClockMs());
  // Only 2.7 s count, giving 4.8. Had the replay's 3 s counted too, 5.7 s would give 1.8 and show
  // 1.
  EXPECT_EQ(gRace_progress.start_countdown, 4);
  now += 900;
  UpdateStartCountdown(OsClockMs());
  EXPECT_EQ(gRace_progress.start_countdown, 3);
  gFrame_timing = {};
  OsClockSet(real);
}

TEST_F(MainLoopFigures, TheClockTicksOnceASecondFromTenAndNotWhileFrozen) {
  gRace_progress.time_left = 12000;
  gRace_progress.clock_frozen = 1;
  // Unfrozen, these 5 s would bring the clock down to 7000 ms, well inside the ticking range, so
  // the silence below comes from the freeze.
  for (int i = 0; i < 50; ++i) TickRaceClock(100);
  EXPECT_EQ(gRace_progress.time_left, 12000);
  EXPECT_EQ(Played(1001), 0);
  gRace_progress.clock_frozen = 0;
  while (!gRace_progress.race_over_countdown) TickRaceClock(100);
  // 10, 9, ... 1 and 0: eleven seconds shown.
  EXPECT_EQ(Played(1001), 11);
  EXPECT_EQ(gRace_progress.time_left, 0);
  EXPECT_EQ(gRace_progress.race_over_reason, kRace_over_time_up);
  EXPECT_EQ(Played(8010), 1);
  // Over: the clock stands.
  TickRaceClock(100);
  EXPECT_EQ(Played(1001), 11);
}

TEST_F(MainLoopFigures, TheClockWaitsForTheStart) {
  gRace_progress.time_left = 5000;
  // A countdown that has not reached 0 holds the clock; otherwise the tick would leave 4900.
  gRace_progress.start_countdown = 3;
  TickRaceClock(100);
  EXPECT_EQ(gRace_progress.time_left, 5000);
}

class TimeBonus : public MainLoopFigures {
 protected:
  void SetUp() override {
    // Must come first: it clears the race-over reason that is set to laps done below.
    MainLoopFigures::SetUp();
    // Index 1 here and in the next line matches the difficulty set by the base fixture.
    gGeneral.time_bonus_credits[1] = 10;
    gRace_info.completion_bonus[0][1] = 100;
    gRace_progress.race_over_reason = kRace_over_laps_done;
    gRace_progress.race_over_countdown = 1;
    gRace_progress.time_left = 5000;
    gProgram_state.credits = 0;
    StartTimeBonus();
  }
  // Runs frames of ms until the bonus reaches stage, at most max_frames.
  void RunUntil(int stage, uint32_t ms = 40, int max_frames = 1000) {
    // Returns at once if the stage is already reached. The frame limit keeps a stuck bonus from
    // hanging the test; the expectations after it fail instead.
    for (int i = 0; i < max_frames && gRace_loop.bonus.stage < stage; ++i) {
      SetGameTime(GetGameTime() + ms);
      UpdateTimeBonus();
    }
  }
};

TEST_F(TimeBonus, TimeLeftBecomesCreditsAndEndsTheRace) {
  RunUntil(2);
  EXPECT_EQ(gProgram_state.credits, 100);  // the completion bonus
  EXPECT_EQ(Played(8015), 1);
  RunUntil(4);
  // 1000 ms of time every 15 ms, at 10 credits a second.
  EXPECT_EQ(gRace_progress.time_left, 0);
  // 5 s at 10 credits each, still apart from the credits, which receive them by stage 6.
  EXPECT_EQ(gRace_loop.bonus.accumulator, 50);
  EXPECT_EQ(gRace_progress.race_over_countdown, kRace_over_countdown);  // held while it runs
  RunUntil(6);
  EXPECT_EQ(gProgram_state.credits, 150);
  EXPECT_EQ(gRace_loop.bonus.accumulator, 0);
  RunUntil(7);
  EXPECT_EQ(gRace_progress.race_over_countdown, 1);  // the loop ends next frame
}

TEST_F(TimeBonus, TheSkipKeyPaysTheRestAtOnce) {
  RunUntil(3);
  // Two 15 ms steps fit in 31 ms, so 2000 ms of the 5000 become 20 credits.
  SetGameTime(GetGameTime() + 31);  // two conversions
  UpdateTimeBonus();
  EXPECT_EQ(gRace_progress.time_left, 3000);
  EXPECT_EQ(gRace_loop.bonus.accumulator, 20);
  const int before = gProgram_state.credits;
  PayRemainingTimeBonus();
  // The 20 already accumulated, plus 3 s left at 10 credits each.
  EXPECT_EQ(gProgram_state.credits, before + 20 + 30);
}

TEST_F(TimeBonus, LargeRatesAndBonusesStopAtTheTopOfTheCredits) {
  gGeneral.time_bonus_credits[1] = 2000000000;
  gRace_info.completion_bonus[0][1] = 2000000000;
  gRace_progress.time_left = 2000000000;
  RunUntil(3);
  // The completion bonus alone still fits below INT32_MAX, 2147483647.
  EXPECT_EQ(gProgram_state.credits, 2000000000);
  SetGameTime(GetGameTime() + 31);
  UpdateTimeBonus();
  // Two conversions of 2000000000 would make 4000000000, so the sum stops at the limit instead of
  // wrapping negative.
  EXPECT_EQ(gRace_loop.bonus.accumulator, INT32_MAX);
  PayRemainingTimeBonus();
  EXPECT_EQ(gProgram_state.credits, INT32_MAX);
}

TEST_F(MainLoopFigures, CreditsCountUpOverFramesAndSmallDropsShowAtOnce) {
  gProgram_state.credits = 5000;
  UpdateDisplayedCredits(40);
  const int first = gRace_loop.displayed_credits;
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 5000);
  int frames = 1;
  // The frame limit turns a display that never arrives into a failure, not an endless loop.
  while (gRace_loop.displayed_credits != 5000 && frames < 100) {
    UpdateDisplayedCredits(40);
    ++frames;
  }
  EXPECT_EQ(gRace_loop.displayed_credits, 5000);
  EXPECT_GT(frames, 5);
  // A drop of 40 over a 40 ms frame is small: at once. One of 3000 is counted down.
  gProgram_state.credits = 4960;
  UpdateDisplayedCredits(40);
  EXPECT_EQ(gRace_loop.displayed_credits, 4960);
  gProgram_state.credits = 1960;
  UpdateDisplayedCredits(40);
  EXPECT_GT(gRace_loop.displayed_credits, 1960);
  EXPECT_LT(gRace_loop.displayed_credits, 4960);
}

TEST_F(MainLoopFigures, ResultCodes) {
  struct Case {
    const char* name;
    int reason, abandon, leave, program_state;
    int result;
  };
  // Abandoning outranks the reason the race ended: laps done gives finished on its own, but
  // abandoned when the flag is set.
  const std::vector<Case> cases = {
      {"running", kRace_over_none, 0, 0, kProgram_racing, kRace_result_left},
      {"abandoned", kRace_over_none, 1, 0, kProgram_racing, kRace_result_abandoned},
      {"abandoned after the end", kRace_over_laps_done, 1, 0, kProgram_racing, kRace_result_abandoned},
      {"left by the host", kRace_over_host_ended, 0, 1, kProgram_racing, kRace_result_left},
      {"back to the menu", kRace_over_none, 0, 0, kProgram_main_menu, kRace_result_left},
      {"out of time", kRace_over_time_up, 0, 0, kProgram_racing, kRace_result_timed_out},
      {"wasted", kRace_over_player_wasted, 0, 0, kProgram_racing, kRace_result_timed_out},
      {"laps done", kRace_over_laps_done, 0, 0, kProgram_racing, kRace_result_finished},
      {"every opponent wasted", kRace_over_opponents_wasted, 0, 0, kProgram_racing, kRace_result_finished},
  };
  // Each case writes all four inputs, so nothing carries over from the one before.
  for (const Case& c : cases) {
    gRace_progress.race_over_reason = c.reason;
    gGame_flags.abandon = c.abandon;
    gRace_progress.leave_race = c.leave;
    gProgram_state.program_state = c.program_state;
    EXPECT_EQ(RaceResult(), c.result) << c.name;
  }
}

}  // namespace
}  // namespace race_test
