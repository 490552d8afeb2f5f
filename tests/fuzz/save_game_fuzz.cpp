// Fuzz target: arbitrary bytes as a save-game slot file. The reader must
// refuse anything but a good 960-byte save game, and what it accepts must
// hold terminated names and indices within the loaded game.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "game/data/opponents.h"
#include "game/data/races.h"
#include "game/data/save_games.h"

namespace {

// The input with its check sum made good, so the checks behind it are reached.
void Resum(const uint8_t* data, uint8_t* image) {
  memcpy(image, data, kSaved_game_size);
  SwapSavedGame(std::span<uint8_t, kSaved_game_size>(image, kSaved_game_size));
  uint32_t sum = SavedGameCheckSum(std::span<const uint8_t, kSaved_game_size>(image, kSaved_game_size));
  memcpy(image, data, kSaved_game_size);
  for (int i = 0; i < 4; ++i) image[956 + i] = static_cast<uint8_t>(sum >> (8 * i));
}

void Check(const uint8_t* data, size_t size);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A loaded game of three races and five opponents.
  gRace_count = 3;
  gOpponent_count = 5;
  Check(data, size);
  if (size == kSaved_game_size) {
    uint8_t resummed[kSaved_game_size];
    Resum(data, resummed);
    Check(resummed, size);
  }
  return 0;
}

namespace {

void Check(const uint8_t* data, size_t size) {
  tSaved_game game;
  if (!ReadSavedGame(std::span<const uint8_t>(data, size), &game)) return;
  if (size != kSaved_game_size || strlen(game.save_name) > 12 || strlen(game.car_file_name) > 15 ||
      strlen(game.player_names[0]) > 13 || strlen(game.player_names[1]) > 13)
    abort();
  if (game.current_race < 0 || game.current_race >= gRace_count || game.player_car_index < 0 ||
      game.player_car_index >= gOpponent_count || game.difficulty < 0 || game.difficulty > 2)
    abort();
  // What was accepted writes back to the same bytes.
  uint8_t image[kSaved_game_size];
  EncodeSavedGame(game, image);
  SwapSavedGame(image);
  if (memcmp(image + 60, data + 60, kSaved_game_size - 60) != 0) abort();
}

}  // namespace
