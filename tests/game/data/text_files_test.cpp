// The race lists and race information, the opponents file, the screen texts
// and the key maps.
#include <gtest/gtest.h>

#include <string>

#include "game/data/general_parameters.h"
#include "game/data/key_map.h"
#include "game/data/misc_text.h"
#include "game/data/opponents.h"
#include "game/data/races.h"
#include "services/game_clock.h"
#include "support/game_fixture.h"

namespace {

// A race is a name line, a line of three pictures, a track file line and then its pages. The
// default "0" means no pages, which makes four lines; tests that expect a line number in a message
// count on this.
std::string RaceBlock(int i, const std::string& pages = "0\n") {
  return "Race " + std::to_string(i) + "\nA.FLI,B.FLI,C.FLI\nT" + std::to_string(i) + ".TXT\n" + pages;
}

// The list opens with a note line, which the reader must skip, and ends with END, which stops the
// count.
std::string RaceList(int n) {
  std::string text = "# races\n";
  for (int i = 0; i < n; ++i) text += RaceBlock(i);
  return text + "END\n";
}

class Races : public GameDataTest {};

TEST_F(Races, RanksStepDownAndTheLastThreeStepOne) {
  gGeneral.race_list_value = 4;
  Data("RACES.TXT", RaceList(7));
  LoadRaceList(gRace_list, &gRace_count, -1);
  ASSERT_EQ(gRace_count, 7);
  // The required rank falls by 3 from 99 for the first six races, and the last race needs rank 1.
  // The steps follow another rule: the last three races step by 1 and those before them by 5.
  const int ranks[7] = {99, 96, 93, 90, 87, 84, 1};
  const int steps[7] = {5, 5, 5, 5, 1, 1, 1};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(gRace_list[i].rank_required, ranks[i]) << i;
    EXPECT_EQ(gRace_list[i].rank_step, steps[i]) << i;
    EXPECT_EQ(gRace_list[i].race_value, 4);
    EXPECT_EQ(gRace_list[i].name, "Race " + std::to_string(i));
  }
}

TEST_F(Races, TheListFileFollowsTheKind) {
  // Kind -1, which the other tests here use for the ordinary list, shares its file with kinds 3
  // and 4.
  for (int kind : {-1, 3, 4}) EXPECT_STREQ(RaceListFileName(kind), "RACES.TXT");
  for (int kind : {0, 1, 5, 6, 7}) EXPECT_STREQ(RaceListFileName(kind), "NETRACES.TXT");
  EXPECT_STREQ(RaceListFileName(2), "PEDRACES.TXT");
  Data("PEDRACES.TXT", RaceList(2));
  LoadRaceList(gRace_list, &gRace_count, 2);
  EXPECT_EQ(gRace_count, 2);
  // A missing list is named from the data folder on, wherever the game lies.
  SetDataDirectory((tmp_.path() + "/DATA").c_str());
  EXPECT_EXIT(LoadRaceList(gRace_list, &gRace_count, 0), testing::ExitedWithCode(15),
              "Can't open races file in DATA/NETRACES.TXT");
}

TEST_F(Races, InfoKeepsTheLastEightLinesOfAPage) {
  // The block says one page, at x 10 and y 20, with end frame 50, holding ten lines.
  std::string page = "1\n10,20\n0,50\n10\n";
  for (int i = 1; i <= 10; ++i) page += "line " + std::to_string(i) + "\n";
  // The page belongs to the second race, so the reader has to step over the first one to reach it.
  Data("RACES.TXT", RaceBlock(0) + RaceBlock(1, page) + "END\n");
  LoadRaceList(gRace_list, &gRace_count, -1);
  // The pictures named in the list are not on disk. In a single-player game the load below would
  // end the program.
  gNet_mode = eNet_mode_host;  // no pictures in network games
  LoadRaceInfo(1, &gRace_info);
  EXPECT_STREQ(gRace_info.name, "Race 1");
  EXPECT_STREQ(gRace_info.track_file_name, "T1.TXT");
  EXPECT_EQ(gRace_info.rank_required, 1);
  EXPECT_EQ(gRace_info.race_images[0], nullptr);
  ASSERT_EQ(gRace_info.page_count, 1);
  const tText_page& p = gRace_info.pages[0];
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 20);
  EXPECT_EQ(p.end_frame, 50);
  ASSERT_EQ(p.line_count, 8);
  EXPECT_STREQ(p.lines[0], "line 3");
  EXPECT_STREQ(p.lines[7], "line 10");
  CopyRaceTrackName(&gRace_info);
  EXPECT_STREQ(gProgram_state.track_file_name, "T1.TXT");
  DisposeRaceInfo(&gRace_info);

  // A race past the list's end keeps none of the race loaded before it.
  LoadRaceInfo(0, &gRace_info);
  // Makes sure that race 0 left a rank behind; without this the zeros below would prove nothing.
  ASSERT_NE(gRace_info.rank_required, 0);
  // The races are numbered from 0, so the count itself is the first index past the end.
  LoadRaceInfo(gRace_count, &gRace_info);
  EXPECT_EQ(gRace_info.rank_required, 0);
  EXPECT_EQ(gRace_info.rank_step, 0);
  EXPECT_EQ(gRace_info.race_value, 0);
  gNet_mode = eNet_mode_none;  // the single-player disposal frees the pages
  DisposeRaceInfo(&gRace_info);
}

