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

extern float gCamera_angle;
extern float gCamera_angle_2;
extern float gCamera_yon;
extern float gCamera_hither;
extern int gDim_amount;
extern int gStarting_rank;
extern int gGame_start_values[3];  // copied into the game state at game start
extern float gDamage_time_factor[3];
extern float gDamage_credit_factor[3];
extern int gWasted_time_award[3];
extern int gWasted_credits[3];
extern int gCheckpoint_credits[3];
extern int gJump_start_penalty[3];
extern int gTime_bonus_credits[3];
extern int gStunt_credits[3];
extern char gPlayer_car_file_names[2][kCar_name_entry_size];
extern float gOpponent_strength_factor;
extern int gOpponent_repair_min;  // minutes
extern int gOpponent_repair_max;
extern int gUpgrade_start_levels[3][kGame_type_group];  // by category: 0 armour, 1 power, 2 offence
extern int gUpgrade_buy_levels[3][kGame_type_group];
extern int gUpgrade_cap_levels[3][kGame_type_group];
extern int gUpgrade_cost[kGame_type_group];
extern int gUpgrade_trade_in[kGame_type_group];
extern int gPowerup_credits_a[kGame_type_group];
extern int gPowerup_credits_b[kGame_type_group];
extern float gArmour_factors[kFactor_table_size];
extern float gPower_factors[kFactor_table_size];
extern float gOffence_factors[kFactor_table_size];
extern int gNet_powerup_index;
extern int gStarting_credits[3];
extern int gNet_starting_credits[5];
extern float gRepair_cost[kGame_type_group];
extern float gRecovery_cost[kGame_type_group];
extern float gCar_hit_factor_a[kGame_type_group];
extern float gCar_hit_factor_b[kGame_type_group];
extern int gNet_target_values[kNet_game_types];
extern int gPed_time_values[2];  // ms, for the pedestrian settings
extern int gRace_list_value;
extern int gRace_opponents[7];
extern float gDefault_gravity;
extern float gScreen_times[2];  // seconds, kept for the front end
extern int gRecovery_time_by_difficulty[3];
extern int gRecovery_time_by_game_type[kNet_game_types];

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
