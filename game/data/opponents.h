// The opponents file OPPONENT.TXT: every opponent's names, rank, strength,
// availability, pictures, car and information pages.
#pragma once

#include <cstdint>

struct tText_page;

constexpr int kMax_opponents = 48;  // the most a save game keeps
constexpr int kOpponent_name_size = 24;
constexpr int kOpponent_file_name_size = 14;

struct tOpponent {
  char name[kOpponent_name_size];
  char short_name[kOpponent_name_size];
  char mug_shot_name[kOpponent_file_name_size];
  char car_file_name[kOpponent_file_name_size];
  char second_flic_name[kOpponent_file_name_size];
  void* mug_shot;  // the FLIC in memory, loaded on demand
  void* second_flic;
  uint32_t mug_shot_size;
  uint32_t second_flic_size;
  int32_t rank;
  int32_t strength_rating;  // 1-based
  int32_t game_value;       // cleared at game start, kept in save games
  int32_t page_count;
  int32_t availability;  // 0 never, 1 eagle, 2 hawk, 3 all; -1 none of these
  uint8_t grudge;
  tText_page* pages;
};

extern tOpponent* gOpponents;
extern int gOpponent_count;

// Reads OPPONENT.TXT (missing: fatal error 54). A name line "END", or no "END"
// line after the last opponent, is fatal error 55; more than 48 opponents, a
// file name longer than its field or a file that ends inside the pages is
// fatal error 115. Names are cut to 23 characters.
void LoadOpponents();
// Loads the opponent's mug-shot FLIC into memory unless it is there; a
// negative index does nothing; failure is fatal error 56.
void LoadOpponentMugShot(int index);
// Frees opponent index's mug shot; nothing for a negative index or one not loaded.
void FreeOpponentMugShot(int index);
// Frees the opponents and their pages and FLICs (for tests and shutdown).
void FreeOpponents();
