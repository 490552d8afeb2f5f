// The options file OPTIONS.TXT and the network settings records.
//
// Value keys stand with their value on one line ("EVolume 4"); text keys stand
// with a number on one line and the text on the next ("PlayerName 0", then the
// name); "NETSETTINGS n" is followed by eleven data lines, one int each. The
// reader takes keys in any order and compares them exactly; the writer puts
// them in a fixed order.
#pragma once

#include <cstdint>
#include <cstdio>

// One network game type's settings; memory order differs from the text order.
struct tNet_options {
  int32_t show_cars_on_map;
  int32_t show_peds_on_map;
  int32_t allow_taunts;
  int32_t show_pickups_on_map;
  int32_t pickup_respawn;
  int32_t open_game;
  int32_t starting_credits_index;
  int32_t grid_start;
  int32_t target_value;  // set by the network race set-up, in no file
  int32_t random_car_selection;
  int32_t race_order;
  int32_t car_choice_mode;
};

constexpr int kNet_settings_count = 8;  // game types 0..6 and the current record
constexpr int kCurrent_net_settings = 7;

// The player names start-up gives and the writer puts for an empty name.
constexpr const char* kDefault_player_names[2] = {"KRUNCHER", "VELVETINE"};

extern tNet_options gNet_settings[kNet_settings_count];
// The network game's type (the game record's type; the last one played).
extern int gNet_game_type;
enum : int {
  kNet_type_survival = 0,     // health; a wasted car is out; the last one in wins
  kNet_type_kills = 1,        // +1 for each car wasted; the target wins
  kNet_type_points = 2,       // halved when wasted; the type-2 target wins
  kNet_type_checkpoints = 3,  // every checkpoint once, in any order
  kNet_type_sequence = 4,     // checkpoints in order; the last each frame is out
  kNet_type_tag_out = 5,      // time as the tagged player; the target puts you out
  kNet_type_tag = 6,          // time as the tagged player; the target wins
};
// The tag games: one player at a time is the tagged player.
constexpr bool IsTagGameType(int type) { return type == kNet_type_tag_out || type == kNet_type_tag; }
// The games the last player still in wins; who is out watches the others.
constexpr bool IsLastPlayerInGameType(int type) {
  return type == kNet_type_survival || type == kNet_type_sequence || type == kNet_type_tag_out;
}

// Sets the defaults (volumes 4, map mode 1, map render rectangle 6, 6, 64, 40,
// transparency 0, head-up map 228, 150, 48, 48, the network and movie
// defaults), then reads OPTIONS.TXT when it exists. A player name or the
// network name is cut to 13 characters; a key-map index outside 0..3 or a
// camera type outside 0..8 is ignored. The head-up map render rectangle ends
// as 80, 400, 128, 80 whatever the file said. 1 when the file was read, 0 when
// it is missing.
int LoadOptions();
// Reads the keyed lines of an open options file to its end into the settings.
void ReadOptionsFile(FILE* f);
// Rewrites OPTIONS.TXT whole (read-only cleared first): 1, or 0 when it
// cannot be opened or a write fails.
int SaveOptions();
// A record's fields in text order (the order of the files' lines and of the
// network options screen's rows), and the largest value each may hold (all
// start at 0): check boxes and two-way choices 1, the car choice mode 3, the
// starting credits index 4.
constexpr int kNet_fields = 11;
constexpr int kNet_field_max[kNet_fields] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 4};
int32_t* NetSettingsField(tNet_options* options, int field);
// The eleven int lines of one record, in text order. With a source (a data
// file's name) a value outside its field's range, or a file that ends
// before the record does, is fatal error 115 naming the file and line;
// without one the values are taken as they are (their
// users keep them in range).
void ReadNetSettings(FILE* f, const char* source, tNet_options* options);
// Every network settings record and the game type back to zero (for tests).
void ResetNetSettings();
// "NETSETTINGS n", a blank line, the eleven lines with their comments and a
// blank line; false when a write fails.
bool WriteNetSettings(FILE* f, int n);
