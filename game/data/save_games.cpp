// Making, writing and reading save games, field by field.
#include "game/data/save_games.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "engine/core/qv_core.h"
#include "game/data/general_parameters.h"
#include "game/data/opponents.h"
#include "game/data/races.h"
#include "game/records/program_state.h"
#include "os/os.h"
#include "services/atomic_file.h"
#include "services/binary_io.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/memory_classes.h"

// Moves games between the program state, tSaved_game records and the slot files. Saving fills a
// record, encodes it, adds the check sum and swaps part of the image before writing; loading swaps
// back first, then decodes and checks. gSaved_games owns one record per slot, with NULL for a slot
// that has no good file. The race and opponent lists must be loaded before save games are read,
// because the index checks use their counts.
tSaved_game* gSaved_games[kSave_slot_count];
tSaved_game* gRace_start_snapshot = nullptr;
int gLast_saved_slot = -1;
bool gLast_save_written = false;

namespace {

// The one-byte key of the check sum; files are only read back with the same key.
constexpr uint8_t kCheck_sum_key = 0x5B;
// Everything before the check sum, which takes the four bytes after the version and cannot cover
// itself.
constexpr size_t kSummed_bytes = 956;
// The big-endian part of the file: from credits to the version.
constexpr size_t kBig_endian_first = 652;
// The range is 76 words of 4 bytes, from 652 up to 956; the check sum behind it is not swapped.
constexpr size_t kBig_endian_end = 956;

// The memory comes zeroed, so fields that MakeSavedGame does not set, such as the save name, start
// out empty.
tSaved_game* NewRecord(uint8_t mem_class) {
  auto* record = static_cast<tSaved_game*>(QvMemCalloc(1, sizeof(tSaved_game), mem_class));
  if (!record) FatalError(kFatal_out_of_memory, "save game");
  return record;
}

// The rest of the field is filled with zeros, so leftovers behind the terminator reach neither the
// file nor the check sum: "ABC" in a 14-byte field is 3 letters and 11 zeros. field may be 16 at
// most, the size of the buffer.
void WriteText(tByte_writer* w, const char* text, size_t field) {
  uint8_t bytes[16] = {};
  memcpy(bytes, text, strnlen(text, field));
  WriteBytes(w, bytes, field);
}

void ReadText(tByte_reader* r, char* out, size_t field) {
  ReadBytes(r, out, field);
  // The last byte is overwritten, so the text is terminated whatever the file holds; a 14-byte
  // field yields 13 characters at most.
  out[field - 1] = '\0';
}

void WriteInts(tByte_writer* w, const int32_t* values, size_t n) {
  for (size_t i = 0; i < n; ++i) WriteS32(w, values[i]);
}
void ReadInts(tByte_reader* r, int32_t* values, size_t n) {
  for (size_t i = 0; i < n; ++i) values[i] = ReadS32(r);
}

void SlotPath(int slot, char* path, size_t size) {
  char name[] = "SAVE0";
  // One digit is replaced, so slot 3 gives SAVE3; this holds for slots 0 to 9 only.
  name[4] = static_cast<char>('0' + slot);
  char folder[kMax_path_length];
  PathJoin(folder, DataDirectory(), "SAVEGAME");
  PathJoin(path, size, folder, name);
}

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// A loaded record is outside input: every index it holds that the game will
// use must name something. Of the owned cars the file keeps all 60 words but
// not how many are owned, so only the first, which every game has from its
// start, is known to be in use; the others may hold values of an earlier game
// and are checked against the owned-car count where they are used.
bool Plausible(const tSaved_game& g) {
  if (g.version != kSaved_game_version) return false;
  if (!InRange(g.difficulty, 0, 2) || !InRange(g.player_character, 0, 1)) return false;
  // previous_race may be -1, current_race may not. With an empty race list the upper bound is -1
  // and no record passes.
  if (!InRange(g.current_race, 0, gRace_count - 1) || !InRange(g.previous_race, -1, gRace_count - 1)) return false;
  if (!InRange(g.player_car_index, 0, gOpponent_count - 1)) return false;
  if (!InRange(g.owned_cars[0], 0, gOpponent_count - 1)) return false;
  for (int i = 0; i < 3; ++i)
    if (!InRange(g.upgrade_levels[i], 0, kFactor_table_size - 1) ||
        !InRange(g.upgrade_maxima[i], 0, kFactor_table_size - 1))
      return false;
  return true;
}

// The record of one slot file, or NULL when it is not a good save game.
tSaved_game* ReadSlot(int slot) {
  char path[kMax_path_length];
  SlotPath(slot, path, sizeof path);
  FILE* f = VXfopen(path, "rb");
  if (!f) return nullptr;
  tByte_reader r = ReaderFromStream(f, path);
  // The extra byte exposes a file that is too long: n then becomes kSaved_game_size + 1 and
  // ReadSavedGame refuses the length, as it does for a short file.
  uint8_t bytes[kSaved_game_size + 1];
  size_t n = std::min(ReaderRemaining(r), sizeof bytes);
  bool read = ReadBytes(&r, bytes, n);
  fclose(f);
  tSaved_game game;
  if (!read || !ReadSavedGame({bytes, n}, &game)) return nullptr;
  // Allocated only after the checks, so a refused file leaves nothing to free.
  tSaved_game* record = NewRecord(kMem_saved_game);
  *record = game;
  return record;
}

}  // namespace

