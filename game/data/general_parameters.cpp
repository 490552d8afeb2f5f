// GENERAL.TXT: rows 1 to 88 in their fixed order, then the tail.
#include "game/data/general_parameters.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "game/data/data_hooks.h"
#include "game/data/registries.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"

// Fills one global record of tuning values from a text file whose rows are known only by their
// position. LoadGeneralParameters opens the file, reads the numbered rows and leaves it open;
// FinishLoadingGeneral then hands the same stream, at the place reached, to the tail's hook and
// closes it. The open file and its path are shared state, used by the refusal helpers and by both
// stages. Each read moves the stream on, so adding, dropping or reordering one shifts the meaning
// of the rows after it.
tGeneral_parameters gGeneral;

namespace {

constexpr const char* kFile_name = "GENERAL.TXT";
// Not null only between the load and its finish or reset. Refuse reports through it, so it must be
// set before the first row is read.
FILE* gGeneral_file = nullptr;
char gGeneral_path[kMax_path_length] = "";  // the open file's, for errors

// The value the line just read gave, refused with the file and the line.
[[noreturn]] void Refuse(const char* value) { FatalErrorAtLine(gGeneral_file, nullptr, 178, value); }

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
  // strtok_r writes terminators into the text it splits, so it works on a copy and the untouched
  // line can still be shown in an error.
  char copy[kData_line_size];
  memcpy(copy, line, sizeof copy);
  char* save = nullptr;
  const char* first = strtok_r(copy, "\t ,", &save);
  const char* second = first ? strtok_r(nullptr, "\t ,", &save) : nullptr;
  float a = 0.0f;
  if (!first || !ScanScalar(f, first, &a)) Refuse(line);
  // A lone angle serves for both: a row of 35 stores 70 in each field, as the values are doubled
  // below.
  float b = a;
  if (second) ScanScalar(f, second, &b);
  gGeneral.camera_angle = 2.0f * a;
  gGeneral.camera_angle_2 = 2.0f * b;
}

// Rows 20 and 21: a car file name bounded by its 13-byte entry.
void ReadCarFileName(FILE* f, char* out) {
  // The name is read into a full line buffer so that its length can be tested before the copy.
  // Twelve characters fit with the terminator; thirteen are refused.
  char name[kData_line_size] = "";
  ReadString(f, name, sizeof name);
  if (strlen(name) >= kCar_name_entry_size) Refuse(name);
  strcpy(out, name);
}

// A game-type group: the difficulty line, then the line of seven network
// values. A value at or above limit is refused, each line as it is read.
void ReadIntGroup(FILE* f, int* group, int limit = INT_MAX) {
  // Entries 0 to 2 come from the first line and 3 to 9 from the second. Checking each line before
  // reading the next makes an error point at the line that holds the bad value.
  for (const auto& [count, values] : {std::pair{3, group}, std::pair{kNet_game_types, group + 3}}) {
    ReadIntArray(f, count, values);
    for (int i = 0; i < count; ++i)
      if (values[i] >= limit) RefuseNumber(values[i]);
  }
}
void ReadFloatGroup(FILE* f, float* group) {
  ReadScalarArray(f, 3, group);
  ReadScalarArray(f, kNet_game_types, group + 3);
}

// Entry 0 must already be set, as each later entry is the one before it times the ratio: a base of
// 1 and a ratio of 0.5 give 1, 0.5, 0.25 and so on. The loop stops at i = 98, which writes the
// last entry, 99.
void FillFactorTable(float* table, float ratio) {
  for (int i = 0; i + 1 < kFactor_table_size; ++i) table[i + 1] = table[i] * ratio;
}

// Upgrade maxima index the factor tables: a level above the last entry is refused.
void ReadMaxima(FILE* f, int* group) { ReadIntGroup(f, group, kFactor_table_size); }

