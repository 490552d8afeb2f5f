// Drawing into pixelmaps: lines and their clipping, outlines, fills, copies
// and text in the built-in fonts, on a 640x480 RGB 5-6-5 pixelmap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>
#include <vector>

#include "engine/pixelmap/pixelmap_local.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "services/pixelmap_helpers.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

class DrawTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    screen_ = QvPixelmapAllocate(QV_PMT_RGB_565, 640, 480, nullptr, 0);
    ASSERT_NE(screen_, nullptr);
  }
  // Every pixel of pm that is not 0, in absolute coordinates. A row whose
  // bytes are all 0 is passed over without reading its pixels one by one.
  static Pixels Lit(qv_pixelmap* pm) {
    static const uint8_t kZeros[4096] = {};
    const size_t row_size = size_t(pm->width) * size_t(QvPixelTypeBpp(pm->type));
    const bool rows_readable = row_size > 0 && row_size <= sizeof kZeros;
    Pixels lit;
    for (int y = 0; y < pm->height; ++y) {
      if (rows_readable && memcmp(PixelmapPixel(pm, 0, y), kZeros, row_size) == 0) continue;
      for (int x = 0; x < pm->width; ++x)
        if (QvPixelmapPixelQuery(pm, x - pm->origin_x, y - pm->origin_y)) lit.insert({x, y});
    }
    return lit;
  }
  qv_pixelmap* screen_ = nullptr;
};

// Tiny deterministic generator for line end points.
uint32_t Next(uint32_t& s) {
  s = s * 214013u + 2531011u;
  return (s >> 16) & 0x7FFF;
}

// A traced line has one pixel per major coordinate, each within half a pixel
// (plus rounding ties) of the ideal line, and both end points.
void ExpectIdealLine(const Pixels& lit, int x1, int y1, int x2, int y2) {
  int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  ASSERT_EQ(lit.size(), static_cast<size_t>(std::max(dx, dy) + 1)) << x1 << "," << y1 << " " << x2 << "," << y2;
  EXPECT_TRUE(lit.count({x1, y1}));
  EXPECT_TRUE(lit.count({x2, y2}));
  for (auto [x, y] : lit) {
    double off = dx >= dy ? y - (y1 + double(y2 - y1) * (x - x1) / (x2 - x1))
                          : x - (x1 + double(x2 - x1) * (y - y1) / (y2 - y1));
    EXPECT_LE(std::fabs(off), 0.5 + 1e-9) << x << "," << y << " on " << x1 << "," << y1 << " " << x2 << "," << y2;
  }
}

TEST_F(DrawTest, LinesFollowTheIdealLineInEveryDirection) {
  uint32_t seed = 7;
  for (int i = 0; i < 300; ++i) {
    int x1 = Next(seed) % 64, y1 = Next(seed) % 48, x2 = Next(seed) % 64, y2 = Next(seed) % 48;
    if (i < 8) x2 = x1 + (i - 4), y2 = y1 + 2 * (i % 3);  // short lines: every remainder of the double step
    QvPixelmapFill(screen_, 0);
    ASSERT_EQ(QvPixelmapLine(screen_, x1, y1, x2, y2, 0xFFFF), QV_OK);
    ExpectIdealLine(Lit(screen_), x1, y1, x2, y2);
    if (HasFailure()) return;
  }
}

TEST_F(DrawTest, KnownLines) {
  QvPixelmapLine(screen_, 0, 0, 0, 0, 0x001F);
  EXPECT_EQ(Lit(screen_), (Pixels{{0, 0}}));
  QvPixelmapFill(screen_, 0);
  QvPixelmapLine(screen_, 0, 0, 7, 0, 0x001F);
  EXPECT_EQ(Lit(screen_).size(), 8u);
  QvPixelmapFill(screen_, 0);
  QvPixelmapLine(screen_, 8, 3, 0, 0, 0x001F);
  EXPECT_EQ(Lit(screen_), (Pixels{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 2}, {7, 3}, {8, 3}}));
  QvPixelmapFill(screen_, 0);
  screen_->origin_x = 100;  // coordinates are relative to the origin
  QvPixelmapLine(screen_, -100, 10, -96, 10, 0x07E0);
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, -96, 10), 0x07E0u);
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, -95, 10), 0u);
}

