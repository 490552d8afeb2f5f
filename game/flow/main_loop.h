// The race loop: one race from its first frame to its end. It keeps the game
// clock, runs every subsystem's frame work in a fixed order (or the action
// replay's step in place of the simulation), writes the head-up texts, runs
// the start countdown, the race clock, the time bonus and the race-over
// countdown, and returns how the race ended.
#pragma once

#include <cstddef>
#include <cstdint>

// MainLoop's results.
enum eRace_result : int {
  kRace_result_left = 0,       // the race was not over (left, or the program state moved on)
  kRace_result_abandoned = 1,  // the player abandoned it
  kRace_result_timed_out = 2,  // out of time, or the player's car wasted
  kRace_result_finished = 3,   // over for any other reason
};

// The time-bonus block of a race won with time left.
struct tTime_bonus {
  int32_t stage;         // 0 not started, 1..6
  uint32_t stage_start;  // game time
  uint32_t last;         // ms into the stage of the last conversion
  int32_t accumulator;   // credits
  int32_t text[2];       // head-up text slots, -1 none
};

// What the loop keeps of a race beside the race progress.
struct tRace_loop {
  int32_t displayed_credits;
  int32_t displayed_time_left;
  int32_t last_tick_seconds;  // the race clock's last whole second
  tTime_bonus bonus;
  uint32_t flasher_time;
  int32_t flasher_state;
  int32_t frame_rate_samples[30];  // frames per second x 10
  int32_t average_frame_rate;      // of the last 31 samples
  uint32_t last_sample_time;
  int32_t frame;            // frames run
  int32_t effects_in_view;  // the benchmark's load of effects (ROADMANGLER_EFFECTS_IN_VIEW)
};
extern tRace_loop gRace_loop;

// Runs the race; returns an eRace_result.
int MainLoop();
// The camera and what follows it each frame: the funk reference point, the
// camera, the camera matrices, heading and view distance kept for the frame,
// and a pedestrian rescan when the camera jumped more than 20 units.
void UpdateViewpoint(uint32_t render_period);
// Reads and writes one byte a page from 16 pages on, so each page of the
// buffer is in memory before the race.
void TouchPages(void* buffer, size_t length);
// The free blocks of the process heap touched as TouchPages does: this
// system's allocator keeps no heap of that form, so there is nothing to walk.
void TouchHeap();

// One frame of the head-up work, exposed for tests: the displayed credits
// counted towards the credits, the start countdown, the displayed time, the
// texts and the time bonus.
void UpdateDisplayedCredits(uint32_t frame_period);
void UpdateStartCountdown(uint32_t now);
void UpdateDisplayedTimeLeft(uint32_t frame_period);
void UpdateTimeBonus();
void StartTimeBonus();
// After the loop: a time bonus cut short pays what is left of it at once
// (the time still left at the bonus rate, and the sum not yet paid).
void PayRemainingTimeBonus();
// The result of the race as it stands (an eRace_result).
int RaceResult();
// The race clock of a live frame: time runs out into RaceOver 4, with a tick
// each second from 10 down.
void TickRaceClock(uint32_t frame_period);
// The loop's state before a race (for tests).
void ResetRaceLoop();
