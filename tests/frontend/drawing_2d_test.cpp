// 2D drawing: transparent copies between pixel sizes, clipping, the opaque
// copy, the helpers nothing calls, run-length images, dimming and full-screen
// pictures.
#include "game/drawing/drawing_2d.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "frontend_fixture.h"
#include "game/data/general_parameters.h"
#include "game/drawing/palettes.h"
#include "platform/screen.h"

namespace {

class Drawing : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    // Entry i is a grey of level i; entry 0 black.
    SetPalette(Palette([](int i) { return static_cast<uint32_t>(i * 0x010101); }));
  }
};

TEST_F(Drawing, TransparentCopiesSkipZeroAndConvertBetweenPixelSizes) {
  qv_pixelmap* glyph = Pixelmap(QV_PMT_INDEX_8, 3, 1);
  SetPixel(glyph, 0, 0, 200);
  SetPixel(glyph, 2, 0, 8);
  qv_pixelmap* eight = Pixelmap(QV_PMT_INDEX_8, 4, 1, 77);
  qv_pixelmap* sixteen = Pixelmap(QV_PMT_RGB_565, 4, 1, 0x1234);
  CopyRectTransparent(eight, 1, 0, glyph, 0, 0, 3, 1);
  CopyRectTransparent(sixteen, 1, 0, glyph, 0, 0, 3, 1);
  const uint32_t eights[] = {77, 200, 77, 8};
  const uint32_t sixteens[] = {0x1234, QvColourToRgb565(200 * 0x010101u), 0x1234, QvColourToRgb565(8 * 0x010101u)};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(Pixel(eight, x, 0), eights[x]) << x;
    EXPECT_EQ(Pixel(sixteen, x, 0), sixteens[x]) << x;
  }
  qv_pixelmap* back = Pixelmap(QV_PMT_INDEX_8, 4, 1, 1);
  CopyRectTransparent(back, 0, 0, sixteen, 0, 0, 4, 1);
  EXPECT_EQ(Pixel(back, 1, 0), 200u) << "16-bit pixels take the nearest palette entry";
}

// Rows are copied a block of pixels at a time and the rest one by one: every
// width round a block's edge keeps the destination under zero and writes
// nothing past the row's end.
TEST_F(Drawing, TransparentRowsOfEveryWidthKeepZeroAndStayInTheRow) {
  for (const int type : {QV_PMT_INDEX_8, QV_PMT_RGB_565}) {
    for (const int w : {1, 7, 8, 9, 15, 16, 17, 31, 33}) {
      qv_pixelmap* src = Pixelmap(static_cast<uint8_t>(type), w, 1, 0);
      for (int x = 0; x < w; ++x) SetPixel(src, x, 0, x % 3 == 0 ? 0u : 100u + x);
      qv_pixelmap* dst = Pixelmap(static_cast<uint8_t>(type), w + 2, 1, 5);
      CopyRectTransparent(dst, 1, 0, src, 0, 0, w, 1);
      EXPECT_EQ(Pixel(dst, 0, 0), 5u) << type << " width " << w;
      EXPECT_EQ(Pixel(dst, w + 1, 0), 5u) << type << " width " << w;
      for (int x = 0; x < w; ++x)
        EXPECT_EQ(Pixel(dst, x + 1, 0), x % 3 == 0 ? 5u : 100u + x) << type << " width " << w << " at " << x;
    }
  }
}

TEST_F(Drawing, CopiesClipToBothPixelmaps) {
  qv_pixelmap* src = Pixelmap(QV_PMT_INDEX_8, 4, 4, 9);
  qv_pixelmap* dst = Pixelmap(QV_PMT_INDEX_8, 6, 6, 0);
  const struct {
    int dx, dy, sx, sy, w, h, changed;
  } cases[] = {
      {-2, -2, 0, 0, 4, 4, 4}, {4, 4, 0, 0, 4, 4, 4},  {0, 0, 2, 2, 100, 100, 4},    {0, 0, -3, 0, 4, 4, 4},
      {6, 0, 0, 0, 4, 4, 0},   {0, 0, 0, 0, -1, 4, 0}, {-1000000, 0, 0, 0, 2, 2, 0},
  };
  for (const auto& c : cases) {
    QvPixelmapFill(dst, 0);
    CopyRectTransparent(dst, c.dx, c.dy, src, c.sx, c.sy, c.w, c.h);
    EXPECT_EQ(CountNot(dst, 0), c.changed) << c.dx << "," << c.dy << " from " << c.sx << "," << c.sy;
  }
}

