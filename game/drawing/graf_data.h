// The two layout records of the screen modes (320x200 and 640x480): the screen
// positions of the front end's screens and of the head-up display, one record
// of 324 words per mode, and the switching between the menu mode and the race
// mode.
//
// The mode indices live with the screen-mode table (platform/screen_modes.h):
// gScreen_mode is the current graphics mode (it selects the data folder),
// gGraf_spec_index the current layout index (it selects gGraf_data) and
// gRace_graf_spec_index the race mode chosen at start-up.
#pragma once

#include <array>
#include <cstdint>

constexpr int kGraf_data_words = 324;
constexpr int kRolling_letter_rows = 41;  // words 10-50

// Where the replay's overlay draws its pictures (words 190-204).
struct tReplay_layout {
  int32_t title_x, title_y;  // REPLAY.PIX
  int32_t strip_x, strip_y;  // RBUTTONS.PIX, the button strip
  int32_t button_row_y;      // the lit state button and CAMERA.PIX
  int32_t lit_x[7];          // the lit button: rewound, rewinding, back, paused, playing, winding, wound
  int32_t camera_button_x;   // CAMERA.PIX
  int32_t camera_name_x;     // the camera's name ends here
  int32_t camera_name_y;
};

// One layout record: signed 32-bit words in a fixed order. Each group is read by
// the screen named beside it; the unused words are kept so that the words stay
// at their places.
struct tGraf_data {
  int32_t width, height;                                     // 0, 1: select the record
  int32_t save_row_pitch;                                    // 2: load and save screens: row pitch of the slot list
  int32_t save_first_row_y;                                  // 3: y of the list's first row
  int32_t rolling_letter_x_pitch;                            // 4: x step between rolling letters
  int32_t save_name_x;                                       // 5: x of the name column
  int32_t save_number_x;                                     // 6: x of the number column
  int32_t save_extra_x;                                      // 7: a further column
  int32_t rolling_letter_rows;                               // 8: pixel rows drawn of a rolling drum
  int32_t rolling_letter_y_pitch;                            // 9: vertical pitch of letters on a drum
  int32_t rolling_letter_row_offsets[kRolling_letter_rows];  // 10-50: drum row of each drawn row
  int32_t choose_name_y;                                     // 51: character choice: name row
  int32_t choose_name_x[2];                                  // 52, 53: name x of player 0 and 1
  int32_t choose_prompt_x[2];                                // 54, 55: prompt x of player 0 and 1
  int32_t choose_prompt_y;                                   // 56
  int32_t choose_panels[2][4];                               // 57-64: the two panels (left, top, right, bottom)
  int32_t cockpit_origin_x;                                  // 65: subtracted from a car's cockpit positions
  int32_t cockpit_origin_y;                                  // 66
  int32_t view_slide_width;                                  // 67: slide distance of a view-layout change
  int32_t view_slide_height;                                 // 68
  int32_t sound_dial[6];        // 69-74: the dials' x (69, 70) and y (71, 72); the click centre in a dial (73, 74)
  int32_t start_race_panel[4];  // 75-78: information panel; 75, 76 also its text origin
  int32_t start_race_wipe[2];   // 79, 80: band of the panel wipes
  int32_t race_list[14];        // 81-94: race list geometry
  int32_t unused_95;
  int32_t grid_row_width;  // 96: grid picture: row width
  int32_t unused_97;
  int32_t grid_second_place_shift;  // 98: x shift of a row's second place
  int32_t unused_99[3];
  int32_t grid_top;  // 102
  int32_t unused_103;
  int32_t grid_bottom;    // 104
  int32_t shake_limit_x;  // 105: head-up offset limits of the screen shake
  int32_t shake_limit_y;  // 106
  int32_t unused_107[27];
  int32_t race_summary[9];  // 134-142: figure rectangle and text positions
  int32_t unused_143[12];
  int32_t lineup_name_rect[4];  // 155-158: line-up: name rectangle
  int32_t lineup_name_row;      // 159
  int32_t lineup_view[4];       // 160-163: 3D view x, y, width, height
  int32_t powerup_icons[11];    // 164-174: power-up icon positions and sizes
  int32_t unused_175;
  int32_t car_header_row;         // 176: car chooser: header row
  int32_t car_header_span[3];     // 177-179
  int32_t car_portrait_panel[4];  // 180-183: left, top, right, bottom
  int32_t car_portrait_wipe[2];   // 184, 185
  int32_t headup_map[4];          // 186-189: head-up map rectangle
  tReplay_layout replay;          // 190-204: the replay's overlay
  // 205-217: the network join list: the four columns' x (205-208), 209
  // unused, the first row's y and the rows' height (210, 211), the list area
  // (left, top, right, bottom: 212-215) and the network name's field (216, 217)
  int32_t net_game_list[13];
  int32_t unused_218[4];
  int32_t
      net_start_texts[6];  // 222-227: network start screen: icon x, name x, status x, first row, row pitch, buttons y
  int32_t unused_228[2];
  // 230-238: the key mapping's list: the left column's name and key x (230,
  // 231), the right column's (232, 233), the rows' pitch and the first row's
  // y (234, 235), the key-map row's y (236) and its glow's place (237, 238)
  int32_t key_mapping[9];
  int32_t controls_text[2];    // 239, 240: player controls and map overlay text
  int32_t net_scoreboard[15];  // 241-255: network scoreboard columns and rows, car icon column and height
  int32_t unused_256[16];
  int32_t net_type_race_centre[2];  // 272, 273: network game-type screen: the race line's centre
  int32_t net_type_description[4];  // 274-277: the type's description (left, top, right, bottom)
  int32_t net_summary[7];           // 278-284: icon, name, three figure columns, first row, row height
  int32_t options_picture[4];       // 285-288: options menu: NODETOPT.PIX (285, 286), NOSNDOPT.PIX (287, 288)
  int32_t unused_289;
  int32_t chat_line_y;  // 290
  int32_t unused_291[8];
  // 299-316: the opponent status panel left of the head-up map: width, height,
  // header x y, label x, name row y, health row y, value x, icon x y, icon
  // row height, first health block x y, block pitch, status line x y
  int32_t opponent_status[18];
  int32_t unused_317[7];
};
static_assert(sizeof(tGraf_data) == kGraf_data_words * sizeof(int32_t));

// The records in the order 320x200, 640x480.
extern const std::array<tGraf_data, 2> kGraf_data;

// The current record; the first record until SelectLayoutRecord runs.
extern const tGraf_data* gGraf_data;
// The race mode's record, whose sizes the head-up's images are made for.
const tGraf_data& RaceLayoutRecord();

// The index of the record of that size, -1 when there is none.
int FindLayoutRecord(int width, int height);
// The record whose width and height are the graphics mode's (gGraf_spec_index,
// chosen by PDSelectGraphicsSpec) becomes current, the race mode and the
// screen mode in use. None (or no such mode): fatal error 24 "Screen
// width/height doesn't match graf data".
void SelectLayoutRecord();
// When the current layout index is not the race mode, the race mode becomes
// the current layout, graphics mode and record and the real back screen is
// selected. 1 when it switched, else 0.
int UseRaceScreenMode();
// When the current layout index is not 0 and is the race mode, all three
// become 0 and the off-screen back screen is selected. 1 when it switched.
int UseMenuScreenMode();
// The first record current again (tests).
void ResetGrafData();