TEST_F(DrawTest, GenericLineMatchesTheDirectOne) {
  qv_pixelmap* other = QvPixelmapAllocate(QV_PMT_RGB_565, 640, 480, nullptr, 0);
  uint32_t seed = 99;
  for (int i = 0; i < 200; ++i) {
    qv_point a{static_cast<int32_t>(Next(seed) % 900) - 130, static_cast<int32_t>(Next(seed) % 700) - 110};
    qv_point b{static_cast<int32_t>(Next(seed) % 900) - 130, static_cast<int32_t>(Next(seed) % 700) - 110};
    QvPmMemLine(screen_, &a, &b, 0xF81F);
    QvPmGenLine(other, &a, &b, 0xF81F);
  }
  EXPECT_EQ(memcmp(screen_->pixels, other->pixels, 640 * 480 * 2), 0);
}

TEST_F(DrawTest, HorizontalLineIsClippedToTheEdge) {
  qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_INDEX_8, 16, 8, nullptr, 0);
  qv_point a{-10, 5}, b{10, 5}, s, e;
  ASSERT_EQ(PixelmapLineClip(&s, &e, &a, &b, pm), 1);
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(e.x, 10);
  a = {3, -20}, b = {12, -1};
  EXPECT_EQ(PixelmapLineClip(&s, &e, &a, &b, pm), 0);  // wholly above
  QvPixelmapLine(pm, 3, -20, 12, -1, 1);
  EXPECT_TRUE(Lit(pm).empty());
}

// Lines from far outside drawn into a sub-pixelmap never touch the parent
// around it, and reach every edge of the sub-pixelmap.
TEST_F(DrawTest, LinesClipAtEveryEdgeOfASubPixelmap) {
  qv_pixelmap* view = QvPixelmapAllocateSub(screen_, 100, 80, 200, 150);
  ASSERT_NE(view, nullptr);
  view->origin_x = 100;  // a centred origin, as a render view has
  view->origin_y = 75;
  const int32_t ends[][4] = {
      {-500, 0, 500, 0},   {0, -500, 0, 500},    {-500, -400, 500, 400}, {-500, 400, 500, -400},
      {-150, 10, -90, 20}, {90, -100, 130, 100}, {-20, -300, 20, -60},   {-30, 60, 10, 300},
  };
  for (const auto& l : ends) QvPixelmapLine(view, l[0], l[1], l[2], l[3], 0xFFFF);
  uint32_t seed = 3;
  for (int i = 0; i < 500; ++i) {
    int32_t v[4];
    for (int32_t& c : v) c = static_cast<int32_t>(Next(seed) % 2000) - 1000;
    QvPixelmapLine(view, v[0], v[1], v[2], v[3], 0xFFFF);
  }
  bool edges[4] = {};
  for (auto [x, y] : Lit(screen_)) {
    ASSERT_TRUE(x >= 100 && x < 300 && y >= 80 && y < 230) << x << "," << y;
    edges[0] |= x == 100, edges[1] |= x == 299, edges[2] |= y == 80, edges[3] |= y == 229;
  }
  EXPECT_TRUE(edges[0] && edges[1] && edges[2] && edges[3]);
  // The horizontal line through the origin crosses the whole view.
  for (int x = 100; x < 300; ++x) EXPECT_EQ(QvPixelmapPixelQuery(screen_, x, 155), 0xFFFFu) << x;
}

TEST_F(DrawTest, OutlinesAndFillsLandWhereAsked) {
  EXPECT_EQ(QvPixelmapRectangleFill(screen_, 10, 10, 20, 5, 0xF800), QV_OK);
  EXPECT_EQ(QvPixelmapRectangle2(screen_, 50, 50, 10, 8, 0x07E0, 0x001F), QV_OK);
  EXPECT_EQ(QvPixelmapFillDirty(screen_, 630, 470, 50, 50, 0xFFE0), QV_OK);
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, 10, 10), 0xF800u);
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, 29, 14), 0xF800u);
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, 30, 14), 0u);
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, 58, 50), 0x07E0u);  // top in the first colour
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, 50, 56), 0x07E0u);  // left too
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, 55, 57), 0x001Fu);  // bottom in the second
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, 59, 50), 0x001Fu);  // right too, drawn last
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, 55, 53), 0u);
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, 639, 479), 0xFFE0u);
  EXPECT_EQ(Lit(screen_).size(), 100u + 32u + 100u);
}

