// The race's frame timing: the multimedia timer turned into the one frame
// period the whole simulation of a frame uses (services' gGame_clock holds it
// and the simulated clock), and the render period the camera and the view
// keys use, which differs from it only while an action replay plays.
#pragma once

#include <cstdint>

// Bounds of every frame and render period, ms.
constexpr uint32_t kMin_frame_period = 10;
constexpr uint32_t kMax_frame_period = 1000;

// The timing state beside the game clock.
struct tFrame_timing {
  uint32_t average_period_x10;  // exponential average of the raw period, ten times larger
  uint32_t last_timer;          // timer at the last live update, 0 before the first
  uint32_t last_replay_timer;   // timer at the last replay update, 0 before the first
  uint32_t fixed_period;        // not 0: every live frame takes exactly this long (exactly repeating runs)
  uint32_t render_period;       // the last render period given out
  uint32_t replay_ms;           // the simulated clock's time spent in action replays this race
  uint32_t replay_timer_ms;     // the timer's time spent in action replays this race
};
extern tFrame_timing gFrame_timing;

// Fixes the live frame period at ms (10..1000), 0 for the timer's own.
void SetFixedFramePeriod(uint32_t ms);
// The race loop's start: simulated clock and last timer value := now, frame
// period := 100, the replay's last timer value and times cleared. The
// average stays.
void StartFrameTiming();
// Sets the frame period (gGame_clock.frame_period) and *render_period for
// this frame, advancing the simulated clock by the previous frame period.
// Live: the raw period since the last call, averaged once the race is 2 s old
// (a stall over 500 ms then takes the average and restarts the simulated
// clock at now), corrected by the simulated clock's drift from the timer;
// with a fixed period the stepped clock moves on by it and it is the period.
// While a replay plays: the distance the replay clock moved. Both periods are
// held to 10..1000 ms; a period that had to be held restarts the simulated
// clock (at now live, at the game time in a replay).
void UpdateFrameTiming(uint32_t* render_period);
// Time a blocking screen took during a race frame (the quit question), left
// out of the race: the game time goes on one period from the last frame. The
// timer's frame stamp takes the time in and it is taken off as lost time (not
// in a network game, whose clock runs on). A fixed period's stamp never takes
// it in, so there is nothing to take off, and the simulated clock goes on
// unmoved too; a network game's stamp is moved on by it.
void AddBlockedTime(uint32_t ms);
// The simulated clock: the time the simulation has reached, ms, less the
// time the action replays took (replay_ms).
uint32_t GetSimulatedClock();
