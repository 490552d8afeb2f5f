// The one game-state record, grouped by lifetime: what lives for the whole
// run, what a race begins and ends, and what each frame sets. The groups are
// its bases, so every field keeps its one name (gProgram_state.track), a
// race's code can take the race's part alone, and a screen can still copy
// the whole record aside and put it back.
#pragma once

#include <cstdint>

#include "game/records/car.h"
#include "game/records/frame_values.h"
#include "game/records/race_state.h"

constexpr int kMax_owned_cars = 60;
constexpr int kPlayer_name_size = 14;  // 13 characters and the terminator
constexpr int kCar_file_name_size = 14;

// What lives from start-up to exit: money, rank, the player, the options'
// values and the top-level loop's state.
struct tRun_state {
  int32_t credits;
  int32_t rank;        // 99 lowest .. 1 highest
  int32_t difficulty;  // 0..2
  int32_t mirror_view;
  int32_t cockpit_view;
  int32_t render_window[4];  // left, top, right, bottom
  int32_t music_volume;
  int32_t effects_volume;
  int32_t sound_detail_level;  // 0..2, kept by the options file for the sound layer
  int32_t current_race;
  int32_t last_race;  // -1 none
  int32_t all_cars_owned;
  int32_t owned_car_count;
  int32_t player_car_index;
  int32_t start_race_mode;
  int32_t program_state;      // 0..6
  int32_t player_character;   // 0 or 1
  int32_t race_selection[2];  // the front end's race-selection words, kept in save games
  int32_t alternative_mode;   // alternative graphics; 0 in this system
  tCar_spec player_car;       // its upgrades carry over from race to race
  char player_names[2][kPlayer_name_size];
  char net_name[kPlayer_name_size];  // the network name (options file)
  char track_file_name[kCar_file_name_size];
  char player_car_file_name[kCar_file_name_size];
  int32_t owned_cars[kMax_owned_cars];
};

struct tProgram_state : tRun_state, tRace_state, tFrame_values {};

// The one game state, zero at start.
extern tProgram_state gProgram_state;

// Zero-fills the game state and the race information again and clears the
// network mode (for tests).
void ResetGameState();
// The end of a race: its state zero-filled, once its owners have freed what
// it pointed to.
void EndRaceState(tRace_state* race);
