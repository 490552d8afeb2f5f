// GENERAL.TXT: every row lands in its field, the derived tables, the tail and
// the refused values.
#include "game/data/general_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "cars/crush_settings.h"
#include "effects/smash_specs.h"
#include "engine/scene/qv_material.h"
#include "game/world/special_volumes.h"
#include "game/world/track_loading.h"
#include "support/game_fixture.h"

namespace {

// Rows 1-24, the crush block at row 8; every value distinct.
const char* const kRows_1_to_24 = R"(# golden general settings
7
11.5,12.25
101.5
0.375
13
97
1,2,3
START OF CRUSH SETTINGS
4
1.5
2.5
3.5
4.5
5.5
6.5
7.5
8
9
10.5
11.5
12.5
13.5
14.5
15.5
16.5
17.5
18.5
19
20
END OF CRUSH SETTINGS
4,5,6
0.11,0.12,0.13
0.21,0.22,0.23
31,32,33
41,42,43
7,8,9
10,11,12
51,52,53
61,62,63
71,72,73
81,82,83
CARA.TXT
CARBEE.TXT
1.75
2.9
5.5
)";

// Row 25 (the default volume) and rows 26-88.
const char* const kRows_25_to_88 = R"(0.8
6.0
0.01
0.02
3
17
WATER
501
502
503
4
101,102,103
104,105,106,107,108,109,110
111,112,113
114,115,116,117,118,119,120
121,122,123
124,125,126,127,128,129,130
31,32,33
34,35,36,37,38,39,40
41,42,43
44,45,46,47,48,49,50
51,52,53
54,55,56,57,58,59,60
61,62,63
64,65,66,67,68,69,70
71,72,73
74,75,76,77,78,79,80
81,82,83
84,85,86,87,88,89,90
401,402,403
404,405,406,407,408,409,410
411,412,413
414,415,416,417,418,419,420
421,422,423
424,425,426,427,428,429,430
431,432,433
434,435,436,437,438,439,440
1.5
2.5
3.5
1.01
1.02
1.03
27
1001,1002,1003
11,12,13,14,15
98
99
0.5,0.6,0.7
1,2,3,4,5,6,7
100,200,400
50,100,150,200,250,300,1000
1.1,1.2,1.3
2.1,2.2,2.3,2.4,2.5,2.6,2.7
3.1,3.2,3.3
4.1,4.2,4.3,4.4,4.5,4.6,4.7
601,602,603,604,605,606,607
8
9
6
2
3
4
-1
5
6
-1
1.25
0.1
0.2
4.5
5.5
20
10,20,30,40,50,60,70
)";

// The tail: the wrecked-car explosion (one frame) and a default smash level.
const char* const kTail = R"(35
5003
BOOM.PIX
1
2,4
0.1,0.3
0,1,0
-1,1
0,2
-3,3
10,25
0.5,2
norotate
1
7
BOOM0
1
5010
0
0
none
0
0
0,0
none
0
)";

// The pieces are joined in the order in which the loader reads them. Tests change a copy by
// searching for a row, and find stops at the first match, so a row that occurs twice needs some of
// its neighbour in the search text.
std::string Golden() { return std::string(kRows_1_to_24) + kRows_25_to_88 + kTail; }

class GeneralParameters : public GameDataTest {};

