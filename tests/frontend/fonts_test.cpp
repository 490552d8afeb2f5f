// Fonts: widths, drawing with transparent and missing glyphs, font switches,
// wrapping, digits, the width-table and image files and the binary .FNT form.
#include "game/drawing/fonts.h"

#include <string>
#include <vector>

#include "engine/pixelmap/qv_pixelmap_files.h"
#include "frontend_fixture.h"
#include "platform/screen_modes.h"
#include "services/data_files.h"

namespace {

class Fonts : public FrontEndTest {
 protected:
  // A font of glyphs for 'A' onwards, glyph n drawn in value n + 1 over its
  // width, in a strip w pixels wide.
  tFont MakeFont(std::vector<int> widths, int height, int spacing, int strip_width = 8) {
    tFont font{};
    font.height = height;
    font.spacing = spacing;
    font.first_character = 'A';
    font.count = static_cast<int>(widths.size());
    font.loaded = 1;
    font.image = Pixelmap(QV_PMT_INDEX_8, strip_width, height * font.count, 0);
    for (int n = 0; n < font.count; ++n) {
      font.widths[n] = widths[static_cast<size_t>(n)];
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < widths[static_cast<size_t>(n)]; ++x) SetPixel(font.image, x, n * height + y, n + 1);
    }
    return font;
  }
  // The glyph values along row y of pm, 0 for background.
  static std::string Row(qv_pixelmap* pm, int y) {
    std::string s;
    for (int x = 0; x < pm->width; ++x) s += static_cast<char>('0' + Pixel(pm, x, y));
    return s;
  }
  // Writes a width table for slot's font in the race mode's folder.
  void WidthTable(const char* name, const std::string& lines) {
    Data(std::string("64X48X8/FONTS/") + name + ".TXT", lines);
  }
  void FontImage(const char* name, int w, int h) {
    Picture(std::string("64X48X8/FONTS/PIX16/") + name + ".PIX", name, w, h);
    gTexture_conversion_off = 1;
  }
};

TEST_F(Fonts, TextWidthAddsSpacingBetweenCharacters) {
  tFont font = MakeFont({5, 7}, 4, 1);
  const struct {
    const char* text;
    int width;
  } cases[] = {{"AB", 13}, {"", -1}, {"A", 5}, {"BBB", 23}, {"A~B", 14}, {"a", 0}};
  for (const auto& c : cases) EXPECT_EQ(TextWidth(&font, c.text), c.width) << c.text;
}

TEST_F(Fonts, TextIsDrawnTransparentlyAndClippedWithCharactersTheFontLacksSkipped) {
  tFont font = MakeFont({2, 3}, 2, 1);
  qv_pixelmap* dst = Pixelmap(QV_PMT_INDEX_8, 12, 3, 0);
  EXPECT_EQ(DrawText(dst, 1, 0, &font, "AB?A", 0), 4);
  EXPECT_EQ(Row(dst, 0), "011022200110");
  EXPECT_EQ(Row(dst, 2), "000000000000");
  QvPixelmapFill(dst, 0);
  DrawText(dst, -4, 2, &font, "AB", 0);
  EXPECT_EQ(Row(dst, 2), "220000000000") << "the visible part of B in place, its row below cut";
}

TEST_F(Fonts, FontSwitchesMoveTheTextByHalfTheHeightDifference) {
  tFont& small = gFonts[kFont_orangehead];
  tFont& tall = gFonts[kFont_bluehead];
  small = MakeFont({1}, 2, 0);
  tall = MakeFont({1}, 6, 0);
  qv_pixelmap* dst = Pixelmap(QV_PMT_INDEX_8, 4, 10, 0);
  DrawTextMixed(dst, 0, 4, &small,
                "A\xFE"
                "A\x90"
                "A\xFF"
                "A",
                0);
  EXPECT_EQ(Pixel(dst, 0, 4), 1u);
  EXPECT_EQ(Pixel(dst, 1, 2), 1u) << "4 pixels taller: 2 higher";
  EXPECT_EQ(Pixel(dst, 1, 7), 1u);
  EXPECT_EQ(Pixel(dst, 2, 2), 1u) << "0x90 names no font: skipped";
  EXPECT_EQ(Pixel(dst, 3, 4), 1u) << "back to the small font";
  EXPECT_EQ(TextWidthMixed(&small,
                           "A\xFE"
                           "AA"),
            3);
}

TEST_F(Fonts, WrappedTextCutsAtBlanksAndInsideWordsLongerThanALine) {
  // Glyphs 1 pixel wide for ' ' onwards, glyph n of value n; with the spacing
  // each takes 2 pixels, so a line of 8 pixels holds 4 characters.
  tFont& font = gFonts[kFont_mediumhead];
  font = MakeFont(std::vector<int>(60, 1), 1, 1, 1);
  font.first_character = ' ';
  for (int n = 0; n < 60; ++n) SetPixel(font.image, 0, n, n);
  qv_pixelmap* dst = Pixelmap(QV_PMT_INDEX_8, 10, 6, 0);
  DrawTextWrapped(kFont_mediumhead, "AB CD ABCDEFGHIJ", dst, 0, 0, 8, 0, 0);
  const char* const lines[] = {"AB", "CD", "ABCD", "EFGH", "IJ"};
  for (int y = 0; y < 5; ++y) {
    std::string drawn;
    for (int x = 0; x < dst->width; x += 2)
      if (uint32_t v = Pixel(dst, x, y)) drawn += static_cast<char>(' ' + v);
    EXPECT_EQ(drawn, lines[y]) << y;
  }
  EXPECT_EQ(Row(dst, 5), "0000000000");
}

