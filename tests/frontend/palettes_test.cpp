// Palettes: what reaches the screen while faded, fades that block for 500 ms,
// brightness, the standard colours and the tables over the current palette.
#include "game/drawing/palettes.h"

#include "frontend_fixture.h"
#include "platform/screen.h"

namespace {

// The three channels differ, so a mix-up between them shows in the checks.
constexpr uint32_t kGrey = 0x00C86432;  // 200, 100, 50

class Palettes : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    // Each clock read moves time on by 50 ms, so a 500 ms fade needs at least ten reads and no
    // real waiting.
    gClock_step = 50;
    greys_ = Palette([](int) { return kGrey; });
  }
  // Entry i of the palette the screen was last given.
  static uint32_t Shown(int i) { return PaletteEntry(gCurrent_palette, i); }
  qv_pixelmap* greys_ = nullptr;
};

// The test palette has grey at entry 0 as well. SetPalette blackens that entry in the palette it
// is given, not just in what is shown.
TEST_F(Palettes, EntryZeroOfEveryPaletteShownIsBlack) {
  SetPalette(greys_);
  EXPECT_EQ(Shown(0), 0u);
  EXPECT_EQ(Shown(1), kGrey);
  EXPECT_EQ(PaletteEntry(greys_, 0), 0u) << "the palette itself is fixed";
}

// The count of clock reads tells whether a fade ran: none means the call returned without fading.
TEST_F(Palettes, AFadeDownTwiceFadesOnceAndAFadeUpWithoutOneDoesNothing) {
  SetPalette(greys_);
  gClock_reads = 0;
  FadePaletteUp();
  EXPECT_EQ(gClock_reads, 0);
  EXPECT_EQ(Shown(1), kGrey);
  FadePaletteDown();
  EXPECT_GE(gClock_reads, 500 / 50) << "the fade takes 500 ms";
  EXPECT_EQ(Shown(1), 0u);
  EXPECT_EQ(IsPaletteFadedDown(), 1);
  gClock_reads = 0;
  FadePaletteDown();
  EXPECT_EQ(gClock_reads, 0);
}

// On the stepped clock every step of a fade is a whole picture that costs no
// time: the fade still takes its 500 ms, a frame's rest a step.
TEST_F(Palettes, AFadeOnTheSteppedClockTakesItsTimeInAFewSteps) {
  SetPalette(greys_);
  OsClockUseStepped(true);
  static OsClockFn stepped = nullptr;
  // OsClockSet returns the clock it replaces, here the stepped one, which the counting clock then
  // calls. The pointer is static because a lambda passed as a plain function cannot capture.
  stepped = OsClockSet([] {
    ++gClock_reads;
    return stepped();
  });
  const uint32_t start = OsClockMs();
  gClock_reads = 0;
  FadePaletteDown();
  EXPECT_GE(OsClockMs() - start, 500u);
  EXPECT_LE(gClock_reads, 30) << "a step a frame, not a millisecond";
  EXPECT_EQ(Shown(1), 0u);
  OsClockUseStepped(false);
}

// The new palette and the copied entry 7 are kept while the screen stays black, and the fade up
// then shows both.
TEST_F(Palettes, APaletteSetWhileFadedShowsOnlyAfterTheFadeUp) {
  SetPalette(greys_);
  FadePaletteDown();
  qv_pixelmap* reds = Palette([](int) { return 0xFF0000u; });
  SetPalette(reds);
  EXPECT_EQ(Shown(7), 0u);
  SetPaletteEntries(greys_, 7, 1);
  SetPaletteBrightness(256);
  EXPECT_EQ(Shown(7), 0u);
  EnsurePaletteUp();
  EXPECT_EQ(IsPaletteFadedDown(), 0);
  EXPECT_EQ(Shown(6), 0xFF0000u);
  EXPECT_EQ(Shown(7), kGrey);
  EXPECT_EQ(Shown(0), 0u);
}

// Each channel is multiplied by the level, divided by 256 and rounded down: at level 3, 200, 100
// and 50 give 2, 1 and 0. Scaling starts from the unscaled current palette each time, so level 3
// after 128 does not darken twice.
TEST_F(Palettes, BrightnessScalesEachChannelByLevelOver256) {
  SetPalette(greys_);
  const struct {
    int level;
    uint32_t entry;
  } cases[] = {{256, kGrey}, {128, 0x00643219}, {3, 0x00020100}, {0, 0}};
  for (const auto& c : cases) {
    SetPaletteBrightness(c.level);
    EXPECT_EQ(Shown(9), c.entry) << c.level;
    EXPECT_EQ(Shown(0), 0u);
  }
  EXPECT_EQ(PaletteEntry(GetCurrentPalette(), 9), kGrey) << "the current palette stays";
}