TEST_F(Drawing, TheOpaqueCopyWritesZeroAs240) {
  qv_pixelmap* src = Pixelmap(QV_PMT_INDEX_8, 8, 2, 0);
  SetPixel(src, 3, 1, 17);
  qv_pixelmap* dst = Pixelmap(QV_PMT_INDEX_8, 8, 2, 5);
  CopyPixelmapOpaque(dst, src);
  EXPECT_EQ(CountNot(dst, 240), 1);
  EXPECT_EQ(Pixel(dst, 3, 1), 17u);
}

// Each row lands shifted by the 16.16 step added up, every pixel written (0
// too), and what falls off the destination is clipped.
TEST_F(Drawing, SkewedCopiesShiftEachRowByTheAddedStep) {
  qv_pixelmap* src = Pixelmap(QV_PMT_RGB_565, 2, 3);
  for (int r = 0; r < 3; ++r)
    for (int x = 0; x < 2; ++x) SetPixel(src, x, r, 0x100u * static_cast<uint32_t>(r + 1) + static_cast<uint32_t>(x));
  SetPixel(src, 1, 0, 0);
  const struct {
    int32_t step;
    const char* rows[3];  // per destination pixel: source column 0 or 1 of the row, or '.' kept
  } cases[] = {
      {0x8000, {".01...", ".01...", "..01.."}},
      {-0x10000, {".01...", "01....", "1....."}},
      {0x20000, {".01...", "...01.", ".....0"}},
  };
  for (const auto& c : cases) {
    qv_pixelmap* dst = Pixelmap(QV_PMT_RGB_565, 6, 3, 0x7777);
    CopyRectSkewed(dst, 1, 0, src, 0, 0, 2, 3, c.step);
    for (int r = 0; r < 3; ++r)
      for (int x = 0; x < 6; ++x) {
        const char want = c.rows[r][x];
        EXPECT_EQ(Pixel(dst, x, r), want == '.' ? 0x7777u : Pixel(src, want - '0', r))
            << c.step << " at " << x << "," << r;
      }
  }
}

