// Save games: eight slots, each the 960-byte file SAVEGAME\SAVEn of the data
// directory, holding a snapshot of a single-player game taken at race start.
//
// File layout (byte offsets): 0 save name (16, 12 characters at most), 16 the
// player's car file name (16), 32 and 46 the player names (14 each), 60 the
// race play counts (100 x i32, little-endian), 460 the opponents' game values
// (48 x i32, little-endian), then big-endian i32s: 652 credits, 656 rank, 660
// difficulty, 664 race-selection word 2, 668 word 1, 672 the 60 owned cars,
// 912 player car index, 916 current race, 920 previous race, 924 player
// character, 928 upgrade levels (3), 940 upgrade maxima (3), 952 version 6;
// 956 the check sum (u32, little-endian) of bytes 0..955 with every number
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

constexpr int kSave_slot_count = 8;
constexpr size_t kSaved_game_size = 960;
constexpr int kSaved_game_version = 6;
constexpr int kSave_name_length = 12;
constexpr int kSaved_races = 100;
constexpr int kSaved_opponents = 48;

// A save game in memory, every number in host order.
struct tSaved_game {
  char save_name[16];
  char car_file_name[16];
  char player_names[2][14];
  int32_t race_play_counts[kSaved_races];
  int32_t opponent_values[kSaved_opponents];
  int32_t credits;
  int32_t rank;
  int32_t difficulty;
  int32_t race_selection_2;
  int32_t race_selection_1;
  int32_t owned_cars[60];
  int32_t player_car_index;
  int32_t current_race;
  int32_t previous_race;
  int32_t player_character;
  int32_t upgrade_levels[3];
  int32_t upgrade_maxima[3];
  int32_t version;
  uint32_t check_sum;
};

using tSave_image = std::span<uint8_t, kSaved_game_size>;

// The slots (NULL: empty), the race-start snapshot and the slot saved last.
extern tSaved_game* gSaved_games[kSave_slot_count];
extern tSaved_game* gRace_start_snapshot;
extern int gLast_saved_slot;
// Whether the last SaveGameToSlot wrote its slot file, for the save screen to
// tell the player when the game was not saved.
extern bool gLast_save_written;

// Fills *record from the game state, allocating it zero-filled when NULL.
void MakeSavedGame(tSaved_game** record);
// The save screen's action: unless refuse is set or the slot is not 0..7,
// makes the slot's record (a copy of the race-start snapshot when there is
// one) with the typed name (its first 12 characters), sums it and writes it
// whole or not at all (gLast_save_written); a file that cannot be written
// leaves the old file and the record in memory. Returns slot.
int SaveGameToSlot(int slot, const char* typed_name, int refuse);
// Reads the eight slot files; a missing, short, long, damaged or foreign file,
// a wrong version, or an index outside the loaded races, opponents,
// characters, difficulties or upgrade levels gives an empty slot. Of the owned
// cars only the first is checked: the file does not say how many are owned.
void LoadSaveGames();
// Reads a slot file's bytes: true with *game filled when they are a good save
// game (the length, the check sum, the version and every index, as above).
bool ReadSavedGame(std::span<const uint8_t> bytes, tSaved_game* game);
// Byte-swaps the big-endian fields of a 960-byte image in place, between the
// file's order and the all-little-endian order the check sum is taken over.
void SwapSavedGame(tSave_image image);

// The record as its all-little-endian image, and back (no checks); the check
// sum over an image's first 956 bytes.
void EncodeSavedGame(const tSaved_game& record, tSave_image image);
void DecodeSavedGame(std::span<const uint8_t, kSaved_game_size> image, tSaved_game* record);
uint32_t SavedGameCheckSum(std::span<const uint8_t, kSaved_game_size> image);
// Frees every slot and the snapshot (for tests and shutdown).
void FreeSavedGames();