TEST_F(Palettes, PaletteEntriesStayWithinTheTwoHundredAndFiftySixWhateverIsAsked) {
  SetPalette(greys_);
  qv_pixelmap* ramp = Palette([](int i) { return static_cast<uint32_t>(i); });
  SetPaletteEntries(ramp, 250, 100);
  EXPECT_EQ(Shown(249), kGrey);
  EXPECT_EQ(Shown(250), 250u);
  EXPECT_EQ(Shown(255), 255u);
  // This asks for entries -40 to 9. The part in range, 0 to 9, is copied, and the count is not
  // carried on past it, so entry 10 stays grey.
  SetPaletteEntries(ramp, -40, 50);
  EXPECT_EQ(Shown(0), 0u);
  EXPECT_EQ(Shown(9), 9u);
  EXPECT_EQ(Shown(10), kGrey);
  SetPaletteEntries(ramp, 300, 5);
  SetPaletteEntries(ramp, 20, -5);
  EXPECT_EQ(Shown(20), kGrey);
}

TEST_F(Palettes, StandardColoursTakeTheNearestEntryAndTheLowestIndexOfATie) {
  qv_pixelmap* p = Palette([](int i) {
    return i == 0 ? 0u : i == 5 || i == 9 ? 0xFF0000u : i == 3 ? 0xC84600u : 0x808080u;
  });
  FindStandardColours(p);
  EXPECT_EQ(gStandard_colours[eColour_red], 5);
  EXPECT_EQ(gStandard_colours[eColour_orange], 3) << "0xD04702 is nearest to 0xC84600";
  EXPECT_EQ(gStandard_colours[eColour_black], 0) << "entry 0 is black";
  EXPECT_EQ(gStandard_colours[eColour_white], 1) << "the greys tie: the lowest wins";
}

// Both palettes are in the table before InitPalettes, which needs to find them. A later edit to
// the render palette shows through UseRenderPalette, while RestoreRenderPalette brings back the
// copy from before it, where entry 4 is 4 << 8, or 0x400.
TEST_F(Palettes, TheRenderPaletteComesBackFromItsCopy) {
  qv_pixelmap* render = Palette([](int i) { return static_cast<uint32_t>(i) << 8; });
  render->identifier = QvResStrDup(render, "VXRENDER.PAL");
  qv_pixelmap* front = Palette([](int) { return 0x0000FFu; });
  front->identifier = QvResStrDup(front, "VXACEFLC.PAL");
  QvTableAdd(render);
  QvTableAdd(front);
  InitPalettes();
  EXPECT_EQ(Shown(4), 0x0000FFu) << "the front end's palette first";
  ReinstateRenderPalette();
  EXPECT_EQ(Shown(4), 0x400u);
  SetPixel(render, 0, 4, 0x123456);
  UseRenderPalette();
  EXPECT_EQ(Shown(4), 0x123456u);
  RestoreRenderPalette();
  EXPECT_EQ(Shown(4), 0x400u);
  QvTableRemove(render);
  QvTableRemove(front);
}

// The tables hold palette indices, not colours. The blend is looked up at one index times 256 plus
// the other: 2 and 0 here, whose mean 0x404040 is entry 3.
TEST_F(Palettes, DimmingAndBlendingFollowTheCurrentPalette) {
  SetPalette(Palette([](int i) { return i == 1 ? 0xFFFFFFu : i == 2 ? 0x808080u : i == 3 ? 0x404040u : 0u; }));
  EXPECT_EQ(NearestPaletteIndex(0xF8F8F8), 1);
  EXPECT_EQ(DimTableRow(kDim_levels / 2)[1], 2) << "half of white is the mid grey";
  EXPECT_EQ(BlendTable(1)[2 * 256 + 0], 3) << "half of grey and black";
  SetPalette(Palette([](int i) { return i == 7 ? 0x808080u : 0u; }));
  EXPECT_EQ(DimTableRow(kDim_levels / 2)[7], 0) << "tables are built again for a new palette";
}

}  // namespace
