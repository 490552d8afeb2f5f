// GENERAL.TXT: rows 1 to 88 in their fixed order, then the tail.
#include "game/data/general_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/data/data_hooks.h"
#include "game/data/registries.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"

float gCamera_angle;
float gCamera_angle_2;
float gCamera_yon;
float gCamera_hither;
int gDim_amount;
int gStarting_rank;
int gGame_start_values[3];
float gDamage_time_factor[3];
float gDamage_credit_factor[3];
int gWasted_time_award[3];
int gWasted_credits[3];
int gCheckpoint_credits[3];
int gJump_start_penalty[3];
int gTime_bonus_credits[3];
int gStunt_credits[3];
char gPlayer_car_file_names[2][kCar_name_entry_size];
float gOpponent_strength_factor;
int gOpponent_repair_min;
int gOpponent_repair_max;
int gUpgrade_start_levels[3][kGame_type_group];
int gUpgrade_buy_levels[3][kGame_type_group];
int gUpgrade_cap_levels[3][kGame_type_group];
int gUpgrade_cost[kGame_type_group];
int gUpgrade_trade_in[kGame_type_group];
int gPowerup_credits_a[kGame_type_group];
int gPowerup_credits_b[kGame_type_group];
float gArmour_factors[kFactor_table_size];
float gPower_factors[kFactor_table_size];
float gOffence_factors[kFactor_table_size];
int gNet_powerup_index;
int gStarting_credits[3];
int gNet_starting_credits[5];
float gRepair_cost[kGame_type_group];
float gRecovery_cost[kGame_type_group];
float gCar_hit_factor_a[kGame_type_group];
float gCar_hit_factor_b[kGame_type_group];
int gNet_target_values[kNet_game_types];
int gPed_time_values[2];
int gRace_list_value;
int gRace_opponents[7];
float gDefault_gravity;
float gScreen_times[2];
int gRecovery_time_by_difficulty[3];
int gRecovery_time_by_game_type[kNet_game_types];

namespace {

constexpr const char* kFile_name = "GENERAL.TXT";
FILE* gGeneral_file = nullptr;

[[noreturn]] void Refuse(const char* value) { FatalError(178, value, kFile_name); }

[[noreturn]] void RefuseNumber(double value) {
  char text[32];
  snprintf(text, sizeof text, "%g", value);
  Refuse(text);
}

// A float to an int, truncated toward zero, clamped first.
int Truncate(double v) { return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0)); }

// Row 2: one or two angles; the first must be a number.
void ReadCameraAngles(FILE* f) {
  char line[kData_line_size];
  GetDataLine(f, line);
  char copy[kData_line_size];
  memcpy(copy, line, sizeof copy);
  char* save = nullptr;
  const char* first = strtok_r(copy, "\t ,", &save);
  const char* second = first ? strtok_r(nullptr, "\t ,", &save) : nullptr;
  char* end = nullptr;
  float a = first ? strtof(first, &end) : 0.0f;
  if (!first || end == first) FatalError(178, line, kFile_name);
  float b = a;
  if (second) {
    float v = strtof(second, &end);
    if (end != second) b = v;
  }
  gCamera_angle = 2.0f * a;
  gCamera_angle_2 = 2.0f * b;
}

// Rows 20 and 21: a car file name bounded by its 13-byte entry.
void ReadCarFileName(FILE* f, char* out) {
  char name[kData_line_size] = "";
  ReadString(f, name, sizeof name);
  if (strlen(name) >= kCar_name_entry_size) Refuse(name);
  strcpy(out, name);
}

// A game-type group: the difficulty line, then the line of seven network values.
void ReadIntGroup(FILE* f, int* group) {
  ReadIntArray(f, 3, group);
  ReadIntArray(f, kNet_game_types, group + 3);
}
void ReadFloatGroup(FILE* f, float* group) {
  ReadScalarArray(f, 3, group);
  ReadScalarArray(f, kNet_game_types, group + 3);
}

void FillFactorTable(float* table, float ratio) {
  for (int i = 0; i + 1 < kFactor_table_size; ++i) table[i + 1] = table[i] * ratio;
}

// Upgrade maxima index the factor tables: a level above the last entry is refused.
void ReadMaxima(FILE* f, int* group) {
  ReadIntGroup(f, group);
  for (int i = 0; i < kGame_type_group; ++i)
    if (group[i] >= kFactor_table_size) RefuseNumber(group[i]);
}

// Recovery time from a time value and a recovery cost; the cost divides, so 0 is refused.
int RecoveryTime(int n, float cost) {
  if (cost == 0.0f || !std::isfinite(cost)) RefuseNumber(cost);
  return Truncate(static_cast<float>(static_cast<int64_t>(n) * 1000) / cost * 0.02);
}

}  // namespace