TEST_F(DrawTest, RectangleCopiesBetweenEightAndSixteenBitPixelmaps) {
  // Copies move raw pixels of the destination's size from each source row's
  // start: from 8 bits into 16 a row reads on into the next, and only the
  // last row is cut where the source's pixels end.
  qv_pixelmap* menu = QvPixelmapAllocate(QV_PMT_INDEX_8, 320, 200, nullptr, 0);
  qv_pixelmap* menu2 = QvPixelmapAllocate(QV_PMT_INDEX_8, 320, 200, nullptr, QV_PMAF_BOTTOM_UP);
  qv_pixelmap* tile = QvPixelmapAllocate(QV_PMT_RGB_565, 24, 16, nullptr, 0);
  QvPixelmapFill(menu, 9);
  QvPixelmapRectangleFill(menu, 0, 0, 4, 4, 200);
  QvPixelmapFill(tile, 0x07E0);
  QvPixelmapPixelSet(tile, 23, 15, 0xF800);
  EXPECT_EQ(QvPixelmapRectangleCopy(menu2, 316, 196, menu, 0, 0, 10, 10), QV_OK);
  EXPECT_EQ(QvPixelmapPixelQuery(menu2, 319, 199), 200u);
  EXPECT_EQ(QvPixelmapPixelQuery(menu2, 315, 199), 0u);
  EXPECT_EQ(QvPixelmapRectangleCopy(screen_, 600, 460, tile, 0, 0, 24, 16), QV_OK);
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, 623, 475), 0xF800u);
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, 600, 460), 0x07E0u);
  EXPECT_EQ(QvPixelmapRectangleCopy(screen_, -20, -8, tile, 0, 0, 24, 16), QV_OK);  // clipped at the top left
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, 3, 7), 0xF800u);
  EXPECT_EQ(QvPixelmapRectangleCopy(screen_, 0, 0, menu, 0, 0, 320, 200), QV_OK);
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, 10, 10), 0x0909u);
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, 319, 198), 0x0909u);
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, 159, 199), 0x0909u);
  EXPECT_EQ(QvPixelmapPixelQuery(screen_, 160, 199), 0u);
}

// The glyph bit of a font at (col, row) of code c.
bool GlyphBit(const qv_font* f, uint8_t c, int col, int row) {
  int w = (f->flags & QV_FONTF_PROPORTIONAL) ? f->widths[c] : f->width;
  if (col < 0 || col >= w || row < 0 || row >= f->height) return false;
  const uint8_t* g = f->glyphs + f->encoding[c] + row * ((w + 7) / 8);
  return g[col / 8] & (0x80 >> (col % 8));
}

TEST_F(DrawTest, TextInEachBuiltInFontDrawsItsGlyphs) {
  const qv_font* fonts[] = {&qv_font_fixed_3x5, &qv_font_proportional_4x6, &qv_font_proportional_7x9};
  const char* text = "Ag#W%7";
  int y = 20;
  for (const qv_font* f : fonts) {
    QvPixelmapFill(screen_, 0);
    ASSERT_EQ(QvPixelmapText(screen_, 40, y, 0xFFFF, f, text), QV_OK);
    Pixels want;
    int x = 40;
    for (const char* c = text; *c; ++c) {
      uint8_t code = static_cast<uint8_t>(*c);
      int w = (f->flags & QV_FONTF_PROPORTIONAL) ? f->widths[code] : f->width;
      for (int row = 0; row < f->height; ++row)
        for (int col = 0; col < w; ++col)
          if (GlyphBit(f, code, col, row)) want.insert({x + col, y + row});
      x += w + 1;
    }
    EXPECT_GT(want.size(), 20u);
    EXPECT_EQ(Lit(screen_), want) << f->height;
    EXPECT_EQ(x - 41, QvPixelmapTextWidth(screen_, f, text));
    y += 20;
  }
  // Each glyph of the codes a font has is distinct from the blank.
  for (int c = 33; c < 127; ++c) {
    for (const qv_font* f : fonts) EXPECT_NE(f->encoding[c], 0) << c;
  }
  EXPECT_EQ(qv_font_fixed_3x5.encoding[int{' '}], 0);
  EXPECT_NE(qv_font_fixed_3x5.encoding[200], 0);  // box drawing
  EXPECT_EQ(qv_font_proportional_7x9.encoding[200], 0);
}