TEST_F(Fonts, DigitsAreDrawnFromTheRightWithOrWithoutLeadingZeros) {
  qv_pixelmap* digits = Pixelmap(QV_PMT_INDEX_8, 1, 10, 0);
  for (int d = 0; d < 10; ++d) SetPixel(digits, 0, d, 10 + d);
  const struct {
    int value, count, zeros;
    const char* row;  // the digit values drawn, '.' for nothing
  } cases[] = {{15, 3, 0, ".15"}, {15, 3, 1, "015"}, {0, 3, 0, "..0"}, {1234, 3, 0, "234"}, {-7, 2, 0, ".0"}};
  for (const auto& c : cases) {
    qv_pixelmap* dst = Pixelmap(QV_PMT_INDEX_8, c.count * 2, 1, 0);
    DrawDigits(digits, dst, 0, 0, 2, 1, c.value, c.count, c.zeros);
    std::string drawn;
    for (int p = 0; p < c.count; ++p) {
      uint32_t v = Pixel(dst, 2 * p, 0);
      drawn += v == 0 ? '.' : static_cast<char>('0' + v - 10);
    }
    EXPECT_EQ(drawn, c.row) << c.value;
  }
}

TEST_F(Fonts, FontsLoadTheirImageAndWidthTable) {
  FontImage("ORANGHED", 8, 40);
  WidthTable("ORANGHED", "8 // height\n0\n1\n32\n3\n4\n5\n6\n");
  LoadFont(kFont_orangehead);
  const tFont& font = gFonts[kFont_orangehead];
  ASSERT_NE(font.image, nullptr);
  EXPECT_EQ(font.height, 8);
  EXPECT_EQ(font.first_character, 32);
  EXPECT_EQ(font.count, 3);
  EXPECT_EQ(font.widths[2], 6);
  DisposeFont(kFont_orangehead);
  EXPECT_EQ(font.image, nullptr);
  // Measures are bounded by the glyph image alone: a font of big glyphs.
  FontImage("ORANGHED", 1100, 2100);
  WidthTable("ORANGHED", "1025\n0\n-1100\n32\n2\n1100\n1025\n");
  LoadFont(kFont_orangehead);
  EXPECT_EQ(font.height, 1025);
  EXPECT_EQ(font.spacing, -1100);
  EXPECT_EQ(font.widths[0], 1100);
  DisposeFont(kFont_orangehead);
}

TEST_F(Fonts, BadFontFilesAreRefusedNamingThem) {
  EXPECT_EXIT(LoadFont(kFont_bluehead), testing::ExitedWithCode(15),
              "Can't load font image 'DATA/64X48X8/FONTS/BLUEHEAD.PIX'");
  FontImage("BLUEHEAD", 8, 16);
  EXPECT_EXIT(LoadFont(kFont_bluehead), testing::ExitedWithCode(15),
              "Can't load font width table 'DATA/64X48X8/FONTS/BLUEHEAD.TXT'");
  // Counts past the table, and measures past the glyph image (8 x 16), from
  // which glyphs are copied unclipped.
  struct BadTable {
    const char* text;
    const char* refusal;
  } const tables[] = {
      {"8\n0\n1\n32\n225\n", "File DATA/.*BLUEHEAD.TXT \\(line 5\\) is corrupted"},
      {"8\n0\n1\n32\n-1\n", "BLUEHEAD.TXT \\(line 5\\) is corrupted"},
      {"17\n0\n1\n32\n1\n5\n", "BLUEHEAD.TXT \\(line 1\\) is corrupted"},
      {"8\n0\n-9\n32\n1\n5\n", "BLUEHEAD.TXT \\(line 3\\) is corrupted"},
      {"8\n0\n1\n32\n3\n", "BLUEHEAD.TXT \\(line 5: more glyphs than the image holds\\) is corrupted"},
      {"8\n0\n1\n32\n2\n5\n// wide\n9\n", "BLUEHEAD.TXT \\(line 8\\) is corrupted"},
      // Cut short: in the measures, and before the count.
      {"8\n0\n1\n32\n2\n5\n", "BLUEHEAD.TXT \\(cut short at line 6\\) is corrupted"},
      {"8\n0\n1\n", "BLUEHEAD.TXT \\(cut short at line 3\\) is corrupted"},
  };
  for (const BadTable& t : tables) {
    WidthTable("BLUEHEAD", t.text);
    EXPECT_EXIT(LoadFont(kFont_bluehead), testing::ExitedWithCode(15), t.refusal) << t.text;
  }
}