// Recovery time from a time value and a recovery price. A price of 0 (a free
// recovery) would divide by 0, which has no value: the time is then 0.
int RecoveryTime(int n, float cost) {
  // The product is taken in 64 bits because n * 1000 overflows an int once n passes 2147483. For n
  // = 10 and a cost of 150, 10000 / 150 is about 66.67, times 0.02 about 1.33, stored as 1.
  if (cost == 0.0f) return 0;
  return Truncate(static_cast<float>(static_cast<int64_t>(n) * 1000) / cost * 0.02);
}

}  // namespace

// Reads the numbered rows in file order. Some later rows build on earlier ones: the factor ratios
// need their base entries, and the recovery times need the recovery costs.
void LoadGeneralParameters() {
  PathJoin(gGeneral_path, DataDirectory(), kFile_name);
  FILE* f = VXfopen(gGeneral_path, "rt");
  if (!f) FatalError(8);
  // A file left open by an earlier load that was not finished is closed here, before its handle is
  // replaced.
  if (gGeneral_file) fclose(gGeneral_file);
  gGeneral_file = f;
  // Takes rows whose values are not kept; they must still be read to bring the stream to the next
  // row.
  int unused[kNet_game_types];

  gTexture_conversion_off = ReadInt(f);                                            // 1
  ReadCameraAngles(f);                                                             // 2
  gGeneral.camera_yon = ReadScalar(f);                                             // 3
  gGeneral.camera_hither = ReadScalar(f);                                          // 4
  gGeneral.dim_amount = ReadInt(f);                                                // 5
  gGeneral.starting_rank = ReadInt(f);                                             // 6
  ReadIntArray(f, 3, gGeneral.game_start_values);                                  // 7
  // The hook must consume exactly its own block. With no hook set the stream does not move, so the
  // next read takes whatever stands here.
  if (gData_hooks.read_crush_settings) gData_hooks.read_crush_settings(f);         // 8
  ReadIntArray(f, 3, unused);                                                      // 9
  ReadScalarArray(f, 3, gGeneral.damage_time_factor);                              // 10
  ReadScalarArray(f, 3, gGeneral.damage_credit_factor);                            // 11
  ReadIntArray(f, 3, gGeneral.wasted_time_award);                                  // 12
  ReadIntArray(f, 3, gGeneral.wasted_credits);                                     // 13
  ReadIntArray(f, 3, unused);                                                      // 14
  ReadIntArray(f, 3, unused);                                                      // 15
  ReadIntArray(f, 3, gGeneral.checkpoint_credits);                                 // 16
  ReadIntArray(f, 3, gGeneral.jump_start_penalty);                                 // 17
  ReadIntArray(f, 3, gGeneral.time_bonus_credits);                                 // 18
  ReadIntArray(f, 3, gGeneral.stunt_credits);                                      // 19
  ReadCarFileName(f, gGeneral.player_car_file_names[0]);                           // 20
  ReadCarFileName(f, gGeneral.player_car_file_names[1]);                           // 21
  gGeneral.opponent_strength_factor = ReadFloat(f);                                // 22
  gGeneral.opponent_repair_min = Truncate(ReadFloat(f));                           // 23
  gGeneral.opponent_repair_max = Truncate(ReadFloat(f));                           // 24
  if (gData_hooks.read_default_volume) gData_hooks.read_default_volume(f);         // 25
  // Three categories of two lines each make six rows. Start levels go through ReadIntGroup without
  // the table limit that ReadMaxima applies to the buy and cap levels below.
  for (auto& category : gGeneral.upgrade_start_levels) ReadIntGroup(f, category);  // 26-31
  for (auto& category : gGeneral.upgrade_buy_levels) ReadMaxima(f, category);      // 32-37
  for (auto& category : gGeneral.upgrade_cap_levels) ReadMaxima(f, category);      // 38-43
  ReadIntGroup(f, gGeneral.upgrade_cost);                                          // 44-45
  ReadIntGroup(f, gGeneral.upgrade_trade_in);                                      // 46-47
  ReadIntGroup(f, gGeneral.powerup_credits_a);                                     // 48-49
  ReadIntGroup(f, gGeneral.powerup_credits_b);                                     // 50-51
  gGeneral.armour_factors[0] = ReadFloat(f);                                       // 52
  gGeneral.power_factors[0] = ReadFloat(f);                                        // 53
  gGeneral.offence_factors[0] = ReadFloat(f);                                      // 54
  // Multiplies up from the base that row 52 put in entry 0, so it has to come after that row; the
  // next two tables depend on rows 53 and 54 likewise.
  FillFactorTable(gGeneral.armour_factors, ReadFloat(f));                          // 55, one number a line
  FillFactorTable(gGeneral.power_factors, ReadFloat(f));                           // 56
  FillFactorTable(gGeneral.offence_factors, ReadFloat(f));                         // 57
  gGeneral.net_powerup_index = ReadInt(f);                                         // 58
  ReadIntArray(f, 3, gGeneral.starting_credits);                                   // 59
  ReadIntArray(f, 5, gGeneral.net_starting_credits);                               // 60
  ReadInt(f);                                                                      // 61: a time, not used
  ReadInt(f);                                                                      // 62: a time, not used
  ReadFloatGroup(f, gGeneral.repair_cost);                                         // 63-64
  ReadFloatGroup(f, gGeneral.recovery_cost);                                       // 65-66
  ReadFloatGroup(f, gGeneral.car_hit_factor_a);                                    // 67-68
  ReadFloatGroup(f, gGeneral.car_hit_factor_b);                                    // 69-70
  ReadIntArray(f, kNet_game_types, gGeneral.net_target_values);                    // 71
  // Multiplying by a double avoids integer overflow, and Truncate then clamps: 3 becomes 3000,
  // while 3000000 becomes 2147483647.
  gGeneral.ped_time_values[0] = Truncate(ReadInt(f) * 1000.0);                     // 72
  gGeneral.ped_time_values[1] = Truncate(ReadInt(f) * 1000.0);                     // 73
  gGeneral.race_list_value = ReadInt(f);                                           // 74
  for (int& opponent : gGeneral.race_opponents) opponent = ReadInt(f);             // 75-81
  gGeneral.default_gravity = ReadFloat(f);                                         // 82
  ReadScalar(f);                                                                   // 83: not used
  ReadScalar(f);                                                                   // 84: not used
  gGeneral.screen_times[0] = ReadScalar(f);                                        // 85
  gGeneral.screen_times[1] = ReadScalar(f);                                        // 86
  int n = ReadInt(f);                                                              // 87
  // One time value serves all three difficulties, divided by each one's own cost from row 65.
  for (int i = 0; i < 3; ++i) gGeneral.recovery_time_by_difficulty[i] = RecoveryTime(n, gGeneral.recovery_cost[i]);
  int m[kNet_game_types] = {};
  ReadIntArray(f, kNet_game_types, m);  // 88
  // Here each game type has its own time value. Its cost lies 3 entries further on, past the
  // difficulty entries, so game type 0 uses recovery_cost[3].
  for (int j = 0; j < kNet_game_types; ++j)
    gGeneral.recovery_time_by_game_type[j] = RecoveryTime(m[j], gGeneral.recovery_cost[3 + j]);
}

void FinishLoadingGeneral() {
  FILE* f = gGeneral_file;
  // With no file open there is nothing to finish, so a second call does nothing.
  if (!f) return;
  if (gData_hooks.find_default_volume_texture) gData_hooks.find_default_volume_texture();
  // The tail's reader carries on from just after row 88, and the path lets it name the file in its
  // errors.
  if (gData_hooks.read_general_tail) gData_hooks.read_general_tail(f, gGeneral_path);
  fclose(f);
  gGeneral_file = nullptr;
}

void ResetGeneralParameters() {
  if (gGeneral_file) fclose(gGeneral_file);
  gGeneral_file = nullptr;
  gGeneral = {};
}