// A network game's race information loads no pictures and no mug shots, and
// its disposal frees nothing: a mug shot the network screens loaded stays,
// and so do the pages, until the single-player disposal or the next load.
TEST_F(Races, ANetworkGamesDisposalFreesNothing) {
  Data("RACES.TXT", RaceBlock(0, "1\n10,20\n0,50\n1\nline\n") + "END\n");
  // The first line is the number of opponents. Nine lines follow for the one opponent, and then
  // END.
  Data("OPPONENT.TXT", "1\nA\nA\n1\n1\nall\nMUG.FLI\nCAR.TXT\nMUG.FLI\n0\nEND\n");
  Data("ANIM/MUG.FLI", "flic");
  LoadOpponents();
  LoadRaceList(gRace_list, &gRace_count, -1);
  // Loaded by hand, because LoadRaceInfo does not load mug shots in a network game.
  LoadOpponentMugShot(0);
  gRace_info.opponent_count = 1;
  gRace_info.opponents[0].index = 0;
  gNet_mode = eNet_mode_client;
  LoadRaceInfo(0, &gRace_info);
  DisposeRaceInfo(&gRace_info);
  EXPECT_NE(gOpponents[0].mug_shot, nullptr);
  EXPECT_EQ(gRace_info.page_count, 1);
  // Only the mode changes between the two disposals, so it alone decides whether the mug shot and
  // the pages are freed.
  gNet_mode = eNet_mode_none;
  DisposeRaceInfo(&gRace_info);
  EXPECT_EQ(gOpponents[0].mug_shot, nullptr);
  EXPECT_EQ(gRace_info.pages, nullptr);
}

TEST_F(Races, SinglePlayerInfoLoadsThePicturesAndMugShots) {
  Data("RACES.TXT", RaceBlock(0) + "END\n");
  Data("OPPONENT.TXT", "1\nA\nA\n1\n1\nall\nMUG.FLI\nCAR.TXT\nMUG.FLI\n0\nEND\n");
  // Each file holds its own path as text, so "flic ANIM/C.FLI" gives a known size of 15 bytes.
  for (const char* f : {"ANIM/A.FLI", "ANIM/B.FLI", "ANIM/C.FLI", "ANIM/MUG.FLI"}) Data(f, std::string("flic ") + f);
  LoadOpponents();
  LoadRaceList(gRace_list, &gRace_count, -1);
  gRace_info.opponent_count = 2;
  gRace_info.opponents[0].index = 0;
  // A negative index stands for no listed opponent. The load and the disposal must both step over
  // it, without using it as an index into gOpponents.
  gRace_info.opponents[1].index = -1;
  LoadRaceInfo(0, &gRace_info);
  ASSERT_NE(gRace_info.race_images[2], nullptr);
  EXPECT_EQ(gRace_info.race_image_sizes[2], strlen("flic ANIM/C.FLI"));
  EXPECT_NE(gOpponents[0].mug_shot, nullptr);
  DisposeRaceInfo(&gRace_info);
  EXPECT_EQ(gRace_info.race_images[0], nullptr);
  EXPECT_EQ(gOpponents[0].mug_shot, nullptr);

  std::remove((tmp_.path() + "/DATA/ANIM/B.FLI").c_str());
  EXPECT_EXIT(LoadRaceInfo(0, &gRace_info), testing::ExitedWithCode(15),
              "Can't load race map image in DATA/RACES.TXT \\(line 2\\)");
}