uint32_t SavedGameCheckSum(std::span<const uint8_t, kSaved_game_size> image) {
  uint32_t a = 0;
  for (size_t i = 0; i < kSummed_bytes; ++i) {
    uint32_t t = a + static_cast<uint32_t>(image[i] ^ kCheck_sum_key);
    // The rotation carries low bits to the top, so the order of the bytes matters. If the first
    // byte is 0, t is 0x5B and a becomes 0xB6000000.
    a ^= std::rotr(t, 7);
  }
  return a;
}

bool ReadSavedGame(std::span<const uint8_t> bytes, tSaved_game* game) {
  if (bytes.size() != kSaved_game_size) return false;
  uint8_t image[kSaved_game_size];
  // The swap works in place, so it is done on a copy and the caller's bytes stay unchanged.
  memcpy(image, bytes.data(), sizeof image);
  SwapSavedGame(image);
  DecodeSavedGame(image, game);
  // The sum is taken over the swapped-back image, the same form SaveGameToSlot sums before its own
  // swap.
  return game->check_sum == SavedGameCheckSum(image) && Plausible(*game);
}

// The order and widths of these writes are the file format. DecodeSavedGame must mirror them, and
// SwapSavedGame relies on credits starting at byte 652.
void EncodeSavedGame(const tSaved_game& g, tSave_image image) {
  tByte_writer w = WriterToMemory(image);
  WriteText(&w, g.save_name, 16);
  WriteText(&w, g.car_file_name, 16);
  WriteText(&w, g.player_names[0], 14);
  WriteText(&w, g.player_names[1], 14);
  WriteInts(&w, g.race_play_counts, kSaved_races);
  WriteInts(&w, g.opponent_values, kSaved_opponents);
  WriteS32(&w, g.credits);
  WriteS32(&w, g.rank);
  WriteS32(&w, g.difficulty);
  WriteS32(&w, g.race_selection_2);
  WriteS32(&w, g.race_selection_1);
  WriteInts(&w, g.owned_cars, 60);
  WriteS32(&w, g.player_car_index);
  WriteS32(&w, g.current_race);
  WriteS32(&w, g.previous_race);
  WriteS32(&w, g.player_character);
  WriteInts(&w, g.upgrade_levels, 3);
  WriteInts(&w, g.upgrade_maxima, 3);
  WriteS32(&w, g.version);
  WriteU32(&w, g.check_sum);
}

void DecodeSavedGame(std::span<const uint8_t, kSaved_game_size> image, tSaved_game* g) {
  tByte_reader r = ReaderFromMemory(image, "save game");
  ReadText(&r, g->save_name, 16);
  g->save_name[kSave_name_length] = '\0';
  ReadText(&r, g->car_file_name, 16);
  ReadText(&r, g->player_names[0], 14);
  ReadText(&r, g->player_names[1], 14);
  ReadInts(&r, g->race_play_counts, kSaved_races);
  ReadInts(&r, g->opponent_values, kSaved_opponents);
  g->credits = ReadS32(&r);
  g->rank = ReadS32(&r);
  g->difficulty = ReadS32(&r);
  g->race_selection_2 = ReadS32(&r);
  g->race_selection_1 = ReadS32(&r);
  ReadInts(&r, g->owned_cars, 60);
  g->player_car_index = ReadS32(&r);
  g->current_race = ReadS32(&r);
  g->previous_race = ReadS32(&r);
  g->player_character = ReadS32(&r);
  ReadInts(&r, g->upgrade_levels, 3);
  ReadInts(&r, g->upgrade_maxima, 3);
  g->version = ReadS32(&r);
  g->check_sum = ReadU32(&r);
}