// The copies nothing calls: a stretch that repeats source rows (16.16 steps),
// a doubling into 2 x 2 blocks from a row on, pairs whose second pixel takes
// the first's OR a mask, a blend through the half-way table, and a whole
// source laid transparently on the back screen.
TEST_F(Drawing, StretchedDoubledPairedBlendedAndWholeCopies) {
  qv_pixelmap* rows = Pixelmap(QV_PMT_INDEX_8, 2, 4);
  for (int r = 0; r < 4; ++r)
    for (int x = 0; x < 2; ++x) SetPixel(rows, x, r, static_cast<uint32_t>(r + 1));
  SetPixel(rows, 1, 1, 0);
  qv_pixelmap* stretched = Pixelmap(QV_PMT_INDEX_8, 2, 9, 9);
  CopyRectStretchY(stretched, 0, 0, rows, 0, 0, 2, 8);
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(Pixel(stretched, 0, y), static_cast<uint32_t>(y / 2 + 1)) << y;
    EXPECT_EQ(Pixel(stretched, 1, y), y / 2 == 1 ? 9u : static_cast<uint32_t>(y / 2 + 1)) << y << ": 0 kept out";
  }
  EXPECT_EQ(Pixel(stretched, 0, 8), 9u);

  qv_pixelmap* small = Pixelmap(QV_PMT_RGB_565, 2, 2);
  for (int i = 0; i < 4; ++i) SetPixel(small, i % 2, i / 2, static_cast<uint32_t>(i + 1));
  qv_pixelmap* doubled = Pixelmap(QV_PMT_RGB_565, 5, 6);
  DoubleSizeCopy(doubled, small, 2, 2, 0, 1);
  const char* const blocks[] = {".....", "1122.", "1122.", "3344.", "3344.", "....."};
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(Pixel(doubled, x, y), blocks[y][x] == '.' ? 0u : static_cast<uint32_t>(blocks[y][x] - '0'))
          << x << "," << y;

  qv_pixelmap* pairs = Pixelmap(QV_PMT_RGB_565, 5, 2, 7);
  SetPixel(pairs, 2, 0, 0);
  OrPixelPairs(pairs, 2, 1, 0x100);
  const uint32_t paired[] = {7, 0x107, 0, 7, 7};
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(Pixel(pairs, x, 0), paired[x]) << x;
    EXPECT_EQ(Pixel(pairs, x, 1), 7u) << x << ": past the rows asked";
  }

  qv_pixelmap* under = Pixelmap(QV_PMT_INDEX_8, 3, 1, 16);
  qv_pixelmap* over = Pixelmap(QV_PMT_INDEX_8, 1, 1, 80);
  BlendThroughTable(under, 1, 0, over);
  EXPECT_EQ(Pixel(under, 1, 0), 48u) << "half-way between greys 80 and 16";
  EXPECT_EQ(Pixel(under, 0, 0), 16u);
  EXPECT_EQ(Pixel(under, 2, 0), 16u);

  gBack_screen = Pixelmap(QV_PMT_INDEX_8, 4, 5, 3);
  CopyPixelmapToScreen(2, 3, rows);
  EXPECT_EQ(Pixel(gBack_screen, 2, 3), 1u);
  EXPECT_EQ(Pixel(gBack_screen, 3, 4), 3u) << "the source's 0 leaves the screen";
  EXPECT_EQ(CountNot(gBack_screen, 3), 3) << "clipped at the screen's edge";
  gBack_screen = nullptr;
}

// The lines nothing calls: an outline without its corners, button boxes lit
// on one edge and shaded on the opposite one, and dashes that move on with
// the clock.
TEST_F(Drawing, RoundedOutlinesButtonBoxesAndFlashingLines) {
  qv_pixelmap* pm = Pixelmap(QV_PMT_INDEX_8, 8, 6);
  DrawRectangleOutlineRounded(pm, 1, 1, 5, 4, 7);
  EXPECT_EQ(CountNot(pm, 0), 10);
  for (const auto& [x, y] : {std::pair{1, 1}, {5, 1}, {1, 4}, {5, 4}}) EXPECT_EQ(Pixel(pm, x, y), 0u) << x << "," << y;
  EXPECT_EQ(Pixel(pm, 2, 1), 7u);
  EXPECT_EQ(Pixel(pm, 5, 3), 7u);

  const struct {
    void (*box)(qv_pixelmap*, int, int, int, int, int);
    const char* rows[6];  // '+' colour + 2, '-' colour - 2, 'o' the colour
  } boxes[] = {
      {DrawButtonBox, {"........", ".+++++..", ".ooooo..", ".ooooo..", ".-----..", "........"}},
      {DrawButtonBoxVertical, {"........", ".+ooo-..", ".+ooo-..", ".+ooo-..", ".+ooo-..", "........"}},
  };
  for (const auto& b : boxes) {
    QvPixelmapFill(pm, 0);
    b.box(pm, 1, 1, 5, 4, 20);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const char c = b.rows[y][x];
        EXPECT_EQ(Pixel(pm, x, y), c == '+' ? 22u : c == '-' ? 18u : c == 'o' ? 20u : 0u) << x << "," << y;
      }
  }

  auto dashes = [&] {
    qv_pixelmap* line = Pixelmap(QV_PMT_INDEX_8, 16, 1);
    DrawFlashingLine(line, 0, 0, 15, 0, 5);
    std::string drawn;
    for (int x = 0; x < 16; ++x) drawn += Pixel(line, x, 0) ? '#' : '.';
    return drawn;
  };
  gClock_ms = 1000;
  const std::string first = dashes();
  gClock_ms = 1050;
  const std::string later = dashes();
  EXPECT_EQ(std::count(first.begin(), first.end(), '#'), 8) << first;
  EXPECT_NE(first, later);
  EXPECT_EQ(later.substr(0, 15), first.substr(1)) << "the dashes moved one pixel on";
}