TEST_F(GeneralParameters, GoldenFileLandsInTheRightFields) {
  Data("GENERAL.TXT", Golden());
  LoadGeneralParameters();
  EXPECT_EQ(gTexture_conversion_off, 7);
  // The file holds half angles: 11.5 becomes 23 and 12.25 becomes 24.5.
  EXPECT_FLOAT_EQ(gGeneral.camera_angle, 23.0f);
  EXPECT_FLOAT_EQ(gGeneral.camera_angle_2, 24.5f);
  EXPECT_FLOAT_EQ(gGeneral.camera_yon, 101.5f);
  EXPECT_FLOAT_EQ(gGeneral.camera_hither, 0.375f);
  EXPECT_EQ(gGeneral.dim_amount, 13);
  EXPECT_EQ(gGeneral.starting_rank, 97);
  EXPECT_EQ(gGeneral.game_start_values[2], 3);
  // The second row of the crush block and its last one are checked, so a row skipped or read twice
  // between them would show.
  EXPECT_FLOAT_EQ(gCrush_settings.smash_energy_scale, 1.5f);
  EXPECT_EQ(gCrush_settings.twist_damage_max, 20);
  EXPECT_FLOAT_EQ(gGeneral.damage_time_factor[0], 0.11f);
  EXPECT_FLOAT_EQ(gGeneral.damage_credit_factor[2], 0.23f);
  EXPECT_EQ(gGeneral.wasted_time_award[1], 32);
  EXPECT_EQ(gGeneral.wasted_credits[0], 41);
  EXPECT_EQ(gGeneral.checkpoint_credits[0], 51);
  EXPECT_EQ(gGeneral.jump_start_penalty[1], 62);
  EXPECT_EQ(gGeneral.time_bonus_credits[2], 73);
  EXPECT_EQ(gGeneral.stunt_credits[0], 81);
  EXPECT_STREQ(gGeneral.player_car_file_names[0], "CARA.TXT");
  EXPECT_STREQ(gGeneral.player_car_file_names[1], "CARBEE.TXT");
  EXPECT_FLOAT_EQ(gGeneral.opponent_strength_factor, 1.75f);
  // The row says 2.9, so rounding would give 3; the 5.5 of the next row becomes 5 in the same way.
  EXPECT_EQ(gGeneral.opponent_repair_min, 2);  // truncated
  EXPECT_EQ(gGeneral.opponent_repair_max, 5);
  // A reference and not a copy: the windscreen texture is filled in by FinishLoadingGeneral and is
  // checked through v further down.
  const tSpecial_volume& v = gGeneral_default_volume;
  // The kind has no row in the file, and neither has the sound mode checked below; both are set by
  // the loader.
  EXPECT_EQ(v.kind, 2);
  EXPECT_FLOAT_EQ(v.gravity_multiplier, 0.8f);
  EXPECT_FLOAT_EQ(v.viscosity_multiplier, 6.0f);
  EXPECT_FLOAT_EQ(v.ped_damage_per_ms, 0.02f);
  EXPECT_EQ(v.camera_effect_index, 3);
  EXPECT_EQ(v.sky_colour, 17);
  // At this point only the name is kept. The pixelmap it stands for is not registered until the
  // last part of the test.
  EXPECT_STREQ(gGeneral_default_volume_texture, "WATER");
  EXPECT_EQ(v.entry_noise, 501);
  EXPECT_EQ(v.engine_noise_index, 503);
  EXPECT_EQ(v.material_index, 4);
  EXPECT_EQ(v.sound_mode, -1);
  EXPECT_EQ(gDefault_special_volume, &gGeneral_default_volume);
  // Upgrade tables: category, then 3 by difficulty and 7 by game type.
  EXPECT_EQ(gGeneral.upgrade_start_levels[0][0], 101);
  EXPECT_EQ(gGeneral.upgrade_start_levels[0][3], 104);
  // Index 9 is the last number of the seven: 3 + 6 in the joined row 111 to 120. Checks at 0, 3
  // and 9 catch a table that is shifted or has its two rows swapped.
  EXPECT_EQ(gGeneral.upgrade_start_levels[1][9], 120);
  EXPECT_EQ(gGeneral.upgrade_start_levels[2][0], 121);
  EXPECT_EQ(gGeneral.upgrade_buy_levels[1][2], 43);
  EXPECT_EQ(gGeneral.upgrade_cap_levels[2][9], 90);
  EXPECT_EQ(gGeneral.upgrade_cost[9], 410);
  EXPECT_EQ(gGeneral.upgrade_trade_in[0], 411);
  EXPECT_EQ(gGeneral.powerup_credits_a[5], 426);
  EXPECT_EQ(gGeneral.powerup_credits_b[3], 434);
  EXPECT_FLOAT_EQ(gGeneral.armour_factors[0], 1.5f);
  EXPECT_FLOAT_EQ(gGeneral.power_factors[0], 2.5f);
  // The three starting values come first in the file and the three ratios after them, so the
  // offence table begins at 3.5 and its next entry is 3.5 x 1.03 = 3.605.
  EXPECT_FLOAT_EQ(gGeneral.offence_factors[1], 3.5f * 1.03f);
  EXPECT_EQ(gGeneral.net_powerup_index, 27);
  EXPECT_EQ(gGeneral.starting_credits[2], 1003);
  EXPECT_EQ(gGeneral.net_starting_credits[4], 15);
  EXPECT_FLOAT_EQ(gGeneral.repair_cost[2], 0.7f);
  EXPECT_FLOAT_EQ(gGeneral.repair_cost[9], 7.0f);
  EXPECT_FLOAT_EQ(gGeneral.recovery_cost[3], 50.0f);
  EXPECT_FLOAT_EQ(gGeneral.car_hit_factor_a[4], 2.2f);
  EXPECT_FLOAT_EQ(gGeneral.car_hit_factor_b[0], 3.1f);
  EXPECT_EQ(gGeneral.net_target_values[6], 607);
  // The file gives 8 and 9, and the loader multiplies them by 1000.
  EXPECT_EQ(gGeneral.ped_time_values[0], 8000);
  EXPECT_EQ(gGeneral.ped_time_values[1], 9000);
  EXPECT_EQ(gGeneral.race_list_value, 6);
  const int opponents[7] = {2, 3, 4, -1, 5, 6, -1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(gGeneral.race_opponents[i], opponents[i]) << i;
  EXPECT_FLOAT_EQ(gGeneral.default_gravity, 1.25f);
  EXPECT_FLOAT_EQ(gGeneral.screen_times[0], 4.5f);
  EXPECT_FLOAT_EQ(gGeneral.screen_times[1], 5.5f);
  // n x 1000 / cost x 0.02, truncated: 20000 / 100, 200, 400.
  EXPECT_EQ(gGeneral.recovery_time_by_difficulty[0], 4);
  EXPECT_EQ(gGeneral.recovery_time_by_difficulty[1], 2);
  EXPECT_EQ(gGeneral.recovery_time_by_difficulty[2], 1);
  // The game types use the prices from index 3 on, each with its own number from the last row:
  // 10000 / 50 x 0.02 = 4.
  EXPECT_EQ(gGeneral.recovery_time_by_game_type[0], 4);
  EXPECT_EQ(gGeneral.recovery_time_by_game_type[6], 1);  // 70000 / 1000 x 0.02 = 1.4

  // The tail, once the registries exist.
  qv_pixelmap* water = QvPixelmapAllocate(QV_PMT_RGB_565, 2, 2, nullptr, 0);
  water->identifier = QvResStrDup(water, "WATER");
  QvMapAdd(water);
  Picture("COMMON/BOOM/PIX16/BOOM0.PIX", "anything");
  // The storage has to exist before FinishLoadingGeneral, because the sounds of the default level
  // are entered in it, as the search at the end shows.
  CreateTrackStorage();
  FinishLoadingGeneral();
  EXPECT_EQ(v.windscreen_texture, water);
  EXPECT_EQ(gWasted_explosion_chance, 35);
  EXPECT_EQ(gWasted_explosion_sound, 5003);
  // Stops the test if the list is empty, as the checks after it index entry 0 and then frame 0.
  ASSERT_EQ(gWasted_explosion.count, 1);
  ASSERT_EQ(gWasted_explosion.entries[0].frame_count, 1);
  EXPECT_EQ(gWasted_explosion.entries[0].frames[0].pixelmap, QvMapFind("BOOM0"));
  EXPECT_EQ(gDefault_smashable.level.sound_count, 1);
  EXPECT_EQ(gDefault_smashable.level.sounds[0], 5010);
  // The default level's sounds are loaded with the track's.
  const std::span<const int> track_sounds(gTrack_storage.sound_ids, gTrack_storage.sounds_count);
  EXPECT_NE(std::find(track_sounds.begin(), track_sounds.end(), 5010), track_sounds.end());
  DisposeStorageSpace(&gTrack_storage);
  FreeExplosionList(&gWasted_explosion);
}

TEST_F(GeneralParameters, CameraLineWithOneNumberGivesBothAngles) {
  // A missing second number, a trailing comma, a word and a slash all count as one number: 30 is
  // doubled to 60 and used for both angles.
  for (const char* line : {"30", "30,", "30 wide", "30/"}) {
    std::string text = Golden();
    // 10 is the length of the row searched for. The line end stays, so the rows below keep their
    // places.
    text.replace(text.find("11.5,12.25"), 10, line);
    Data("GENERAL.TXT", text);
    LoadGeneralParameters();
    EXPECT_FLOAT_EQ(gGeneral.camera_angle, 60.0f) << line;
    EXPECT_FLOAT_EQ(gGeneral.camera_angle_2, 60.0f) << line;
  }
}

TEST_F(GeneralParameters, FactorTablesGrowByTheirRatios) {
  Data("GENERAL.TXT", Golden());
  LoadGeneralParameters();
  // The tolerance is relative because the table is built by repeated multiplication in float: a
  // rounding error at each of 99 steps adds up to more than EXPECT_FLOAT_EQ allows. Neighbouring
  // entries are one step apart and can be compared closely, as the loop below does.
  EXPECT_NEAR(gGeneral.armour_factors[99], 1.5 * std::pow(1.01, 99), 1.5 * std::pow(1.01, 99) * 1e-5);
  EXPECT_NEAR(gGeneral.power_factors[99], 2.5 * std::pow(1.02, 99), 2.5 * std::pow(1.02, 99) * 1e-5);
  EXPECT_NEAR(gGeneral.offence_factors[99], 3.5 * std::pow(1.03, 99), 3.5 * std::pow(1.03, 99) * 1e-5);
  // The test on i + 1 keeps the higher index inside the table: with 100 entries the last pair is
  // 98 and 99.
  for (int i = 0; i + 1 < kFactor_table_size; ++i)
    EXPECT_FLOAT_EQ(gGeneral.power_factors[i + 1], gGeneral.power_factors[i] * 1.02f);
}

// A recovery price of 0 is a free recovery; the recovery time it would
// divide is then 0.
TEST_F(GeneralParameters, ARecoveryMayBeFree) {
  std::string text = Golden();
  // The first price is for the first difficulty, and the one changed in the next row is the last
  // game type's, at index 9 of the joined table. The second difficulty keeps its price of 200 and
  // its time of 2, so a zero affects its own entry alone.
  text.replace(text.find("100,200,400"), 11, "0,200,400");
  text.replace(text.find("50,100,150,200,250,300,1000"), 27, "50,100,150,200,250,300,0");
  Data("GENERAL.TXT", text);
  LoadGeneralParameters();
  EXPECT_EQ(gGeneral.recovery_cost[0], 0.0f);
  EXPECT_EQ(gGeneral.recovery_time_by_difficulty[0], 0);
  EXPECT_EQ(gGeneral.recovery_time_by_difficulty[1], 2);
  EXPECT_EQ(gGeneral.recovery_cost[9], 0.0f);
  EXPECT_EQ(gGeneral.recovery_time_by_game_type[6], 0);
}

// A refused value is named with the file and the line it stands on.
TEST_F(GeneralParameters, RefusedFiles) {
  struct Case {
    const char* from;
    const char* to;
    // The text the message must quote. For the camera and the car name it is the whole row; for
    // the upgrade rows it is just the number out of range.
    const char* value;
  } cases[] = {
      {"11.5,12.25", "wide,30", "wide,30"},
      {"CARBEE.TXT", "CARTHIRTEEN.TXT", "CARTHIRTEEN.TXT"},
      // Upgrade maxima index the 100-entry factor tables.
      {"31,32,33\n34", "31,100,33\n34", "100"},
      {"34,35,36,37,38,39,40", "34,35,36,37,38,100,40", "100"},
      {"84,85,86,87,88,89,90", "84,85,86,87,88,89,190", "190"},
  };
  // The factor tables end at index 99, so 100 is the lowest maximum to be refused. The search text
  // "31,32,33" carries the start of the next row because the same three numbers also stand in the
  // award row nearer the top.
  for (const Case& c : cases) {
    std::string text = Golden();
    const size_t at = text.find(c.from);
    text.replace(at, strlen(c.from), c.to);
    Data("GENERAL.TXT", text);
    // The line is worked out from the text: the line ends before the changed row, plus 1. Rows can
    // be added above without correcting numbers here.
    const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
    EXPECT_EXIT(
        LoadGeneralParameters(), testing::ExitedWithCode(15),
        "Mysterious \"" + std::string(c.value) + "\" in DATA/GENERAL.TXT \\(line " + std::to_string(line) + "\\)")
        << c.to;
  }
}

TEST_F(GeneralParameters, MissingFileIsFatal) {
  // The test writes no GENERAL.TXT, so the open fails and the program ends instead of going on
  // with defaults.
  EXPECT_EXIT(LoadGeneralParameters(), testing::ExitedWithCode(15), "Couldn't open General Settings file");
}

TEST_F(GeneralParameters, TheSampleFileLoads) {
  // The empty file is there to create the DATA folder, which copy_file would not do. As the target
  // then exists, the copy has to be told to overwrite it.
  tmp_.Write("DATA/GENERAL.TXT", "");
  std::filesystem::copy_file(RM_SOURCE_DATA_DIR "/GENERAL.TXT", tmp_.path() + "/DATA/GENERAL.TXT",
                             std::filesystem::copy_options::overwrite_existing);
  LoadGeneralParameters();
  EXPECT_STREQ(gGeneral.player_car_file_names[0], "EAGLE3.TXT");
  EXPECT_GT(gGeneral.camera_yon, gGeneral.camera_hither);
  // A price of 0 is allowed by the loader, but it makes the recovery time 0, so the sample file is
  // held to having none.
  for (float cost : gGeneral.recovery_cost) EXPECT_NE(cost, 0.0f);
  EXPECT_EQ(gGeneral.race_opponents[0], 2);
  // The growth ratios are three rows of one number each, and the rows after them are not moved.
  EXPECT_FLOAT_EQ(gGeneral.power_factors[1], 1.015f);
  EXPECT_FLOAT_EQ(gGeneral.offence_factors[1], 1.03f);
  // This row and the credits stand after the ratios, so they would be wrong if a ratio row had
  // been read as more or less than one number.
  EXPECT_EQ(gGeneral.net_powerup_index, 11);
  EXPECT_EQ(gGeneral.starting_credits[0], 30000);
}

}  // namespace