TEST_F(Races, RefusedLists) {
  Data("RACES.TXT", RaceList(kMax_races + 1));
  EXPECT_EXIT(LoadRaceList(gRace_list, &gRace_count, -1), testing::ExitedWithCode(15),
              "File DATA/RACES.TXT \\(line [0-9]+: more races than the 100 a save game keeps\\) is corrupted");
  // A track name that does not fit the game state's field.
  Data("RACES.TXT", "R\nA.FLI,B.FLI,C.FLI\nFOURTEENCHARSX\n0\nEND\n");
  LoadRaceList(gRace_list, &gRace_count, -1);
  gNet_mode = eNet_mode_host;
  EXPECT_EXIT(LoadRaceInfo(0, &gRace_info), testing::ExitedWithCode(15),
              "File DATA/RACES.TXT \\(line 3\\) is corrupted");
  // A file that ends inside a page.
  Data("RACES.TXT", "R\nA.FLI\nT.TXT\n1\n0,0\n0,0\n3\nonly one\n");
  EXPECT_EXIT(LoadRaceList(gRace_list, &gRace_count, -1), testing::ExitedWithCode(15),
              "File DATA/RACES.TXT \\(cut short at line 8\\) is corrupted");
  // A page count, and a page's line count, below 0.
  Data("RACES.TXT", "R\nA.FLI\nT.TXT\n-1\n");
  EXPECT_EXIT(LoadRaceList(gRace_list, &gRace_count, -1), testing::ExitedWithCode(15), "File DATA/RACES.TXT \\(line 4");
  Data("RACES.TXT", "R\nA.FLI\nT.TXT\n1\n0,0\n0,0\n-3\n");
  EXPECT_EXIT(LoadRaceList(gRace_list, &gRace_count, -1), testing::ExitedWithCode(15), "File DATA/RACES.TXT \\(line 7");
}

// ---------------------------------------------------------------- opponents

std::string Opponent(const std::string& name, const char* availability = "all") {
  return name + "\nShort " + name + "\n45\n3\n" + availability + "\nMUG.FLI\nCAR.TXT\nTWO.FLI\n0\n";
}

class Opponents : public GameDataTest {};

TEST_F(Opponents, ReadsEveryField) {
  // The three records try the availability words: "never" gives 0 and "hawk" gives 2. "All" with a
  // capital is not a known word and gives -1.
  Data("OPPONENT.TXT", "3\n" + Opponent("A", "never") + Opponent("A very long opponent name indeed", "hawk") +
                           Opponent("C", "All") + "END\n");
  LoadOpponents();
  ASSERT_EQ(gOpponent_count, 3);
  EXPECT_STREQ(gOpponents[0].name, "A");
  EXPECT_STREQ(gOpponents[0].short_name, "Short A");
  EXPECT_EQ(gOpponents[0].rank, 45);
  EXPECT_EQ(gOpponents[0].strength_rating, 3);
  EXPECT_STREQ(gOpponents[0].mug_shot_name, "MUG.FLI");
  EXPECT_STREQ(gOpponents[0].car_file_name, "CAR.TXT");
  EXPECT_STREQ(gOpponents[0].second_flic_name, "TWO.FLI");
  EXPECT_EQ(gOpponents[0].availability, 0);
  EXPECT_STREQ(gOpponents[1].name, "A very long opponent na");  // 23 characters
  EXPECT_EQ(gOpponents[1].availability, 2);
  EXPECT_EQ(gOpponents[2].availability, -1);  // keywords are exact
  EXPECT_EQ(gOpponents[2].mug_shot, nullptr);
}

TEST_F(Opponents, EndChecks) {
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"2\n" + Opponent("A") + "END\n",
       "Opponents count mismatches actual number of opponents in DATA/OPPONENT.TXT \\(line 11\\)"},
      {"1\n" + Opponent("A") + Opponent("B") + "END\n",
       "Opponents count mismatches actual number of opponents in DATA/OPPONENT.TXT \\(line 11\\)"},
      {"1\n" + Opponent("A"),
       "Opponents count mismatches actual number of opponents in DATA/OPPONENT.TXT \\(cut short at line 10\\)"},
      {"49\n", "File DATA/OPPONENT.TXT \\(line 1\\) is corrupted"},
      {"1\nA\nA\n1\n1\nall\nMUG.FLI\nCARFILENAMEXX.TXT\nMUG.FLI\n0\nEND\n",
       "File DATA/OPPONENT.TXT \\(line 8\\) is corrupted"},
  };
  for (const Case& c : cases) {
    Data("OPPONENT.TXT", c.text);
    EXPECT_EXIT(LoadOpponents(), testing::ExitedWithCode(15), c.message) << c.text;
  }
  EXPECT_EXIT(
      {
        std::remove((tmp_.path() + "/DATA/OPPONENT.TXT").c_str());
        LoadOpponents();
      },
      testing::ExitedWithCode(15), "Can't open opponents file");
}

TEST_F(Opponents, MugShotsLoadOnceAndOnlyForRealOpponents) {
  Data("OPPONENT.TXT", "1\n" + Opponent("A") + "END\n");
  LoadOpponents();
  // The picture is not on disk yet, and a load that looked for it would end the program, as the
  // call for opponent 0 shows. Returning from these two calls therefore proves that an index
  // outside the list is ignored.
  LoadOpponentMugShot(-1);
  LoadOpponentMugShot(5);
  EXPECT_EXIT(LoadOpponentMugShot(0), testing::ExitedWithCode(15), "Can't load opponent mug-shot file");
  Data("ANIM/MUG.FLI", "12345");
  LoadOpponentMugShot(0);
  EXPECT_EQ(gOpponents[0].mug_shot_size, 5u);
}

