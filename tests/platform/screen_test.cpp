// Presenting: the menu picture doubled between black bands, the menu buffer
// cleared in race mode while no race runs, and a full present of the 3D view.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include "engine/pixelmap/qv_pixelmap.h"
#include "platform/screen_modes.h"
#include "services/game_clock.h"
#include "support/engine_fixture.h"

namespace {

constexpr uint32_t kRed = 0x00FF0000, kRed565 = 0xF800, kWhite565 = 0xFFFF;

// Memory pixelmaps stand in for the screen device's 640x480 screen.
class Screen : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ResetScreenState();
    ResetScreenModeState();
    ResetGameClock();
    gFront_screen = QvPixelmapAllocate(QV_PMT_RGB_565, 640, 480, nullptr, 0);
    gReal_back_screen = QvPixelmapAllocate(QV_PMT_RGB_565, 640, 480, nullptr, 0);
    gOffscreen_buffer = QvPixelmapAllocate(QV_PMT_INDEX_8, 640, 480, nullptr, 0);
    palette_ = QvPixelmapAllocate(QV_PMT_RGBX_888, 1, 256, nullptr, 0);
    ASSERT_TRUE(gFront_screen && gReal_back_screen && gOffscreen_buffer && palette_);
    for (qv_pixelmap* pm : {gFront_screen, gReal_back_screen, gOffscreen_buffer}) pm->origin_x = pm->origin_y = 0;
    QvPixelmapFill(palette_, 0);
    QvPixelmapPixelSet(palette_, 0, 5, kRed);
    gCurrent_palette = palette_;
    // The menu picture (index 5, red) and a white back screen, in the
    // 320x200 menu mode while the race mode is 640x480.
    QvPixelmapFill(gOffscreen_buffer, 5);
    QvPixelmapFill(gReal_back_screen, kWhite565);
    gRace_graf_spec_index = 1;
    gScreen_mode = 0;
    PDSelectRealBackScreen();
  }
  void TearDown() override {
    for (qv_pixelmap* pm : {gFront_screen, gReal_back_screen, gOffscreen_buffer, palette_}) QvPixelmapFree(pm);
    ResetScreenState();
    EngineTest::TearDown();
  }
  uint32_t Front(int x, int y) { return QvPixelmapPixelQuery(gFront_screen, x, y); }
  qv_pixelmap* palette_ = nullptr;
};

TEST_F(Screen, TheMenuPictureIsDoubledBetweenBandsOf40BlackRows) {
  gGame_clock.race_running = 1;
  PDPresentBackScreen(0);
  for (int y : {0, 39, 440, 479}) EXPECT_EQ(Front(320, y), 0u) << y;
  for (int y : {40, 239, 439}) {
    EXPECT_EQ(Front(0, y), kRed565) << y;
    EXPECT_EQ(Front(639, y), kRed565) << y;
  }
}

TEST_F(Screen, RaceModeWithoutARaceClearsTheMenuPictureFirst) {
  gGame_clock.race_running = 0;
  PDPresentBackScreen(0);
  EXPECT_EQ(Front(100, 100), 0u);
  EXPECT_EQ(QvPixelmapPixelQuery(gOffscreen_buffer, 100, 100), 0u);
}

TEST_F(Screen, InTheRaceModeAPresentOnlyFlips) {
  gScreen_mode = gRace_graf_spec_index;
  PDPresentBackScreen(0);
  EXPECT_EQ(Front(0, 0), kWhite565);
  EXPECT_EQ(Front(320, 240), kWhite565);
}

TEST_F(Screen, AFullPresentCopiesTheViewWithoutFlipping) {
  qv_pixelmap* view = QvPixelmapAllocate(QV_PMT_RGB_565, 640, 480, nullptr, 0);
  ASSERT_NE(view, nullptr);
  view->origin_x = 320, view->origin_y = 240;  // the view's origin is its centre
  QvPixelmapFill(view, 0x001F);
  gRender_screen = view;
  PDPresentBackScreen(1);
  EXPECT_EQ(Front(0, 0), 0x001Fu);
  EXPECT_EQ(Front(639, 479), 0x001Fu);
  EXPECT_EQ(QvPixelmapPixelQuery(gReal_back_screen, 0, 0), kWhite565);  // the back screen is left alone
  gRender_screen = nullptr;
  QvPixelmapFree(view);
}

// The screen keeps its own entries: a palette change shows at once in the
// menu mode, even when the same palette pixelmap comes back with new entries,
// and a range changes only its own; in the race mode nothing is presented.
TEST_F(Screen, TheBackScreenIsMarkedLockedFromLockToUnlock) {
  EXPECT_EQ(BackScreenLocked(), 0);
  EXPECT_EQ(LockBackScreen(), gReal_back_screen->pixels);
  EXPECT_EQ(BackScreenLocked(), 1);
  UnlockBackScreen();
  EXPECT_EQ(BackScreenLocked(), 0);
}

TEST_F(Screen, PaletteChangesReachTheMenuPictureAtOnce) {
  gGame_clock.race_running = 1;
  PDSelectOffscreenBackScreen();
  PDSetPalette(palette_);
  EXPECT_EQ(Front(320, 240), kRed565);
  QvPixelmapPixelSet(palette_, 0, 5, 0x0000FF);
  PDSetPalette(palette_);
  EXPECT_EQ(Front(320, 240), 0x001Fu);
  QvPixelmapPixelSet(palette_, 0, 5, 0x00FF00);
  PDSetPaletteRange(palette_, 250, 100);  // cut at entry 255: entry 5 keeps its colour
  EXPECT_EQ(Front(320, 240), 0x001Fu);
  PDSetPaletteRange(palette_, 3, 3);
  EXPECT_EQ(Front(320, 240), 0x07E0u);
  PDSelectRealBackScreen();
  QvPixelmapPixelSet(palette_, 0, 5, kRed);
  PDSetPaletteRange(palette_, 5, 1);
  EXPECT_EQ(Front(320, 240), 0x07E0u) << "the race's picture is not shown again";
}

}  // namespace
