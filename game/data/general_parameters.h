// The general parameters: the game's tuning values from GENERAL.TXT, read in
// a fixed order without keywords, in two calls of start-up.
//
// Difficulty tables hold 3 entries (difficulty 0..2); network tables 7 (game
// type 0..6); a game-type group is a difficulty line then a network line,
// kept as 10 entries (3 by difficulty, then 7 by game type).
#pragma once

#include <cstdint>

constexpr int kGame_type_group = 10;
constexpr int kNet_game_types = 7;
constexpr int kFactor_table_size = 100;   // one entry per upgrade level 0..99
constexpr int kCar_name_entry_size = 13;  // 12 characters and the terminator

// The values of GENERAL.TXT, read once at start-up and kept for the program's
// life.
struct tGeneral_parameters {
  float camera_angle = 0;
  float camera_angle_2 = 0;
  float camera_yon = 0;
  float camera_hither = 0;
  int dim_amount = 0;
  int starting_rank = 0;
  int game_start_values[3] = {};  // copied into the game state at game start
  float damage_time_factor[3] = {};
  float damage_credit_factor[3] = {};
  int wasted_time_award[3] = {};
  int wasted_credits[3] = {};
  int checkpoint_credits[3] = {};
  int jump_start_penalty[3] = {};
  int time_bonus_credits[3] = {};
  int stunt_credits[3] = {};
  char player_car_file_names[2][kCar_name_entry_size] = {};
  float opponent_strength_factor = 1.0f;  // scales the opponents' strength; 1.0 until read
  int opponent_repair_min = 0;            // minutes
  int opponent_repair_max = 0;
  int upgrade_start_levels[3][kGame_type_group] = {};  // by category: 0 armour, 1 power, 2 offence
  int upgrade_buy_levels[3][kGame_type_group] = {};
  int upgrade_cap_levels[3][kGame_type_group] = {};
  int upgrade_cost[kGame_type_group] = {};
  int upgrade_trade_in[kGame_type_group] = {};
  int powerup_credits_a[kGame_type_group] = {};
  int powerup_credits_b[kGame_type_group] = {};
  float armour_factors[kFactor_table_size] = {};
  float power_factors[kFactor_table_size] = {};
  float offence_factors[kFactor_table_size] = {};
  int net_powerup_index = 0;
  int starting_credits[3] = {};
  int net_starting_credits[5] = {};
  float repair_cost[kGame_type_group] = {};
  float recovery_cost[kGame_type_group] = {};
  float car_hit_factor_a[kGame_type_group] = {};
  float car_hit_factor_b[kGame_type_group] = {};
  int net_target_values[kNet_game_types] = {};
  int ped_time_values[2] = {};  // ms, for the pedestrian settings
  int race_list_value = 0;
  int race_opponents[7] = {};
  float default_gravity = 0;
  float screen_times[2] = {};  // seconds, kept for the front end
  int recovery_time_by_difficulty[3] = {};
  int recovery_time_by_game_type[kNet_game_types] = {};
};
extern tGeneral_parameters gGeneral;

// Opens GENERAL.TXT in the data directory (missing: fatal error 8) and reads
// rows 1 to 88 (row 1 into gTexture_conversion_off of game/registries.h); the
// file stays open for FinishLoadingGeneral. A first camera angle that is not a
// number is fatal error 178; so are a player car file name of more than 12
// characters, an upgrade maximum (buy or cap level) above 99 and a recovery
// cost of 0 (each names the value and the file).
void LoadGeneralParameters();
// Looks the default volume's windscreen texture up among the registered
// pixelmaps, reads the wrecked-car explosion and the default smash level, and
// closes the file.
void FinishLoadingGeneral();
// Forgets the values and closes a file still open (tests).
void ResetGeneralParameters();