// The distance from a plane divides by the normal's squared length (the
// distance for a unit normal); the comparisons ignore case, the second within
// n characters.
TEST_F(Drawing, PlaneDistancesAndComparisonsWithoutCase) {
  const float point[3] = {1.0f, 2.0f, 3.0f};
  EXPECT_FLOAT_EQ(DistanceFromPlane(point, 0.0f, 1.0f, 0.0f, -5.0f), 3.0f);
  EXPECT_FLOAT_EQ(DistanceFromPlane(point, 0.0f, 2.0f, 0.0f, -2.0f), 0.5f);
  EXPECT_EQ(CompareStringsNoCase("Track1.TXT", "TRACK1.txt"), 0);
  EXPECT_LT(CompareStringsNoCase("abc", "ABD"), 0);
  EXPECT_EQ(CompareStringsNoCaseN("abcD", "ABCe", 3), 0);
  EXPECT_LT(CompareStringsNoCaseN("abcD", "ABCe", 4), 0);
  EXPECT_GT(CompareStringsNoCaseN("ab", "A", 5), 0);
  EXPECT_EQ(CompareStringsNoCaseN("ab", "AB", 5), 0);
}

// Three lines side by side: a steep needle's neighbours beside it, a flat
// one's above or below it, on the side its direction gives.
TEST_F(Drawing, AThickNeedleIsThreeLinesOnOneSide) {
  const struct {
    int x1, y1, x2, y2;
    int at_x, at_y, dx, dy;  // a point of the line and the step to its neighbours
  } cases[] = {
      {2, 1, 3, 8, 2, 1, 1, 0},   // steep, down and right: neighbours to the right
      {7, 8, 6, 1, 7, 8, 1, 0},   // steep, up and left: to the right as well
      {7, 1, 6, 8, 7, 1, -1, 0},  // steep, down and left: to the left
      {1, 5, 8, 5, 4, 5, 0, 1},   // flat, rightwards: below
      {8, 5, 1, 5, 4, 5, 0, -1},  // flat, leftwards: above
  };
  for (const auto& c : cases) {
    qv_pixelmap* pm = Pixelmap(QV_PMT_INDEX_8, 10, 10);
    DrawThickNeedle(pm, c.x1, c.y1, c.x2, c.y2, 9);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(Pixel(pm, c.at_x + k * c.dx, c.at_y + k * c.dy), 9u) << c.x1 << "," << c.y1 << " neighbour " << k;
    EXPECT_EQ(Pixel(pm, c.at_x - c.dx, c.at_y - c.dy), 0u) << c.x1 << "," << c.y1 << ": one side only";
  }
}

// Rows of a 3-pixel-wide image whose row r is r + 1 in its middle pixel:
// one skip run of 1 and one copy run of 1.
std::vector<uint8_t> StripeImage(int rows) {
  std::vector<uint8_t> image = {static_cast<uint8_t>(rows), 0};
  for (int r = 0; r < rows; ++r) image.insert(image.end(), {2, 1, 0xFF, static_cast<uint8_t>(r + 1)});
  return image;
}