// Reverses each 4-byte word, A B C D to D C B A. Applying it twice restores the image, so saving
// and loading share it.
void SwapSavedGame(tSave_image image) {
  for (size_t at = kBig_endian_first; at < kBig_endian_end; at += 4) std::reverse(&image[at], &image[at] + 4);
}

void MakeSavedGame(tSaved_game** record) {
  // An existing record is reused and overwritten; a new one is made only for a null pointer, and
  // it then belongs to the caller's pointer.
  if (!*record) *record = NewRecord(kMem_new_save_game);
  tSaved_game& g = **record;
  const tProgram_state& s = gProgram_state;
  g.difficulty = s.difficulty;
  g.version = kSaved_game_version;
  g.player_character = s.player_character;
  g.race_selection_2 = s.race_selection[1];
  g.race_selection_1 = s.race_selection[0];
  g.current_race = s.current_race;
  // Places beyond the loaded list are set to 0, so a reused record keeps no counts of races that
  // are not there. The opponents below are treated alike.
  for (int i = 0; i < kSaved_races; ++i) g.race_play_counts[i] = i < gRace_count ? gRace_list[i].play_count : 0;
  for (int i = 0; i < kSaved_opponents; ++i) g.opponent_values[i] = i < gOpponent_count ? gOpponents[i].game_value : 0;
  g.credits = s.credits;
  g.rank = s.rank;
  StrCopyBounded(g.car_file_name, sizeof g.car_file_name, s.player_car_file_name);
  StrCopyBounded(g.player_names[0], sizeof g.player_names[0], s.player_names[0]);
  StrCopyBounded(g.player_names[1], sizeof g.player_names[1], s.player_names[1]);
  g.player_car_index = s.player_car_index;
  g.previous_race = s.last_race;
  memcpy(g.owned_cars, s.owned_cars, sizeof g.owned_cars);
  memcpy(g.upgrade_levels, s.player_car.upgrade_levels, sizeof g.upgrade_levels);
  memcpy(g.upgrade_maxima, s.player_car.upgrade_maxima, sizeof g.upgrade_maxima);
}

int SaveGameToSlot(int slot, const char* typed_name, int refuse) {
  gLast_save_written = false;
  // The slot is returned here too, so the result does not tell whether anything was saved;
  // gLast_save_written does.
  if (refuse || slot < 0 || slot >= kSave_slot_count) return slot;
  gLast_saved_slot = slot;
  MakeSavedGame(&gSaved_games[slot]);
  tSaved_game& g = *gSaved_games[slot];
  // The snapshot replaces the whole record, name included, which is why the typed name is filled
  // in only afterwards.
  if (gRace_start_snapshot) g = *gRace_start_snapshot;
  memset(g.save_name, 0, sizeof g.save_name);
  StrCopyBounded(g.save_name, kSave_name_length + 1, typed_name ? typed_name : "");
  uint8_t image[kSaved_game_size];
  g.check_sum = 0;
  EncodeSavedGame(g, image);
  // The sum needs the encoded bytes, so the record is encoded once to compute it and again to put
  // it into the image. Both come before the swap.
  g.check_sum = SavedGameCheckSum(image);
  EncodeSavedGame(g, image);
  SwapSavedGame(image);

  char path[kMax_path_length];
  SlotPath(slot, path, sizeof path);
  char folder[kMax_path_length];
  PathJoin(folder, DataDirectory(), "SAVEGAME");
  OsMakeDir(folder);  // a first save makes the folder
  PDClearReadOnlyAttribute(path);
  // Written whole or not at all: a slot that cannot be written keeps its old file.
  gLast_save_written =
      WriteFileAtomically(path, "wb", [&image](FILE* f) { return fwrite(image, 1, sizeof image, f) == sizeof image; });
  return slot;
}

void LoadSaveGames() {
  for (int slot = 0; slot < kSave_slot_count; ++slot) {
    // The old record goes first, and a missing or refused file then leaves NULL, so the table
    // mirrors the disk after the loop.
    if (gSaved_games[slot]) QvMemFree(gSaved_games[slot]);
    gSaved_games[slot] = ReadSlot(slot);
  }
}

void FreeSavedGames() {
  for (tSaved_game*& slot : gSaved_games) {
    if (slot) QvMemFree(slot);
    // Cleared pointers make a second call harmless and let a later save allocate a new record.
    slot = nullptr;
  }
  if (gRace_start_snapshot) QvMemFree(gRace_start_snapshot);
  gRace_start_snapshot = nullptr;
  gLast_saved_slot = -1;
}