void LoadGeneralParameters() {
  char path[kMax_path_length];
  PathJoin(path, DataDirectory(), kFile_name);
  FILE* f = VXfopen(path, "rt");
  if (!f) FatalError(8);
  if (gGeneral_file) fclose(gGeneral_file);
  gGeneral_file = f;
  int unused[kNet_game_types];

  gTexture_conversion_off = ReadInt(f);                                     // 1
  ReadCameraAngles(f);                                                      // 2
  gCamera_yon = ReadScalar(f);                                              // 3
  gCamera_hither = ReadScalar(f);                                           // 4
  gDim_amount = ReadInt(f);                                                 // 5
  gStarting_rank = ReadInt(f);                                              // 6
  ReadIntArray(f, 3, gGame_start_values);                                   // 7
  if (gData_hooks.read_crush_settings) gData_hooks.read_crush_settings(f);  // 8
  ReadIntArray(f, 3, unused);                                               // 9
  ReadScalarArray(f, 3, gDamage_time_factor);                               // 10
  ReadScalarArray(f, 3, gDamage_credit_factor);                             // 11
  ReadIntArray(f, 3, gWasted_time_award);                                   // 12
  ReadIntArray(f, 3, gWasted_credits);                                      // 13
  ReadIntArray(f, 3, unused);                                               // 14
  ReadIntArray(f, 3, unused);                                               // 15
  ReadIntArray(f, 3, gCheckpoint_credits);                                  // 16
  ReadIntArray(f, 3, gJump_start_penalty);                                  // 17
  ReadIntArray(f, 3, gTime_bonus_credits);                                  // 18
  ReadIntArray(f, 3, gStunt_credits);                                       // 19
  ReadCarFileName(f, gPlayer_car_file_names[0]);                            // 20
  ReadCarFileName(f, gPlayer_car_file_names[1]);                            // 21
  gOpponent_strength_factor = ReadFloat(f);                                 // 22
  gOpponent_repair_min = Truncate(ReadFloat(f));                            // 23
  gOpponent_repair_max = Truncate(ReadFloat(f));                            // 24
  if (gData_hooks.read_default_volume) gData_hooks.read_default_volume(f);  // 25
  for (auto& category : gUpgrade_start_levels) ReadIntGroup(f, category);   // 26-31
  for (auto& category : gUpgrade_buy_levels) ReadMaxima(f, category);       // 32-37
  for (auto& category : gUpgrade_cap_levels) ReadMaxima(f, category);       // 38-43
  ReadIntGroup(f, gUpgrade_cost);                                           // 44-45
  ReadIntGroup(f, gUpgrade_trade_in);                                       // 46-47
  ReadIntGroup(f, gPowerup_credits_a);                                      // 48-49
  ReadIntGroup(f, gPowerup_credits_b);                                      // 50-51
  gArmour_factors[0] = ReadFloat(f);                                        // 52
  gPower_factors[0] = ReadFloat(f);                                         // 53
  gOffence_factors[0] = ReadFloat(f);                                       // 54
  FillFactorTable(gArmour_factors, ReadFloat(f));                           // 55, one number a line
  FillFactorTable(gPower_factors, ReadFloat(f));                            // 56
  FillFactorTable(gOffence_factors, ReadFloat(f));                          // 57
  gNet_powerup_index = ReadInt(f);                                          // 58
  ReadIntArray(f, 3, gStarting_credits);                                    // 59
  ReadIntArray(f, 5, gNet_starting_credits);                                // 60
  ReadInt(f);                                                               // 61: a time, not used
  ReadInt(f);                                                               // 62: a time, not used
  ReadFloatGroup(f, gRepair_cost);                                          // 63-64
  ReadFloatGroup(f, gRecovery_cost);                                        // 65-66
  ReadFloatGroup(f, gCar_hit_factor_a);                                     // 67-68
  ReadFloatGroup(f, gCar_hit_factor_b);                                     // 69-70
  ReadIntArray(f, kNet_game_types, gNet_target_values);                     // 71
  gPed_time_values[0] = Truncate(ReadInt(f) * 1000.0);                      // 72
  gPed_time_values[1] = Truncate(ReadInt(f) * 1000.0);                      // 73
  gRace_list_value = ReadInt(f);                                            // 74
  for (int& opponent : gRace_opponents) opponent = ReadInt(f);              // 75-81
  gDefault_gravity = ReadFloat(f);                                          // 82
  ReadScalar(f);                                                            // 83: not used
  ReadScalar(f);                                                            // 84: not used
  gScreen_times[0] = ReadScalar(f);                                         // 85
  gScreen_times[1] = ReadScalar(f);                                         // 86
  int n = ReadInt(f);                                                       // 87
  for (int i = 0; i < 3; ++i) gRecovery_time_by_difficulty[i] = RecoveryTime(n, gRecovery_cost[i]);
  int m[kNet_game_types] = {};
  ReadIntArray(f, kNet_game_types, m);  // 88
  for (int j = 0; j < kNet_game_types; ++j) gRecovery_time_by_game_type[j] = RecoveryTime(m[j], gRecovery_cost[3 + j]);
}

void FinishLoadingGeneral() {
  FILE* f = gGeneral_file;
  if (!f) return;
  if (gData_hooks.find_default_volume_texture) gData_hooks.find_default_volume_texture();
  if (gData_hooks.read_general_tail) gData_hooks.read_general_tail(f, kFile_name);
  fclose(f);
  gGeneral_file = nullptr;
}