// A big-endian font of two glyphs, 'A' (3 wide) and 'B' (9 wide), 2 rows high.
std::vector<uint8_t> BinaryFont(uint16_t b_offset, uint32_t glyph_size) {
  std::vector<uint8_t> f;
  auto be16 = [&](uint16_t v) { f.insert(f.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); };
  auto be32 = [&](uint32_t v) { be16(static_cast<uint16_t>(v >> 16)), be16(static_cast<uint16_t>(v)); };
  be32(1);  // proportional
  be16(9), be16(2), be16(0xFFFF), be16(1);
  f.resize(f.size() + 12);
  for (int c = 0; c < 256; ++c) f.push_back(c == 'A' ? 3 : c == 'B' ? 9 : 0);
  for (int c = 0; c < 256; ++c) be16(c == 'B' ? b_offset : 0);
  be32(glyph_size);
  for (uint32_t i = 0; i < glyph_size; ++i) f.push_back(static_cast<uint8_t>(0xA0 + i));
  return f;
}

TEST_F(Fonts, BinaryFontsAreReadBigEndianAndCheckedAgainstTheirGlyphs) {
  std::vector<uint8_t> good = BinaryFont(2, 6);  // B: 2 rows of 2 bytes from offset 2
  qv_font* font = ParseBinaryFont(good.data(), static_cast<uint32_t>(good.size()));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->flags, 1u);
  EXPECT_EQ(font->width, 9);
  EXPECT_EQ(font->height, 2);
  EXPECT_EQ(font->spacing_x, -1);
  EXPECT_EQ(font->spacing_y, 1);
  EXPECT_EQ(font->widths[int{'B'}], 9);
  EXPECT_EQ(font->encoding[int{'B'}], 2);
  EXPECT_EQ(font->glyphs[5], 0xA5);
  FreeBinaryFont(font);
  const struct {
    std::vector<uint8_t> bytes;
    const char* what;
  } bad[] = {{BinaryFont(3, 6), "B's glyph runs past the glyph bytes"},
             {BinaryFont(0, 1), "A's glyph runs past them"},
             {std::vector<uint8_t>(good.begin(), good.end() - 1), "glyph bytes cut short"},
             {std::vector<uint8_t>(good.begin(), good.begin() + 500), "tables cut short"}};
  for (const auto& b : bad)
    EXPECT_EQ(ParseBinaryFont(b.bytes.data(), static_cast<uint32_t>(b.bytes.size())), nullptr) << b.what;
  std::vector<uint8_t> huge = good;
  huge[792] = 0x7F;  // a glyph size of about 2 GB
  EXPECT_EQ(ParseBinaryFont(huge.data(), static_cast<uint32_t>(huge.size())), nullptr);
}

TEST_F(Fonts, BinaryFontFilesMissingOrBadAreFatal) {
  // Named from the data folder on, wherever the game lies.
  SetDataDirectory((tmp_.path() + "/DATA").c_str());
  EXPECT_EXIT(LoadBinaryFont("BIGFONT.FNT"), testing::ExitedWithCode(15),
              "Can't open 'DATA/64X48X8/FONTS/BIGFONT.FNT'");
  std::vector<uint8_t> bad = BinaryFont(3, 6);
  Data("64X48X8/FONTS/BIGFONT.FNT", std::string(bad.begin(), bad.end()));
  EXPECT_EXIT(LoadBinaryFont("BIGFONT.FNT"), testing::ExitedWithCode(15),
              "File DATA/64X48X8/FONTS/BIGFONT.FNT is corrupted");
  std::vector<uint8_t> good = BinaryFont(2, 6);
  Data("64X48X8/FONTS/BIGFONT.FNT", std::string(good.begin(), good.end()));
  qv_font* font = LoadBinaryFont("bigfont.fnt");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->height, 2);
  FreeBinaryFont(font);
  // The file's data bounds it, whatever its size: glyph bytes past a megabyte.
  std::vector<uint8_t> big = BinaryFont(2, (1u << 20) + 8);
  Data("64X48X8/FONTS/BIGFONT.FNT", std::string(big.begin(), big.end()));
  font = LoadBinaryFont("BIGFONT.FNT");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->glyphs[(1u << 20) + 7], static_cast<uint8_t>(0xA0 + (1u << 20) + 7));
  FreeBinaryFont(font);
}

// Nothing calls it; the picture comes by name, and its absence is fatal.
TEST_F(Fonts, TheChromeFontIsAPictureLoadedByName) {
  gTexture_conversion_off = 1;
  EXPECT_EXIT(LoadChromeFont(), testing::ExitedWithCode(15), "Can't load chrome font file");
  Picture("64X48X8/PIXELMAP/PIX16/CHRMFONT.PIX", "CHRMFONT", 8, 40);
  qv_pixelmap* font = LoadChromeFont();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->width, 8);
  EXPECT_EQ(font->height, 40);
  QvPixelmapFree(font);
}

}  // namespace
