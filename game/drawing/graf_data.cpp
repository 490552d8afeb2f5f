// The layout records of the two screen modes and the switching between the
// menu mode and the race mode.
#include "game/drawing/graf_data.h"

#include <algorithm>

#include "platform/screen.h"
#include "platform/screen_modes.h"
#include "services/fatal_errors.h"

namespace {

// Screen positions are read through gGraf_data, which points at one of two constant records, and
// the functions here move that pointer in step with the screen-mode indices. SelectLayoutRecord
// has to run first: it turns the graphics mode chosen at start-up into a record and notes it as
// the race mode. UseRaceScreenMode and UseMenuScreenMode then go back and forth between that
// record and record 0, choosing the matching back screen as they go. A record's place in the array
// is also its mode index, so the order of the records must not change.
constexpr eFatal_error kFatal_graf_data = 24;

}  // namespace

// The words the screens do not give are chosen to fit the screens: the
// 640x480 record places the same screen elements as the 320x200 one, scaled.
// The menus always run at 320x200, so the rolling letters use the same drum
// (17 drawn rows, the outer ones spread so that it looks curved) in both.
const std::array<tGraf_data, 2> kGraf_data = {{
    {
        .width = 320,
        .height = 200,
        .save_row_pitch = 16,
        .save_first_row_y = 44,
        .rolling_letter_x_pitch = 8,
        .save_name_x = 64,
        .save_number_x = 44,
        .save_extra_x = 232,
        .rolling_letter_rows = 17,
        .rolling_letter_y_pitch = 24,
        .rolling_letter_row_offsets = {1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 21},
        .choose_name_y = 150,
        .choose_name_x = {40, 184},
        .choose_prompt_x = {40, 184},
        .choose_prompt_y = 168,
        .choose_panels = {{24, 40, 152, 140}, {168, 40, 296, 140}},
        .cockpit_origin_x = 15,
        .cockpit_origin_y = 10,
        .view_slide_width = 350,
        .view_slide_height = 220,
        .sound_dial = {72, 184, 60, 60, 32, 50},
        .start_race_panel = {168, 36, 308, 172},
        .start_race_wipe = {36, 172},
        .race_list = {20, 40, 140, 172, 12, 10, 24, 136, 30, 40, 12, 3, 6, 0},
        .unused_95 = 0,
        .grid_row_width = 120,
        .unused_97 = 0,
        .grid_second_place_shift = 60,
        .unused_99 = {},
        .grid_top = 30,
        .unused_103 = 0,
        .grid_bottom = 170,
        .shake_limit_x = 8,
        .shake_limit_y = 6,
        .unused_107 = {},
        .race_summary = {20, 30, 300, 170, 40, 50, 200, 50, 14},
        .unused_143 = {},
        .lineup_name_rect = {20, 150, 300, 170},
        .lineup_name_row = 156,
        .lineup_view = {60, 20, 200, 120},
        .powerup_icons = {4, 60, 16, 16, 18, 2, 4, 12, 32, 8, 8},
        .unused_175 = 0,
        .car_header_row = 12,
        .car_header_span = {40, 280, 160},
        .car_portrait_panel = {172, 40, 300, 112},
        .car_portrait_wipe = {40, 112},
        .headup_map = {228, 140, 88, 56},
        .replay = {128, 8, 61, 180, 182, {63, 93, 119, 145, 167, 193, 219}, 245, 316, 8},
        .net_game_list = {12, 70, 170, 214, 0, 62, 12, 8, 46, 312, 136, 80, 36},
        .unused_218 = {},
        .net_start_texts = {20, 48, 190, 44, 16, 176},
        .unused_228 = {},
        .key_mapping = {20, 104, 170, 254, 12, 34, 153, 16, 151},
        .controls_text = {8, 188},
        .net_scoreboard = {4, 4, 96, 10, 2, 22, 80, 92, 4, 8, 8, 0, 0, 0, 0},
        .unused_256 = {},
        .net_type_race_centre = {160, 132},
        .net_type_description = {20, 146, 300, 196},
        .net_summary = {20, 44, 160, 200, 240, 40, 16},
        .options_picture = {110, 76, 110, 56},
        .unused_289 = 0,
        .chat_line_y = 180,
        .unused_291 = {},
        .opponent_status = {76, 30, 2, 1, 2, 7, 13, 28, 56, 1, 8, 28, 19, 3, 2, 24, 0, 0},
        .unused_317 = {},
    },
    {
        .width = 640,
        .height = 480,
        .save_row_pitch = 38,
        .save_first_row_y = 106,
        .rolling_letter_x_pitch = 8,
        .save_name_x = 128,
        .save_number_x = 88,
        .save_extra_x = 464,
        .rolling_letter_rows = 17,
        .rolling_letter_y_pitch = 24,
        .rolling_letter_row_offsets = {1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 21},
        .choose_name_y = 360,
        .choose_name_x = {80, 368},
        .choose_prompt_x = {80, 368},
        .choose_prompt_y = 404,
        .choose_panels = {{48, 96, 304, 336}, {336, 96, 592, 336}},
        .cockpit_origin_x = 0,
        .cockpit_origin_y = 0,
        .view_slide_width = 704,
        .view_slide_height = 528,
        .sound_dial = {144, 368, 120, 120, 32, 50},
        .start_race_panel = {336, 86, 616, 412},
        .start_race_wipe = {86, 412},
        .race_list = {40, 96, 280, 412, 24, 24, 48, 272, 60, 96, 24, 3, 14, 0},
        .unused_95 = 0,
        .grid_row_width = 240,
        .unused_97 = 0,
        .grid_second_place_shift = 120,
        .unused_99 = {},
        .grid_top = 72,
        .unused_103 = 0,
        .grid_bottom = 408,
        .shake_limit_x = 16,
        .shake_limit_y = 12,
        .unused_107 = {},
        .race_summary = {40, 72, 600, 408, 80, 120, 400, 120, 34},
        .unused_143 = {},
        .lineup_name_rect = {40, 360, 600, 408},
        .lineup_name_row = 374,
        .lineup_view = {120, 48, 400, 288},
        .powerup_icons = {8, 144, 32, 32, 36, 4, 8, 24, 64, 16, 16},
        .unused_175 = 0,
        .car_header_row = 29,
        .car_header_span = {80, 560, 320},
        .car_portrait_panel = {344, 96, 600, 269},
        .car_portrait_wipe = {96, 269},
        .headup_map = {456, 336, 176, 134},
        .replay = {256, 16, 141, 435, 437, {143, 199, 252, 303, 347, 399, 452}, 503, 632, 16},
        .net_game_list = {24, 140, 340, 428, 0, 124, 24, 16, 92, 624, 272, 160, 72},
        .unused_218 = {},
        .net_start_texts = {40, 96, 380, 88, 32, 352},
        .unused_228 = {},
        .key_mapping = {40, 208, 340, 508, 24, 68, 306, 32, 302},
        .controls_text = {16, 452},
        .net_scoreboard = {8, 8, 192, 24, 6, 48, 160, 184, 8, 20, 16, 0, 0, 0, 0},
        .unused_256 = {},
        .net_type_race_centre = {320, 264},
        .net_type_description = {40, 292, 600, 392},
        .net_summary = {40, 88, 320, 400, 480, 96, 38},
        .options_picture = {220, 182, 220, 134},
        .unused_289 = 0,
        .chat_line_y = 432,
        .unused_291 = {},
        .opponent_status = {150, 60, 4, 2, 4, 14, 26, 56, 110, 2, 16, 56, 38, 6, 4, 48, 0, 0},
        .unused_317 = {},
    },
}};