TEST_F(DrawTest, TextIsClippedAtTheEdges) {
  const qv_font* f = &qv_font_proportional_7x9;
  ASSERT_EQ(QvPixelmapText(screen_, -3, 0, 0xFFFF, nullptr, "M"), QV_OK);  // the default font
  Pixels want;
  for (int row = 0; row < 9; ++row)
    for (int col = 3; col < f->widths[int{'M'}]; ++col)
      if (GlyphBit(f, 'M', col, row)) want.insert({col - 3, row});
  EXPECT_EQ(Lit(screen_), want);

  // Text from the bottom-right corner draws only what fits and stops.
  QvPixelmapFill(screen_, 0);
  QvPixelmapText(screen_, 636, 475, 0xFFFF, f, "HHHHHHHH");
  for (auto [x, y] : Lit(screen_)) EXPECT_TRUE(x >= 636 && y >= 475);
  EXPECT_FALSE(Lit(screen_).empty());
  QvPixelmapFill(screen_, 0);
  QvPixelmapText(screen_, 0, -9, 0xFFFF, f, "HHH");
  QvPixelmapText(screen_, 0, 480, 0xFFFF, f, "HHH");
  EXPECT_TRUE(Lit(screen_).empty());
  QvPixelmapTextPrintf(screen_, 0, -6, 0xFFFF, f, "%d", 8);
  EXPECT_FALSE(Lit(screen_).empty());
}

TEST_F(DrawTest, GenericBitCopyMatchesTheBlockRoutine) {
  qv_pixelmap* other = QvPixelmapAllocate(QV_PMT_RGB_565, 640, 480, nullptr, 0);
  const uint8_t bits[3][3] = {{0xA5, 0x3C, 0xF0}, {0x0F, 0xFF, 0x81}, {0x55, 0xAA, 0x18}};
  const qv_rectangle rects[] = {{0, 0, 24, 3}, {3, 1, 13, 2}, {9, 0, 7, 3}, {2, 0, 20, 3}};
  const qv_point points[] = {{5, 5}, {-4, 30}, {635, 477}, {-10, -1}};
  for (const qv_rectangle& r : rects) {
    for (const qv_point& p : points) {
      QvPmMemCopyBits(screen_, &p, &bits[0][0], 3, &r, 0x1234);
      QvPmGenCopyBits(other, &p, &bits[0][0], 3, &r, 0x1234);
    }
  }
  EXPECT_EQ(memcmp(screen_->pixels, other->pixels, 640 * 480 * 2), 0);
  EXPECT_FALSE(Lit(screen_).empty());
}

TEST_F(DrawTest, DrawnPixelmapIsWrittenAsAnImage) {
  TempDir dir;
  for (int i = 0; i < 32; ++i) QvPixelmapRectangleFill(screen_, i * 20, 0, 20, 480, static_cast<uint32_t>(i) << 11);
  for (int i = 0; i < 40; ++i) QvPixelmapLine(screen_, 320, 240, i * 16, i % 2 ? 0 : 479, 0xFFFF);
  QvPixelmapRectangle(screen_, 20, 20, 600, 440, 0x07E0);
  QvPixelmapText(screen_, 40, 40, 0xFFE0, &qv_font_fixed_3x5, "FIXED 3X5: THE QUICK BROWN FOX 0123456789");
  QvPixelmapText(screen_, 40, 60, 0xFFE0, &qv_font_proportional_4x6, "Proportional 4x6: the quick brown fox!");
  QvPixelmapText(screen_, 40, 80, 0xFFE0, nullptr, "Proportional 7x9: The Quick Brown Fox (0-9) @#$%&");
  qv_pixelmap* sub = QvPixelmapAllocateSub(screen_, 400, 300, 100, 60);
  QvPixelmapFill(sub, 0x001F);
  QvPixelmapText(sub, 4, 4, 0xFFFF, nullptr, "sub-pixelmap");
  ASSERT_TRUE(WriteBmp24File("drawn.bmp", screen_));
  std::ifstream in("drawn.bmp", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 54u + 640u * 3u * 480u + 2u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  if (const char* keep = getenv("RM_KEEP_IMAGES"))
    WriteBmp24File((std::string(keep) + "/pixelmap_drawn.bmp").c_str(), screen_);
}

}  // namespace
