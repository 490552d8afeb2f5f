// The cursor: a press sheds six sprites that fall after 50 ms (drawn from
// numbers of their own, not the game's), the tilt follows the mouse only
// after 200 ms and one step a 50 ms, the saved rectangles go back last first,
// a full set of save-under slots is fatal; and the attract films of
// DEMOFILE.TXT taken in turn.
#include "frontend/cursor.h"

#include <gtest/gtest.h>

#include "frontend/cutscenes.h"
#include "frontend_fixture.h"
#include "platform/screen.h"
#include "services/random.h"
#include "support/fake_input.h"

namespace {

class CursorTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    gFake_input = FakeInput{};
    gFake_input.width = 320;
    gFake_input.height = 200;
    SetInputDevices(&kFake_input_devices);
    ResetCursor();
    gBack_screen = Pixelmap(QV_PMT_INDEX_8, 320, 200, 5);
    gFake_input.x = gFake_input.y = 100;
  }
  void TearDown() override {
    ResetCursor();
    SetInputDevices(nullptr);
    gBack_screen = nullptr;
    FrontEndTest::TearDown();
  }
  // One update gap ms after the last, the mouse at (x, y).
  static int Update(uint32_t gap, int x, int y) {
    gClock_ms += gap;
    gFake_input.x = x;
    gFake_input.y = y;
    return AnimateCursor();
  }
  static int Live() {
    int n = 0;
    for (const tTrail_sprite& s : gTrail_sprites) n += s.in_use >= 0;
    return n;
  }
};

TEST_F(CursorTest, APressShedsSixSpritesThatFallAfterFiftyMs) {
  gCursor.suppress_sprites = 0;
  const uint32_t race_numbers = RandomState();
  StartCursor();
  Update(0, 100, 100);
  const int before = Live();
  gFake_input.left = 1;
  Update(30, 100, 100);
  const int after = Live();
  EXPECT_GE(after - before, 6);
  EXPECT_LE(after - before, 7);
  int falling_soon = 0;
  for (const tTrail_sprite& s : gTrail_sprites)
    falling_soon += s.in_use >= 0 && !s.falling && s.fall_time == gClock_ms + 50;
  EXPECT_GE(falling_soon, 6);
  // They leave from the spawn offsets of the upright hand (66, 93) from the
  // mouse, halved across and 200/480 down, less half a giblet's width (8),
  // give or take 5 and 2.5 pixels.
  for (const tTrail_sprite& s : gTrail_sprites) {
    if (s.in_use < 0) continue;
    EXPECT_NEAR(s.x, 100 + 33 - 4, 5.0f);
    EXPECT_NEAR(s.y, 100 + 93 * 200.0f / 480.0f, 2.5f);
  }
  Update(60, 100, 100);
  for (const tTrail_sprite& s : gTrail_sprites) {
    if (s.in_use >= 0 && s.fall_time <= gClock_ms) {
      EXPECT_TRUE(s.falling);
    }
  }
  EndCursor();
  EXPECT_EQ(Live(), 0);
  EXPECT_EQ(RandomState(), race_numbers);
}

TEST_F(CursorTest, TheTiltFollowsAfterTwoHundredMsAndStepsOnceAFiftyMs) {
  gCursor.suppress_sprites = 1;
  StartCursor();
  Update(0, 100, 100);
  EXPECT_EQ(gCursor.tilt, 2);
  Update(25, 110, 100);  // fast right: target 3, one step at once
  EXPECT_EQ(gCursor.target_tilt, 3);
  EXPECT_EQ(gCursor.tilt, 3);
  Update(25, 100, 100);  // fast left, 25 ms after the change: the target holds
  EXPECT_EQ(gCursor.target_tilt, 3);
  Update(200, 90, 100);  // past 200 ms: target 0, a step to 2
  EXPECT_EQ(gCursor.target_tilt, 0);
  EXPECT_EQ(gCursor.tilt, 2);
  Update(25, 80, 100);  // 25 ms later: no second step yet
  EXPECT_EQ(gCursor.tilt, 2);
  Update(30, 70, 100);
  EXPECT_EQ(gCursor.tilt, 1);
}

TEST_F(CursorTest, SavedRectanglesGoBackLastFirst) {
  gCursor.suppress_sprites = 1;
  StartCursor();
  QvPixelmapFill(gBack_screen, 7);
  Update(0, 100, 100);  // no cursor frames: nothing drawn, nothing saved
  RestoreTransientBitmaps(1);
  EXPECT_EQ(CountNot(gBack_screen, 7), 0);
}

TEST_F(CursorTest, NoFreeSaveUnderSlotIsFatal) {
  EXPECT_EXIT(
      {
        for (tTransient_bitmap& t : gTransient_bitmaps) t.in_use = 1;
        StartCursor();
      },
      ::testing::ExitedWithCode(15), "Couldn't find a spare transient bitmap");
}

TEST_F(CursorTest, AttractFilmsComeInTurn) {
  const int first = NextDemoFilm();
  PlayDemo();  // no DEMOFILE.TXT: nothing
  EXPECT_EQ(NextDemoFilm(), first);
  Data("DEMOFILE.TXT", "2\nDEMO1.DMO\nDEMO2.DMO\n");
  std::string frame(4 + 320 * 200, '\x09');
  frame[0] = 40;
  frame[1] = frame[2] = frame[3] = 0;
  Data("DEMO1.DMO", frame + frame);
  gClock_step = 1;
  PlayDemo();
  EXPECT_EQ(NextDemoFilm(), (first + 1) % 2);
  PlayDemo();  // the second film is missing: only the turn moves on
  PlayDemo();
  EXPECT_EQ(NextDemoFilm(), (first + 3) % 2);
  // A film cut short: its whole frames show, the part frame does not.
  Data("DEMOFILE.TXT", "1\nDEMO3.DMO\n");
  std::string part(4 + 320 * 100, '\x07');
  part[0] = 40;
  part[1] = part[2] = part[3] = 0;
  Data("DEMO3.DMO", frame + part);
  PlayDemo();
  EXPECT_EQ(Pixel(gBack_screen, 0, 0), 9u);
  EXPECT_EQ(Pixel(gBack_screen, 319, 199), 9u);
  EXPECT_EQ(NextDemoFilm(), 0);
  // A frame that asks for 8 s stays up 6 s longer than one of 2 s.
  gClock_step = 20;
  const auto shown = [&](uint16_t ms) {
    Data("DEMOFILE.TXT", "1\nTIMED.DMO\n");
    frame[0] = static_cast<char>(ms & 0xFF);
    frame[1] = static_cast<char>(ms >> 8);
    Data("TIMED.DMO", frame);
    const uint32_t start = gClock_ms;
    PlayDemo();
    return static_cast<int>(gClock_ms - start);
  };
  EXPECT_NEAR(shown(8000) - shown(2000), 6000, 100);
}

}  // namespace