TEST_F(Drawing, RunLengthImagesSkipRowsAboveAndClipTheRest) {
  qv_pixelmap* dst = Pixelmap(QV_PMT_INDEX_8, 4, 4, 0);
  const std::vector<uint8_t> image = StripeImage(6);
  DrawRunLengthImage(dst, 0, 0, 0, -3, image);
  EXPECT_EQ(Pixel(dst, 1, 0), 4u) << "the fourth row at the top edge";
  EXPECT_EQ(Pixel(dst, 1, 2), 6u);
  EXPECT_EQ(CountNot(dst, 0), 3);
  QvPixelmapFill(dst, 0);
  DrawRunLengthImage(dst, 2, 1, 2, 0, image);  // x 3: the copied pixel falls off the right edge
  EXPECT_EQ(CountNot(dst, 0), 0);
  DrawRunLengthImage(dst, 0, -1, 0, 0, image);
  EXPECT_EQ(Pixel(dst, 0, 3), 4u);
}

// A row's run count is signed: a negative one holds no runs, and the next
// row starts at the following byte.
TEST_F(Drawing, ANegativeRunCountHoldsNoRuns) {
  qv_pixelmap* dst = Pixelmap(QV_PMT_INDEX_8, 4, 2, 0);
  const std::vector<uint8_t> image = {2, 0, 0xFF, 1, 0xFF, 7};
  DrawRunLengthImage(dst, 0, 0, 0, 0, image);
  EXPECT_EQ(Pixel(dst, 0, 1), 7u);
  EXPECT_EQ(CountNot(dst, 0), 1);
}

TEST_F(Drawing, RunLengthImagesStopAtTheirLastByte) {
  qv_pixelmap* dst = Pixelmap(QV_PMT_INDEX_8, 8, 8, 0);
  const std::vector<uint8_t> cut = {200, 0, 5, 0x80, 7};  // 200 rows, a run asking for 128 bytes
  DrawRunLengthImage(dst, 0, 0, 0, 0, cut);
  EXPECT_LE(CountNot(dst, 0), 1);
  // On 16-bit destinations the runs count pixels of two bytes each.
  qv_pixelmap* wide = Pixelmap(QV_PMT_RGB_565, 5, 1, 0);
  const std::vector<uint8_t> sixteen = {1, 0, 2, 2, 0xFE, 0x34, 0x12, 0x78, 0x56};
  DrawRunLengthImage(wide, 0, 0, 0, 0, sixteen);
  EXPECT_EQ(Pixel(wide, 1, 0), 0u) << "a skip of 2 is two pixels";
  EXPECT_EQ(Pixel(wide, 2, 0), 0x1234u);
  EXPECT_EQ(Pixel(wide, 3, 0), 0x5678u);
  EXPECT_EQ(Pixel(wide, 4, 0), 0u);
}

TEST_F(Drawing, DimmingWithKeptCornersLeavesExactlyFourPixels) {
  for (uint8_t type : {QV_PMT_INDEX_8, QV_PMT_RGB_565}) {
    const uint32_t white = type == QV_PMT_INDEX_8 ? 255 : 0xFFFF;
    qv_pixelmap* pm = Pixelmap(type, 10, 10, white);
    DimRectangle(pm, 2, 3, 7, 9, 1);
    int kept = 0;
    for (int y = 3; y < 9; ++y)
      for (int x = 2; x < 7; ++x) kept += Pixel(pm, x, y) == white;
    EXPECT_EQ(kept, 4) << int{type};
    EXPECT_EQ(CountNot(pm, white), 5 * 6 - 4) << "nothing outside the rectangle";
    EXPECT_EQ(Pixel(pm, 2, 3), white);
    EXPECT_EQ(Pixel(pm, 6, 8), white);
  }
}

// An 8-bit pixel takes its entry in the dimming row that GENERAL.TXT's
// dimming amount names.
TEST_F(Drawing, EightBitPixelsTakeTheDimmingRowOfTheGeneralSettings) {
  for (int amount : {3, 12}) {
    gGeneral.dim_amount = amount;
    qv_pixelmap* pm = Pixelmap(QV_PMT_INDEX_8, 2, 1, 200);
    DimRectangle(pm, 0, 0, 2, 1, 0);
    EXPECT_EQ(Pixel(pm, 0, 0), DimTableRow(amount)[200]) << amount;
  }
  EXPECT_NE(DimTableRow(3)[200], DimTableRow(12)[200]) << "the rows differ";
  gGeneral.dim_amount = 0;
}