// ---------------------------------------------------------------- texts and key maps

class TextsAndKeys : public GameDataTest {};

TEST_F(TextsAndKeys, TextsAreDataLinesAndMissingOnesAreEmpty) {
  // The note is not counted, so the first text after it is number 0.
  std::string text = "# notes are not texts\n";
  // Five more texts than the game keeps. Number 300 is in the file and must still read as empty.
  for (int i = 0; i < 305; ++i) text += "Text number " + std::to_string(i) + "\n";
  Data("TEXT.TXT", text);
  // Capturing starts before the load, since the warning would be written during it.
  testing::internal::CaptureStderr();
  LoadMiscText();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a whole file draws no warning";
  EXPECT_STREQ(GetMiscText(0), "Text number 0");
  EXPECT_STREQ(GetMiscText(299), "Text number 299");
  EXPECT_STREQ(GetMiscText(300), "");
  EXPECT_STREQ(GetMiscText(-1), "");
  // A file cut short: the texts it lacks show empty, and standard error says which.
  const struct {
    std::string text;
    const char* warning;
  } cut[] = {
      {"Only\n", "TEXT.TXT holds 1 of the 300 screen texts: texts 1 to 299 are missing\n"},
      {text.substr(0, text.find("Text number 299")),
       "TEXT.TXT holds 299 of the 300 screen texts: text 299 is missing\n"},
  };
  for (const auto& c : cut) {
    Data("TEXT.TXT", c.text);
    testing::internal::CaptureStderr();
    LoadMiscText();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
  }
  EXPECT_STREQ(GetMiscText(298), "Text number 298");
  EXPECT_STREQ(GetMiscText(299), "");
  // The load before this one filled text 1. A shorter file must empty it and not leave the old
  // text in place.
  Data("TEXT.TXT", "Only\n");
  LoadMiscText();
  EXPECT_STREQ(GetMiscText(0), "Only");
  EXPECT_STREQ(GetMiscText(1), "");
  std::remove((tmp_.path() + "/DATA/TEXT.TXT").c_str());
  EXPECT_EXIT(LoadMiscText(), testing::ExitedWithCode(15), "Can't open TEXT.TXT file");
}

// Writes a full map of numbers that count up from first and wrap at the slot count, so each stays
// a valid slot. Every seventh number is followed by a blank line and the others by a tab or a
// space, which mixes the separators a reader has to accept.
std::string KeyNumbers(int first) {
  std::string text;
  for (int i = 0; i < kKey_map_size; ++i) {
    text += std::to_string((first + i) % kKey_slot_count);
    text += i % 7 == 6 ? "\n\n" : i % 3 == 0 ? "\t" : " ";
  }
  return text;
}

TEST_F(TextsAndKeys, KeyMapNumbersMayLieOnAnyLines) {
  Data("KEYMAP_2.TXT", KeyNumbers(50));
  Data("KEYMAP_0.TXT", KeyNumbers(0));
  gKey_map_index = 2;
  LoadKeyMap();
  // Entry n holds (50 + n) % 123. Entry 72 is 122, the highest slot, entry 73 wraps to 0 and entry
  // 75 is 2.
  EXPECT_EQ(KeyMapSlot(0), 50);
  EXPECT_EQ(KeyMapSlot(72), 122);
  EXPECT_EQ(KeyMapSlot(73), 0);
  EXPECT_EQ(KeyMapSlot(75), 2);
  // Changing the index picks another file, and the load that follows replaces the whole map.
  gKey_map_index = 0;
  LoadKeyMap();
  EXPECT_EQ(KeyMapSlot(0), 0);
}

TEST_F(TextsAndKeys, BadKeyMapsAreRefused) {
  // A value past the 123 slots, a negative one, a word (each on the line it
  // stands on), too few numbers (where the file ended).
  struct Case {
    std::string text;
    const char* place;
  } const cases[] = {
      {"123 " + KeyNumbers(1), "line 1"},
      {"1 2\n\n-1 " + KeyNumbers(1), "line 3"},
      {"1\nx " + KeyNumbers(1), "line 2"},
      {"1 2\n3\n", "cut short at line 2"},
  };
  for (const Case& c : cases) {
    Data("KEYMAP_0.TXT", c.text);
    EXPECT_EXIT(LoadKeyMap(), testing::ExitedWithCode(15),
                "File DATA/KEYMAP_0.TXT \\(" + std::string(c.place) + "\\) is corrupted")
        << c.text;
  }
  std::remove((tmp_.path() + "/DATA/KEYMAP_0.TXT").c_str());
  EXPECT_EXIT(LoadKeyMap(), testing::ExitedWithCode(15), "Couldn't open Key Map file");
}

}  // namespace
