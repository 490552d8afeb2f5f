// Save games: the byte layout, the check sum, the slots and bad files.
#include "game/data/save_games.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <string>
#include <vector>

#include "game/data/opponents.h"
#include "game/data/races.h"
#include "support/file_size_limit.h"
#include "support/game_fixture.h"

namespace {

// Fills the program state with values that can be recognised in a saved file, and reads and writes
// slot files as raw bytes. The base SetUp runs first because the temporary folder and the cleared
// state come from it. The race and opponent counts set here are also the limits against which
// loaded games are checked.
class SaveGames : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    // Three races and five opponents are loaded.
    gRace_count = 3;
    for (int i = 0; i < 3; ++i) gRace_list[i].play_count = 10 + i;
    gOpponent_count = 5;
    gOpponents = static_cast<tOpponent*>(QvMemCalloc(5, sizeof(tOpponent), kMem_oppo_array));
    // Opponent 4 gets 5 * 0x01020304 = 0x050A0F14. All four bytes differ, so a wrong byte order is
    // visible.
    for (int i = 0; i < 5; ++i) gOpponents[i].game_value = 0x01020304 * (i + 1);
    tProgram_state& s = gProgram_state;
    s.credits = 0x11223344;
    s.rank = 42;
    s.difficulty = 2;
    s.race_selection[0] = 5;
    s.race_selection[1] = 6;
    s.current_race = 1;
    s.last_race = -1;
    s.player_character = 1;
    s.player_car_index = 4;
    // The remainder keeps each car within the five opponents, 0 to 4. Car 7 is 2 and car 59 is 4,
    // the values the tests look for.
    for (int i = 0; i < 60; ++i) s.owned_cars[i] = i % 5;
    strcpy(s.player_car_file_name, "EAGLE3.TXT");
    strcpy(s.player_names[0], "KRUNCHER");
    strcpy(s.player_names[1], "VELVETINE");
    const int32_t levels[3] = {1, 2, 3}, maxima[3] = {97, 98, 99};
    memcpy(s.player_car.upgrade_levels, levels, sizeof levels);
    memcpy(s.player_car.upgrade_maxima, maxima, sizeof maxima);
  }
  // A missing file gives an empty vector, because a stream that failed to open yields no
  // characters. The refused-save test relies on this.
  std::vector<uint8_t> File(int slot) const {
    std::ifstream in(tmp_.path() + "/DATA/SAVEGAME/SAVE" + std::to_string(slot), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(int slot, const std::vector<uint8_t>& bytes) const {
    tmp_.Write("DATA/SAVEGAME/SAVE" + std::to_string(slot), std::string(bytes.begin(), bytes.end()));
  }
};

uint32_t Little(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is made unsigned before the shift, so a byte of 0x80 or more does not end up in
  // the sign bit of an int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint32_t Big(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

TEST_F(SaveGames, GoldenBytes) {
  SaveGameToSlot(3, "My game", 0);
  std::vector<uint8_t> b = File(3);
  // The image is 956 bytes of data followed by a 4-byte sum.
  ASSERT_EQ(b.size(), 960u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[0])), "My game");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[16])), "EAGLE3.TXT");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[32])), "KRUNCHER");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[46])), "VELVETINE");
  EXPECT_EQ(Little(b, 60), 10u);  // play counts: little-endian
  EXPECT_EQ(Little(b, 68), 12u);
  // Three races fill offsets 60 to 71. The word for a race that is not loaded is written as 0.
  EXPECT_EQ(Little(b, 72), 0u);
  // The play counts take 100 words, from 60 to 459, so the values start at 460. They take 48 words
  // and end at 651.
  EXPECT_EQ(Little(b, 460 + 4 * 4), 0x01020304u * 5);  // game values: little-endian
  EXPECT_EQ(Big(b, 652), 0x11223344u);                 // the rest: big-endian
  EXPECT_EQ(Big(b, 656), 42u);
  EXPECT_EQ(Big(b, 660), 2u);
  EXPECT_EQ(Big(b, 664), 6u);  // race-selection word 2, then word 1
  EXPECT_EQ(Big(b, 668), 5u);
  // The last of the 60 owned cars is at 672 + 236 = 908, right before the car index at 912.
  EXPECT_EQ(Big(b, 672 + 4 * 59), 4u);
  EXPECT_EQ(Big(b, 912), 4u);
  EXPECT_EQ(Big(b, 916), 1u);
  EXPECT_EQ(Big(b, 920), 0xFFFFFFFFu);
  EXPECT_EQ(Big(b, 924), 1u);
  EXPECT_EQ(Big(b, 928 + 8), 3u);
  EXPECT_EQ(Big(b, 940), 97u);
  EXPECT_EQ(Big(b, 952), 6u);
  // The sum is over bytes 0..955 with every number little-endian.
  std::vector<uint8_t> host = b;
  // Turns the 76 big-endian words from 652 to 955 back to little-endian. The numbers before them
  // are stored that way already, and the names have no byte order.
  for (size_t at = 652; at < 956; at += 4) std::reverse(host.begin() + at, host.begin() + at + 4);
  uint32_t a = 0;
  // Works the sum out apart from the game's own function. The first byte is 'M', 0x4D: 0x4D ^ 0x5B
  // = 0x16, and turning 0x16 right by 7 bits gives 0x2C000000.
  for (size_t i = 0; i < 956; ++i) a ^= std::rotr(a + (host[i] ^ 0x5Bu), 7);
  EXPECT_EQ(Little(b, 956), a);
  // Saving the same game again gives the same bytes.
  SaveGameToSlot(3, "My game", 0);
  EXPECT_EQ(File(3), b);
}