TEST_F(Drawing, KeptCornersOutsideThePixelmapOrOnOneLineAreHandledOnce) {
  // On a 4x4 pixelmap: how many pixels the dimming leaves and how many it halves.
  const struct {
    int left, top, right, bottom, kept, dimmed;
  } cases[] = {
      {-1, -1, 5, 5, 0, 16},                       // every corner off the pixelmap
      {0, 0, 4, 4, 4, 12},   {0, 0, 10, 2, 2, 6},  // the right corners cut off
      {1, 1, 2, 3, 2, 0},                          // one column: each row's pixel is both corners
      {1, 1, 3, 2, 2, 0},                          // one row: its two pixels are the corners
      {1, 0, 4, 1, 2, 1},
  };
  for (const auto& c : cases) {
    qv_pixelmap* pm = Pixelmap(QV_PMT_RGB_565, 4, 4, 0xFFFF);
    DimRectangle(pm, c.left, c.top, c.right, c.bottom, 1);
    const int inside = (std::min(c.right, 4) - std::max(c.left, 0)) * (std::min(c.bottom, 4) - std::max(c.top, 0));
    EXPECT_EQ(CountNot(pm, 0xFFFF), c.dimmed) << c.left << "," << c.top << " " << c.right << "," << c.bottom;
    EXPECT_EQ(inside - CountNot(pm, 0xFFFF), c.kept) << c.left << "," << c.top << " " << c.right << "," << c.bottom;
    EXPECT_EQ(CountNot(pm, 0xFFFF) + CountNot(pm, 0x7BEF), 16) << "only halved or untouched pixels";
  }
}

// Rows are dimmed a block of pixels at a time and the rest one by one: every
// width round a block's edge halves exactly its own pixels.
TEST_F(Drawing, DimmedRowsOfEveryWidthHalveOnlyTheirPixels) {
  for (const int w : {1, 7, 8, 9, 15, 16, 17, 33}) {
    qv_pixelmap* pm = Pixelmap(QV_PMT_RGB_565, w + 2, 1, 0);
    for (int x = 0; x < w + 2; ++x) SetPixel(pm, x, 0, 0xF000u + static_cast<uint32_t>(x) * 0x41u);
    DimRectangle(pm, 1, 0, w + 1, 1, 0);
    for (int x = 0; x < w + 2; ++x) {
      const uint32_t before = 0xF000u + static_cast<uint32_t>(x) * 0x41u;
      const bool inside = x >= 1 && x <= w;
      EXPECT_EQ(Pixel(pm, x, 0), inside ? (before >> 1) & 0x7BEFu : before) << "width " << w << " at " << x;
    }
  }
}

TEST_F(Drawing, DimmingStaysInsideThePixelmap) {
  qv_pixelmap* pm = Pixelmap(QV_PMT_RGB_565, 4, 4, 0xFFFF);
  DimRectangle(pm, -100, -100, 100, 100, 0);
  EXPECT_EQ(CountNot(pm, 0x7BEF), 0);
  DimRectangle(pm, 3, 3, 1, 1, 0);
  DimRectangleClipped(pm, 3, 3, 1, 1, 0);
  DimRectangleClipped(pm, 5, 0, 9, 4, 0);
  EXPECT_EQ(CountNot(pm, 0x7BEF), 0) << "empty rectangles";
}

// The clipped form clamps first: the corners kept are the clamped
// rectangle's, here the pixelmap's own.
TEST_F(Drawing, ClippedDimmingKeepsTheCornersOfThePartInside) {
  qv_pixelmap* pm = Pixelmap(QV_PMT_RGB_565, 4, 4, 0xFFFF);
  DimRectangleClipped(pm, -1, -1, 5, 5, 1);
  EXPECT_EQ(CountNot(pm, 0xFFFF), 12);
  for (const auto& [x, y] : {std::pair{0, 0}, {3, 0}, {0, 3}, {3, 3}})
    EXPECT_EQ(Pixel(pm, x, y), 0xFFFFu) << x << "," << y;
}

