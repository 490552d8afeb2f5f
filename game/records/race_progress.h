// The race's progress: countdown, laps and checkpoints, the clock and the
// race-over state. Race set-up resets it; the race loop and the race rules
// move it on; the head-up display shows it.
#pragma once

#include <cstdint>

// Why a race ended (gRace_progress.race_over_reason).
enum eRace_over_reason : int32_t {
  kRace_over_none = -1,
  kRace_over_laps_done = 0,
  kRace_over_peds_killed = 1,
  kRace_over_opponents_wasted = 2,
  kRace_over_host_ended = 3,
  kRace_over_time_up = 4,
  kRace_over_player_wasted = 5,
  kRace_over_net_won = 7,
  kRace_over_net_lost = 8,
};

struct tRace_progress {
  int32_t start_countdown = 0;        // 7 at set-up; 5 to 0 are shown
  int32_t lap = 0;                    // from 1
  int32_t checkpoint = 0;             // from 1
  int32_t clock_frozen = 0;           // a power-up stops the race clock
  int32_t time_left = 0;              // ms
  int32_t laps = 0;                   // laps of the race
  int32_t checkpoints_per_lap = 0;    // of the race
  int32_t cars_on_map = 0;            // the map shows the cars
  int32_t race_over_countdown = 0;    // ms; 0 while the race runs
  int32_t race_over_reason = -1;      // -1 none, 0..8
  uint32_t last_checkpoint_time = 0;  // game time of the last checkpoint passed or warned about
  int32_t last_wrong_checkpoint = 0;  // 0-based
  int32_t leave_race = 0;             // a network client is told to leave
};
extern tRace_progress gRace_progress;

// The head-up map's mode: 0 off, 1 the head-up map, 2 the full-screen map;
// race set-up takes the option's, the map keys change it (the opponents read
// it: they keep their physics while the full map shows them).
extern int gMap_mode;

// As the program starts (for tests).
void ResetRaceProgress();
