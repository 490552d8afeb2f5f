// OPTIONS.TXT: the round trip through the settings' owners, the reader's
// rules and the network settings records.
#include "game/data/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "game/data/general_parameters.h"
#include "game/data/headup_map.h"
#include "game/data/key_map.h"
#include "game/data/movie_settings.h"
#include "game/data/render_options.h"
#include "support/file_size_limit.h"
#include "support/game_fixture.h"

namespace {

class Options : public GameDataTest {
 protected:
  // Reads the whole file as it is on disk, line ends included. If the file can't be opened the
  // answer is an empty string.
  std::string Saved() const {
    std::ifstream in(tmp_.path() + "/DATA/OPTIONS.TXT");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(Options, RoundTripThroughTheOwners) {
  // The values are picked to differ from what a fresh start gives, where the yon factor is 0.25
  // and the sky texture is on. A setting that was not saved would otherwise come back right by
  // chance.
  SetYonFactor(0.5f);
  SetSkyTextureOn(0);
  SetCarTexturingLevel(1);
  SetRoadTexturingLevel(0);
  SetWallTexturingLevel(1);
  SetShadowLevel(3);
  SetDepthCueingOn(0);
  SetYon(66.0f);
  SetCarSimplificationLevel(4);
  SetAccessoryRendering(0);
  SetSmokeOn(0);
  SetScreenSize(5);
  gProgram_state.sound_detail_level = 2;
  gProgram_state.effects_volume = 7;
  gProgram_state.music_volume = 3;
  strcpy(gProgram_state.player_names[0], "ALICE");
  strcpy(gProgram_state.player_names[1], "BOB");
  strcpy(gProgram_state.net_name, "CAROL");
  gKey_map_index = 2;
  gRace_camera_type = 4;
  gReplay_camera_type = 7;
  // The first four numbers are the render rectangle, and they are meant to be lost: after loading,
  // it is 80, 400, 128, 80 and not 1, 2, 3, 4. Mode, transparency and the map's own rectangle
  // follow and do come back.
  gHeadup_map = {1, 2, 3, 4, 0, 1, 10, 20, 30, 40};
  strcpy(gMovie_settings.quality, "high");
  gMovie_settings.banner_on = 0;
  strcpy(gMovie_settings.banner, "BANNER.PIX");
  gNet_game_type = 5;
  for (int n = 0; n < kNet_settings_count; ++n)
    gNet_settings[n] = {n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7, 0, n + 9, n + 10, n + 11};
  ASSERT_EQ(SaveOptions(), 1);

  // The state is wiped between saving and loading. Without this the checks below could pass on
  // values that had never left memory.
  ResetState();
  gHeadup_map = {};
  for (tNet_options& o : gNet_settings) o = {};
  gKey_map_index = 0;
  gNet_game_type = 0;
  gMovie_settings = {};
  ASSERT_EQ(LoadOptions(), 1);
  EXPECT_FLOAT_EQ(GetYonFactor(), 0.5f);
  EXPECT_EQ(GetSkyTextureOn(), 0);
  EXPECT_EQ(GetCarTexturingLevel(), 1);
  EXPECT_EQ(GetRoadTexturingLevel(), 0);
  EXPECT_EQ(GetWallTexturingLevel(), 1);
  EXPECT_EQ(GetShadowLevel(), 3);
  EXPECT_EQ(GetDepthCueingOn(), 0);
  EXPECT_FLOAT_EQ(GetYon(), 66.0f);
  EXPECT_EQ(GetCarSimplificationLevel(), 4);
  EXPECT_EQ(GetAccessoryRendering(), 0);
  EXPECT_EQ(GetSmokeOn(), 0);
  EXPECT_EQ(GetScreenSize(), 5);
  EXPECT_EQ(gProgram_state.sound_detail_level, 2);
  EXPECT_EQ(gProgram_state.effects_volume, 7);
  EXPECT_EQ(gProgram_state.music_volume, 3);
  EXPECT_STREQ(gProgram_state.player_names[0], "ALICE");
  EXPECT_STREQ(gProgram_state.player_names[1], "BOB");
  EXPECT_STREQ(gProgram_state.net_name, "CAROL");
  EXPECT_EQ(gKey_map_index, 2);
  EXPECT_EQ(gRace_camera_type, 4);
  EXPECT_EQ(gReplay_camera_type, 7);
  EXPECT_EQ(gHeadup_map.mode, 0);
  EXPECT_EQ(gHeadup_map.transparent, 1);
  EXPECT_EQ(gHeadup_map.x, 10);
  EXPECT_EQ(gHeadup_map.height, 40);
  // The render rectangle is fixed whatever the file says.
  EXPECT_FLOAT_EQ(gHeadup_map.render_x, 80.0f);
  EXPECT_FLOAT_EQ(gHeadup_map.render_y, 400.0f);
  EXPECT_FLOAT_EQ(gHeadup_map.render_width, 128.0f);
  EXPECT_FLOAT_EQ(gHeadup_map.render_height, 80.0f);
  EXPECT_STREQ(gMovie_settings.quality, "high");
  EXPECT_EQ(gMovie_settings.banner_on, 0);
  EXPECT_STREQ(gMovie_settings.banner, "BANNER.PIX");
  EXPECT_EQ(gNet_game_type, 5);
  for (int n = 0; n < kNet_settings_count; ++n) {
    const tNet_options& o = gNet_settings[n];
    EXPECT_EQ(o.show_cars_on_map, n);
    EXPECT_EQ(o.allow_taunts, n + 2);
    EXPECT_EQ(o.starting_credits_index, n + 6);
    EXPECT_EQ(o.grid_start, n + 7);
    EXPECT_EQ(o.target_value, 0);  // in no file
    EXPECT_EQ(o.race_order, n + 10);
    EXPECT_EQ(o.car_choice_mode, n + 11);
  }
}

TEST_F(Options, WriterPutsTheNetworkRecordInTextOrder) {
  // Each value is the field's position in the record, so the expected text shows how the file's
  // order differs: the third field comes first and the seventh last. 9 is missing, as the target
  // value is not written.
  gNet_settings[3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(SaveOptions(), 1);
  std::string text = Saved();
  EXPECT_NE(
      text.find("NETSETTINGS 3\n\n3 // Allow the sending of Jibberblast(tm) text messages\n1 // Show cars on map\n"
                "2 // Show peds on map\n4 // Show pickups on map\n5 // Pickup respawn\n6 // Open game\n"
                "8 // Grid start\n11 // Race order\n10 // Random car selection\n12 // Car choice mode\n"
                "7 // Starting credits index\n\n"),
      std::string::npos)
      << text;
  // rfind with position 0 matches only at the very start, so this asks whether the file begins
  // with these two rows.
  EXPECT_EQ(text.rfind("YonFactor 0.250000\nSkyTextureOn 1\n", 0), 0u);
}

TEST_F(Options, EmptyNamesAreWrittenAsTheDefaults) {
  // Saved without setting any names. Loading the file then puts the default names into the state,
  // where there were empty ones before.
  ASSERT_EQ(SaveOptions(), 1);
  std::string text = Saved();
  EXPECT_NE(text.find("PlayerName 0\nKRUNCHER\nPlayerName 1\nVELVETINE\nNetName 0\nBOGWART\n"), std::string::npos);
  ASSERT_EQ(LoadOptions(), 1);
  EXPECT_STREQ(gProgram_state.player_names[0], "KRUNCHER");
  EXPECT_STREQ(gProgram_state.player_names[1], "VELVETINE");
  EXPECT_STREQ(gProgram_state.net_name, "BOGWART");
}

TEST_F(Options, ReaderRules) {
  // Good and bad rows are mixed on purpose, and the last one is good: SmokeOn only arrives if the
  // reader carries on after everything it has ignored. The names for player 2 and network record 9
  // are outside their tables and are dropped.
  Data("OPTIONS.TXT",
       "MapRenderX 10\n"
       "PlayerName 2\nIGNORED\n"
       "PlayerName 1\nAVERYLONGPLAYERNAME\r\n"
       "NetName 0\nABCDEFGHIJKLMNOP\n"
       "QuickTimeBanner 0\nMY BANNER\n"
       "evolume 9\n"
       "MVolume 6.9\n"
       "EVolume notanumber\n"
       "KeyMapIndex 7\n"
       "CameraType -1\n"
       "ARCameraType 9\n"
       "NETSETTINGS 9\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n"
       "Yon 2\n"
       "MapMode 2\n"
       "SmokeOn 0\n");
  ASSERT_EQ(LoadOptions(), 1);
  EXPECT_FLOAT_EQ(gHeadup_map.render_x, 80.0f);
  EXPECT_STREQ(gProgram_state.player_names[0], "");
  EXPECT_STREQ(gProgram_state.player_names[1], "AVERYLONGPLAY");  // 13 characters
  EXPECT_STREQ(gProgram_state.net_name, "ABCDEFGHIJKLM");
  EXPECT_EQ(gMovie_settings.banner_on, 0);
  EXPECT_STREQ(gMovie_settings.banner, "MY BANNER");
  EXPECT_EQ(gProgram_state.effects_volume, 4);  // keys are case-sensitive; a line without a number is skipped
  EXPECT_EQ(gProgram_state.music_volume, 6);    // truncated
  EXPECT_EQ(gKey_map_index, 0);                 // out of range: ignored
  EXPECT_EQ(gRace_camera_type, 0);
  // The 9 in the file is refused, and the 2 found here is the default left standing.
  EXPECT_EQ(gReplay_camera_type, 2);
  for (const tNet_options& o : gNet_settings) EXPECT_EQ(o.show_cars_on_map, 0);  // record 9 dropped
  EXPECT_FLOAT_EQ(GetYon(), 5.0f);                                               // at least 5
  EXPECT_EQ(GetSmokeOn(), 0);
  EXPECT_EQ(gHeadup_map.mode, 1);  // the full map is no setting: the default stays
}

TEST_F(Options, MissingFileKeepsTheDefaults) {
  // Spoiled beforehand, so the 4 checked below proves that LoadOptions sets the defaults itself,
  // even when it answers 0.
  gProgram_state.effects_volume = 1;
  gHeadup_map = {};
  EXPECT_EQ(LoadOptions(), 0);
  EXPECT_EQ(gProgram_state.effects_volume, 4);
  EXPECT_EQ(gProgram_state.music_volume, 4);
  EXPECT_EQ(gHeadup_map.mode, 1);
  // Without a file the render rectangle keeps its default; the fixed one that starts at 80, 400 is
  // only put in when a file is read.
  EXPECT_FLOAT_EQ(gHeadup_map.render_x, 6.0f);
  EXPECT_FLOAT_EQ(gHeadup_map.render_height, 40.0f);
  EXPECT_EQ(gHeadup_map.x, 228);
  EXPECT_EQ(gHeadup_map.height, 48);
  EXPECT_STREQ(gMovie_settings.compressor, "animation");
}

TEST_F(Options, TheNetworkDefaultsComeFirst) {
  std::string netdeflt;
  // Seven records of eleven rows in the order of the options file: the first row is the taunts,
  // the second the cars on the map and the last the starting credits index, here 4.
  for (int t = 0; t < 7; ++t) netdeflt += "1\n0\n1\n1\n1\n1\n1\n1\n1\n2\n4\n";
  Data("NETDEFLT.TXT", netdeflt);
  Data("OPTIONS.TXT", "NETSETTINGS 2\n9\n9\n9\n9\n9\n9\n9\n9\n9\n9\n9\n");
  ASSERT_EQ(LoadOptions(), 1);
  EXPECT_EQ(gNet_settings[0].allow_taunts, 1);
  EXPECT_EQ(gNet_settings[0].show_cars_on_map, 0);
  // The current settings get the defaults as well, though no record in OPTIONS.TXT was written for
  // them here.
  EXPECT_EQ(gNet_settings[kCurrent_net_settings].starting_credits_index, 4);
  // The options are read after the defaults, so record 2 ends with the 9 from OPTIONS.TXT. In the
  // other order it would be 1.
  EXPECT_EQ(gNet_settings[2].allow_taunts, 9);
}

TEST_F(Options, ReadOnlyFileIsMadeWritableBeforeTheWrite) {
  Data("OPTIONS.TXT", "old\n");
  std::string path = tmp_.path() + "/DATA/OPTIONS.TXT";
  chmod(path.c_str(), 0444);
  EXPECT_EQ(SaveOptions(), 1);
  EXPECT_EQ(Saved().rfind("YonFactor", 0), 0u);
}

TEST_F(Options, UnwritableFileAnswersZeroAndSaysSo) {
  // A folder can't be opened for writing whatever its permissions are, so this fails where a
  // read-only file would be made writable.
  tmp_.Write("DATA/OPTIONS.TXT/inside", "");  // a folder where the file should be
  testing::internal::CaptureStderr();
  EXPECT_EQ(SaveOptions(), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  // The path is checked in two pieces, which leaves open what separates the folder from the file
  // name.
  EXPECT_NE(said.find("Can't save the options to 'DATA"), std::string::npos) << said;
  EXPECT_NE(said.find("OPTIONS.TXT'"), std::string::npos) << said;
}

TEST_F(Options, AWriteThatFailsHalfWayKeepsTheOldOptions) {
  Data("OPTIONS.TXT", "YonFactor 0.5\n");
  {
    // The limit holds only inside this block, so it is lifted before the file is read back. A save
    // that wrote straight over the old file would leave it cut off at 100 bytes, and the
    // comparison below would fail.
    FileSizeLimit disk_full(100);  // the options take far more
    EXPECT_EQ(SaveOptions(), 0);
  }
  EXPECT_EQ(Saved(), "YonFactor 0.5\n");
}

}  // namespace