TEST_F(Drawing, APictureIsShownOnceAndFreedAgain) {
  Picture("64X48X8/PIXELMAP/PIX16/TITLE.PIX", "TITLE", 8, 4);
  gTexture_conversion_off = 1;
  qv_pixelmap* back = Pixelmap(QV_PMT_RGB_565, 16, 8, 0x1111);
  gBack_screen = back;
  ShowPicture("TITLE.PIX");
  EXPECT_EQ(Pixel(back, 7, 3), 0u) << "the picture (all 0) copied opaque";
  EXPECT_EQ(Pixel(back, 8, 3), 0x1111u);
  EXPECT_EQ(QvMapFind("TITLE"), nullptr) << "no longer registered";
  QvPixelmapFill(back, 0x2222);
  ShowPicture("title.pix");
  EXPECT_EQ(Pixel(back, 0, 0), 0x2222u) << "the picture shown last is not shown again";
  FreeShownPicture();
  ShowPicture("TITLE.PIX");
  EXPECT_EQ(Pixel(back, 0, 0), 0u);
  testing::internal::CaptureStderr();
  ShowPicture("MISSING.PIX");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Can't read the picture 'MISSING.PIX'"), std::string::npos) << said;
  gBack_screen = nullptr;
}

// A wipe clears its band across the whole back screen, and only the band:
// in, the panel ends at its place; out, the band ends empty.
TEST_F(Drawing, WipesClearTheirBandAcrossTheScreen) {
  qv_pixelmap* panel = Pixelmap(QV_PMT_INDEX_8, 4, 2, 9);
  const struct {
    void (*wipe)(const qv_pixelmap*, int, int, int, int);
    bool panel_stays;
  } wipes[] = {{WipeInFromAbove, true}, {WipeInFromBelow, true}, {WipeOutDownwards, false}, {WipeOutUpwards, false}};
  gClock_step = 30;
  for (const auto& w : wipes) {
    gBack_screen = Pixelmap(QV_PMT_INDEX_8, 12, 8, 5);
    w.wipe(panel, 4, 3, 2, 6);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 12; ++x) {
        const bool in_band = y >= 2 && y < 6, on_panel = w.panel_stays && x >= 4 && x < 8 && y >= 3 && y < 5;
        EXPECT_EQ(Pixel(gBack_screen, x, y), on_panel ? 9u : in_band ? 0u : 5u) << x << "," << y;
      }
  }
  gBack_screen = nullptr;
}

// Unshaded on 8 bits, a map pixel M meets the screen's D by the window's
// bands (the three blend tables from the border in, M itself inside them)
// and by their low two bits: where those agree the next band inwards serves.
TEST_F(Drawing, TheRotatedMapBlendsByBandsAndLowBits) {
  const tMap_axes axes{1, 0, 0, 1};
  struct {
    int x;  // window column: band 0 from 0, 1 from 2, 2 from 4, inside from 6
    uint8_t m, d;
    int table;  // -1: M itself
  } const cases[] = {
      {0, 40, 21, 0}, {0, 41, 21, 1},  {2, 40, 21, 1},   {2, 41, 21, 2},
      {4, 40, 21, 2}, {4, 41, 21, -1}, {24, 40, 21, -1}, {24, 41, 21, -1},
  };
  for (const auto& c : cases) {
    qv_pixelmap* map = Pixelmap(QV_PMT_INDEX_8, 48, 48, c.m);
    qv_pixelmap* screen = Pixelmap(QV_PMT_INDEX_8, 48, 48, c.d);
    DrawRotatedMap(axes, screen, 0, 0, map, 24.0f, 24.0f, 48, 48, 0);
    const uint32_t expected = c.table < 0 ? c.m : BlendTable(c.table)[c.m * 256 + c.d];
    EXPECT_EQ(Pixel(screen, c.x, 24), expected) << c.x << " " << int{c.m};
  }
}

}  // namespace
