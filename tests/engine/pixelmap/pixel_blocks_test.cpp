// Pixel block routines: exact bytes written, nothing outside (guard bytes).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/pixelmap/qv_pixelmap.h"

namespace {

// A 64-byte buffer 8-aligned, filled with a guard pattern.
struct Guarded {
  alignas(8) uint8_t bytes[64];
  Guarded() { memset(bytes, 0xEE, sizeof bytes); }
  int Changed() const {
    int n = 0;
    for (uint8_t b : bytes) n += b != 0xEE;
    return n;
  }
};

TEST(PixelBlocks, PixelWriteAndReadKeepLittleEndianLowBytes) {
  Guarded g;
  QvPixelWrite(g.bytes + 1, 0, 3, 0xFF030201);
  EXPECT_EQ(g.bytes[1], 1);
  EXPECT_EQ(g.bytes[2], 2);
  EXPECT_EQ(g.bytes[3], 3);
  EXPECT_EQ(g.Changed(), 3);
  EXPECT_EQ(QvPixelRead(g.bytes + 1, 0, 3), 0x030201u);
  QvPixelWrite(g.bytes + 8, 0, 2, 0xABCD1234);
  EXPECT_EQ(QvPixelRead(g.bytes + 8, 0, 2), 0x1234u);
  EXPECT_EQ(QvPixelRead(g.bytes + 8, 0, 5), 0u);
  QvPixelWrite(g.bytes + 16, 0, 0, 1);  // no such pixel size: nothing
  EXPECT_EQ(g.Changed(), 5);
}

TEST(PixelBlocks, FillRunWritesExactlyCountPixels) {
  Guarded a;
  QvPixelFillRun(a.bytes + 1, 0, 5, 3, 0x00ABCDEF);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(a.bytes[1 + 3 * i], 0xEF);
    EXPECT_EQ(a.bytes[2 + 3 * i], 0xCD);
    EXPECT_EQ(a.bytes[3 + 3 * i], 0xAB);
  }
  EXPECT_EQ(a.Changed(), 15);
  Guarded b;
  QvPixelFillRun(b.bytes + 6, 0, 1, 2, 0x1234);
  EXPECT_EQ(b.Changed(), 2);
  Guarded c;
  QvPixelFillRun(c.bytes + 3, 0, 11, 4, 0x01020304);
  EXPECT_EQ(c.Changed(), 44);
  EXPECT_EQ(QvPixelRead(c.bytes + 3 + 40, 0, 4), 0x01020304u);
}

// Runs long enough for the wide stores, from odd addresses, with patterned
// and one-byte colours: every pixel holds the colour and nothing beyond.
TEST(PixelBlocks, FillRunRepeatsTheColourAcrossLongRuns) {
  struct Case {
    int bpp, offset;
    uint32_t count, colour;
  };
  constexpr Case kCases[] = {
      {2, 1, 27, 0x1234}, {2, 3, 16, 0xFFFF}, {2, 0, 9, 0}, {4, 5, 14, 0x01020304}, {4, 2, 8, 0x7F7F7F7F}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.bpp << " bytes, colour " << c.colour << ", " << c.count << " pixels");
    Guarded g;
    QvPixelFillRun(g.bytes + c.offset, 0, c.count, c.bpp, c.colour);
    for (uint32_t i = 0; i < c.count; ++i) ASSERT_EQ(QvPixelRead(g.bytes + c.offset + c.bpp * i, 0, c.bpp), c.colour);
    EXPECT_EQ(g.bytes[c.offset + c.bpp * c.count], 0xEE);
    if (c.offset) {
      EXPECT_EQ(g.bytes[c.offset - 1], 0xEE);
    }
  }
}

TEST(PixelBlocks, CopyRunIsExactAtAnyAlignment) {
  alignas(8) uint8_t src[304];
  std::vector<uint8_t> dst(310, 0xEE);
  for (int i = 0; i < 304; ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
  QvPixelCopyRun(dst.data() + 3, 0, src, 0, 300, 1);
  EXPECT_EQ(memcmp(dst.data() + 3, src, 300), 0);
  EXPECT_EQ(dst[2], 0xEE);
  EXPECT_EQ(dst[303], 0xEE);
}

TEST(PixelBlocks, CopyRowsWithinOneBufferKeepsTheSource) {
  // Rows 0-2 copied one row down in place: must behave as through a buffer.
  uint8_t rows[4][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {9, 9, 9, 9}};
  QvPixelCopyRows(rows[1], 0, rows[0], 0, 4, 3, 4, 4, 1);
  EXPECT_EQ(rows[1][0], 1);
  EXPECT_EQ(rows[2][0], 2);
  EXPECT_EQ(rows[3][0], 3);
}

struct ExpandCase {
  std::vector<uint8_t> row;
  int start, end;
  std::vector<int> pixels;  // pixels expected to change
};

TEST(PixelBlocks, BitExpansionMasksStartAndEnd) {
  const ExpandCase cases[] = {
      {{0xFF}, 3, 5, {3, 4}},
      {{0x80, 0x01}, 0, 16, {0, 15}},
      {{0xFF, 0xFF}, 7, 9, {7, 8}},
      {{0x81}, 0, 8, {0, 7}},
  };
  for (const ExpandCase& c : cases) {
    uint8_t dst[32] = {};
    // The row sits at the end of its own allocation: reading past it would show under ASan.
    std::vector<uint8_t> src(c.row);
    QvPixelBitExpand(reinterpret_cast<uintptr_t>(dst), 0, 0, src.data(), 0, c.start, c.end, 1, 1, 0x5A);
    std::vector<int> got;
    for (int i = 0; i < 32; ++i)
      if (dst[i]) got.push_back(i);
    EXPECT_EQ(got, c.pixels) << "start " << c.start << " end " << c.end;
  }
}

TEST(PixelBlocks, BitExpansionStepsRowsAndWritesWholePixels) {
  const uint8_t bits[2] = {0x40, 0x20};
  uint16_t dst[2][8] = {};
  QvPixelBitExpand(reinterpret_cast<uintptr_t>(dst), 0, sizeof dst[0], bits, 1, 0, 8, 2, 2, 0xF800);
  EXPECT_EQ(dst[0][1], 0xF800);
  EXPECT_EQ(dst[1][2], 0xF800);
  EXPECT_EQ(dst[0][0] + dst[0][2] + dst[1][1], 0);
}

}  // namespace