// Starts on a record rather than null, so code that reads positions before SelectLayoutRecord gets
// the 320x200 ones. It points into constant static data, so no one frees it.
const tGraf_data* gGraf_data = &kGraf_data[0];

// Both sizes must be equal, with no nearest match: 640x480 gives 1, while 320x240 gives -1
// although its width fits record 0.
int FindLayoutRecord(int width, int height) {
  for (size_t i = 0; i < kGraf_data.size(); ++i)
    if (kGraf_data[i].width == width && kGraf_data[i].height == height) return static_cast<int>(i);
  return -1;
}

// Works in two steps, from the index in kGraf_specs to a size and from that size to an index in
// kGraf_data. The second index then replaces the first in gGraf_spec_index, so from here on that
// variable counts layout records.
void SelectLayoutRecord() {
  // The graphics mode chosen at start-up (PDSelectGraphicsSpec).
  int index = -1;
  // The range check comes before the table is read. An index outside it leaves -1 in place and so
  // ends in the same fatal error as a size without a record.
  if (gGraf_spec_index >= 0 && gGraf_spec_index < static_cast<int>(kGraf_specs.size()))
    index = FindLayoutRecord(kGraf_specs[static_cast<size_t>(gGraf_spec_index)].width,
                             kGraf_specs[static_cast<size_t>(gGraf_spec_index)].height);
  // The lines below rely on FatalError not returning: -1 cast to size_t would index far past the
  // array.
  if (index < 0) FatalError(kFatal_graf_data);
  gGraf_data = &kGraf_data[static_cast<size_t>(index)];
  // That mode is the race's and the one in use until the menus switch.
  gGraf_spec_index = gRace_graf_spec_index = gScreen_mode = index;
}

// Callers can use the result to learn whether the back screen changed, and a second call in a row
// returns 0 and touches nothing.
int UseRaceScreenMode() {
  // When the race itself runs at 320x200, both indices are 0, so neither this function nor
  // UseMenuScreenMode ever switches.
  if (gGraf_spec_index == gRace_graf_spec_index) return 0;
  // Both indices and the record pointer move together. Changing just one would pair the positions
  // of one resolution with the data folder or screen of the other.
  gGraf_spec_index = gScreen_mode = gRace_graf_spec_index;
  gGraf_data = &kGraf_data[static_cast<size_t>(gRace_graf_spec_index)];
  // Selected last, when the indices and the record already describe the race mode.
  PDSelectRealBackScreen();
  return 1;
}

int UseMenuScreenMode() {
  // Index 0 means the menu layout is already in use. The second test allows the switch only from
  // the race mode: with a race index of 1, a current index of 1 switches and returns 1, and the
  // next call returns 0.
  if (gGraf_spec_index == 0 || gGraf_spec_index != gRace_graf_spec_index) return 0;
  // gRace_graf_spec_index is left alone, since UseRaceScreenMode needs it to find the way back.
  gGraf_spec_index = gScreen_mode = 0;
  gGraf_data = &kGraf_data[0];
  PDSelectOffscreenBackScreen();
  return 1;
}

// Moves only the pointer; the three mode indices keep their values.
void ResetGrafData() { gGraf_data = &kGraf_data[0]; }

// Does not go through gGraf_data, so a 640x480 race still gets its own record here while the menus
// have the 320x200 one current.
const tGraf_data& RaceLayoutRecord() {
  // The clamp keeps the read inside the array whatever the index holds: -1 gives record 0 and 5
  // gives record 1.
  return kGraf_data[static_cast<size_t>(std::clamp(gRace_graf_spec_index, 0, static_cast<int>(kGraf_data.size()) - 1))];
}