TEST_F(SaveGames, CheckSumOfAKnownImage) {
  // Files are read back only by a build with the same key: this value must not change.
  uint8_t image[kSaved_game_size] = {};
  // The cast wraps the product at 256, so byte 37 holds 259 - 256 = 3.
  for (size_t i = 0; i < sizeof image; ++i) image[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(SavedGameCheckSum(image), 0x47AD8887u);
}

TEST_F(SaveGames, RoundTripAndLongNames) {
  // The name has 17 characters, and 12 are kept both in memory and on disk.
  SaveGameToSlot(0, "A name of fifteen", 0);
  EXPECT_STREQ(gSaved_games[0]->save_name, "A name of fi");  // 12 characters
  EXPECT_EQ(gLast_saved_slot, 0);
  // The records are dropped first, so whatever is checked after the load was read from the file.
  FreeSavedGames();
  LoadSaveGames();
  ASSERT_NE(gSaved_games[0], nullptr);
  for (int slot = 1; slot < kSave_slot_count; ++slot) EXPECT_EQ(gSaved_games[slot], nullptr);
  const tSaved_game& g = *gSaved_games[0];
  EXPECT_STREQ(g.save_name, "A name of fi");
  EXPECT_EQ(g.credits, 0x11223344);
  EXPECT_EQ(g.previous_race, -1);
  EXPECT_EQ(g.owned_cars[7], 2);
  EXPECT_EQ(g.opponent_values[2], 0x01020304 * 3);
  EXPECT_EQ(g.upgrade_maxima[2], 99);
}

TEST_F(SaveGames, RefusedSavesChangeNothing) {
  // Slot 2 is a good slot, so here the third argument alone refuses the save. The next two calls
  // fail on the slot number. A refused save still returns the slot it was given.
  EXPECT_EQ(SaveGameToSlot(2, "x", 1), 2);
  EXPECT_EQ(SaveGameToSlot(8, "x", 0), 8);
  EXPECT_EQ(SaveGameToSlot(-1, "x", 0), -1);
  EXPECT_EQ(gLast_saved_slot, -1);
  EXPECT_TRUE(File(2).empty());
}

TEST_F(SaveGames, ASlotThatCannotBeWrittenWholeKeepsItsOldFile) {
  SaveGameToSlot(3, "first", 0);
  EXPECT_TRUE(gLast_save_written);
  const std::vector<uint8_t> first = File(3);
  ASSERT_EQ(first.size(), kSaved_game_size);
  // Makes the second save differ from the first in more than its name, so an overwritten file
  // could not go unnoticed.
  gProgram_state.credits = 7;
  {
    // Half of the 960 bytes fit, so the write breaks off in the middle. The block ends the limit
    // before the file is read back.
    FileSizeLimit disk_full(kSaved_game_size / 2);
    SaveGameToSlot(3, "second", 0);
  }
  EXPECT_FALSE(gLast_save_written) << "the save screen can say the game was not saved";
  EXPECT_EQ(File(3), first);
  EXPECT_STREQ(gSaved_games[3]->save_name, "second") << "the record stays in memory";
}

TEST_F(SaveGames, TheSnapshotIsWhatIsSaved) {
  // Once a snapshot exists, the saved values come from it and not from the current state. Only the
  // name is taken from the save call.
  MakeSavedGame(&gRace_start_snapshot);
  gProgram_state.credits = 5;  // changed since the race began
  SaveGameToSlot(1, "snap", 0);
  EXPECT_EQ(gSaved_games[1]->credits, 0x11223344);
  EXPECT_STREQ(gSaved_games[1]->save_name, "snap");
}

TEST_F(SaveGames, AnyFlippedByteIsRejected) {
  SaveGameToSlot(0, "flip", 0);
  const std::vector<uint8_t> good = File(0);
  // Steps of 7 reach names, numbers and, at offset 959, the stored sum itself. Flipping a bit
  // guarantees that the byte changes.
  for (size_t at = 0; at < 960; at += 7) {
    std::vector<uint8_t> bad = good;
    bad[at] ^= 0x10;
    WriteFile(0, bad);
    LoadSaveGames();
    EXPECT_EQ(gSaved_games[0], nullptr) << "byte " << at;
  }
}

// A saved image with one field changed and its sum made good again.
std::vector<uint8_t> Resummed(std::vector<uint8_t> file, size_t at, uint32_t big_endian_value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(big_endian_value >> (24 - 8 * i));
  SwapSavedGame(std::span<uint8_t, kSaved_game_size>(file.data(), kSaved_game_size));
  uint32_t sum = SavedGameCheckSum(std::span<const uint8_t, kSaved_game_size>(file.data(), kSaved_game_size));
  SwapSavedGame(std::span<uint8_t, kSaved_game_size>(file.data(), kSaved_game_size));
  for (int i = 0; i < 4; ++i) file[956 + i] = static_cast<uint8_t>(sum >> (8 * i));
  return file;
}

TEST_F(SaveGames, BadSlotsReadAsEmpty) {
  // Slot 0 stays good throughout. Checking it in each round shows that a bad file in slot 5 does
  // not stop the other slots from loading.
  SaveGameToSlot(0, "good", 0);
  const std::vector<uint8_t> good = File(0);
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  // The sizes are wrong by one byte, 959 and 961, or there are no bytes at all. The other cases
  // carry a correct sum, so only the check on the field itself can refuse them. Most values lie
  // just outside a limit: race 3 of three, car 5 of five, upgrade level 100 where 99 is accepted.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"long", longer},
      {"version 5", Resummed(good, 952, 5)},
      {"difficulty 3", Resummed(good, 660, 3)},
      {"character 2", Resummed(good, 924, 2)},
      {"race past the list", Resummed(good, 916, 3)},
      {"negative race", Resummed(good, 916, 0xFFFFFFFF)},
      {"previous race past the list", Resummed(good, 920, 3)},
      {"car past the opponents", Resummed(good, 912, 5)},
      {"first owned car past the opponents", Resummed(good, 672, 5)},
      {"first owned car negative", Resummed(good, 672, 0x80000000)},
      {"upgrade level 100", Resummed(good, 928, 100)},
      {"upgrade maximum negative", Resummed(good, 944, 0xFFFFFFFF)},
  };
  for (const Case& c : cases) {
    WriteFile(5, c.bytes);
    LoadSaveGames();
    EXPECT_NE(gSaved_games[0], nullptr) << c.what;
    EXPECT_EQ(gSaved_games[5], nullptr) << c.what;
  }
  // The other owned-car words may hold anything an earlier game left there:
  // the file does not say how many cars are owned.
  for (uint32_t old_value : {5u, 0xFFFFFFFFu}) {
    WriteFile(5, Resummed(good, 672 + 4 * 59, old_value));
    LoadSaveGames();
    ASSERT_NE(gSaved_games[5], nullptr) << old_value;
    EXPECT_EQ(gSaved_games[5]->owned_cars[59], static_cast<int32_t>(old_value));
  }
  // A good file with names that fill their fields reads back terminated.
  std::vector<uint8_t> full = good;
  // Covers the four name fields, bytes 0 to 59, without leaving a terminator in any of them. The
  // loader must put one in: 15 characters remain of the 16-byte car name and 13 of a 14-byte
  // player name.
  for (size_t at = 0; at < 60; ++at) full[at] = 'N';
  // Writes the credits that are already there; the call is wanted only for its new sum.
  WriteFile(6, Resummed(full, 652, 0x11223344));
  LoadSaveGames();
  ASSERT_NE(gSaved_games[6], nullptr);
  EXPECT_EQ(strlen(gSaved_games[6]->save_name), 12u);
  EXPECT_EQ(strlen(gSaved_games[6]->car_file_name), 15u);
  EXPECT_EQ(strlen(gSaved_games[6]->player_names[1]), 13u);
}

}  // namespace
