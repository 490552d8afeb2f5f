// Grid images, interface cursors and race pop-up images.
#include "game/data/race_images.h"

#include <gtest/gtest.h>

#include "game/data/registries.h"
#include "support/game_fixture.h"

namespace {

class RaceImages : public GameDataTest {};

TEST_F(RaceImages, InterfaceImagesAndCursors) {
  for (int k = 0; k < 4; ++k) {
    Picture("INTRFACE/HANDX/PIX16/HANDX" + std::to_string(k) + ".PIX", "h");
    Picture("INTRFACE/HANDPX/PIX16/HANDPX" + std::to_string(k) + ".PIX", "p");
  }
  // The names run from G100 to G117, so the last of the 18 frames lands at index 17.
  for (int k = 0; k < 18; ++k) Picture("INTRFACE/CURSGIBX/PIX16/G" + std::to_string(100 + k) + ".PIX", "g");
  // The mode folder's images come first when it has any.
  Picture("INTRFACE/64X48X8/HANDX/PIX16/MODEHAND.PIX", "m", 9, 9);
  // There is room for four frames and four HANDX files exist, yet the answer is 1: a mode folder
  // that holds any image replaces the whole set and is not mixed with the general one. The width
  // of 9 shows which folder the frame came from.
  qv_pixelmap* frames[4] = {};
  EXPECT_EQ(LoadInterfacePixelmaps("HANDX.PIX", frames, 4), 1);
  EXPECT_EQ(frames[0]->width, 9);
  QvPixelmapFree(frames[0]);
  // In mode 0 the folder holding MODEHAND is no longer searched, so the cursor load finds the full
  // sets written above.
  gScreen_mode = 0;
  LoadInterfaceCursors();
  for (auto& set : gCursor_sets)
    for (qv_pixelmap* frame : set) EXPECT_NE(frame, nullptr);
  EXPECT_STREQ(gCursor_sets[0][3]->identifier, "HANDX3");
  EXPECT_STREQ(gCursor_giblets[17]->identifier, "G117");
  ResetInterfaceCursors();
  EXPECT_EQ(gCursor_sets[1][0], nullptr);
  // With one frame of a set gone, the load must end the program and not go on with a gap.
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test.
  std::remove((tmp_.path() + "/DATA/INTRFACE/HANDPX/PIX16/HANDPX3.PIX").c_str());
  EXPECT_EXIT(LoadInterfaceCursors(), testing::ExitedWithCode(15), "Can't load cursor image");
}

TEST_F(RaceImages, PopUpImagesByGameKind) {
  EXPECT_STREQ(RacePopupName(0), "LADY.PIX");
  EXPECT_STREQ(RacePopupName(26), "10XCOMBO.PIX");
  EXPECT_STREQ(RacePopupName(28), "POLITE.PIX");
  EXPECT_STREQ(RacePopupName(40), "DTIMEOUT.PIX");
  int network = 0, single = 0;
  // Each wanted image adds 1. The two sums describe the same 41 images: 41 - 2 = 39 for network
  // games and 41 - 5 = 36 for single games.
  for (int i = 0; i < kRace_popup_count; ++i) {
    network += RacePopupWanted(i, true);
    single += RacePopupWanted(i, false);
  }
  EXPECT_EQ(network, 39);  // all but TIMEUP and DTIMEOUT
  EXPECT_EQ(single, 36);   // all but the five network pictures
  // Only these two pictures exist, so the load must also get past wanted images that have no file.
  Picture("PIXELMAP/PIX16/MAD.PIX", "m");
  Picture("PIXELMAP/PIX16/TIMEUP.PIX", "t");
  LoadRacePopupImages();
  EXPECT_EQ(gRace_popup_images[35], nullptr);  // MAD: network games only
  EXPECT_NE(gRace_popup_images[32], nullptr);  // TIMEUP
  gNet_mode = eNet_mode_client;
  LoadRacePopupImages();
  EXPECT_NE(gRace_popup_images[35], nullptr);
  // TIMEUP was loaded by the first call. The second call must clear its slot, since a network game
  // does not want it.
  EXPECT_EQ(gRace_popup_images[32], nullptr);
}

TEST_F(RaceImages, GridImages) {
  Picture("PIXELMAP/PIX16/GRIDA.PIX", "a");
  Picture("PIXELMAP/PIX16/GRIDK.PIX", "k");
  Picture("PIXELMAP/PIX16/GRIDV.PIX", "v");
  tCar_spec car{};
  strcpy(car.grid_image_names[0], "GRIDA.PIX");
  gRace_info.opponent_count = 3;
  gRace_info.opponents[0] = {0, 0, 0, &car};
  gRace_info.opponents[1] = {-1, 0, 0, nullptr};
  gRace_info.opponents[2] = {1, 0, 0, nullptr};  // not loaded yet: passed over
  strcpy(gProgram_state.player_car.grid_image_names[1], "GRIDK");
  strcpy(gProgram_state.player_car.grid_image_names[2], "GRIDV");
  // Character 1 picks the player's entry 2, GRIDV, and not entry 1. An opponent's image comes from
  // entry 0 of its own car.
  gProgram_state.player_character = 1;
  LoadGridImages(&gRace_info);
  ASSERT_NE(car.grid_image, nullptr);
  EXPECT_STREQ(car.grid_image->identifier, "GRIDA");
  EXPECT_STREQ(gProgram_state.player_car.grid_image->identifier, "GRIDV");
  qv_pixelmap* kept = car.grid_image;
  LoadGridImage(&gRace_info, 0);
  EXPECT_EQ(car.grid_image, kept);  // loaded once
  tCar_spec missing{};
  strcpy(missing.grid_image_names[0], "NOGRID");
  // Opponent 1 was passed over while its index was -1. With a real index and a car whose image has
  // no file, the same loop must now stop the program.
  gRace_info.opponents[1] = {4, 0, 0, &missing};
  EXPECT_EXIT(LoadGridImages(&gRace_info), testing::ExitedWithCode(15), "Can't load grid image file");
}

}  // namespace
