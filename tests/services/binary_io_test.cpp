// Little-endian values in streams and in memory.
#include "services/binary_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(FILE* f) {
  std::vector<uint8_t> bytes;
  rewind(f);
  for (int c; (c = getc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  rewind(f);
  return bytes;
}

TEST(BinaryStreams, WriteLeastSignificantByteFirstAndReadBack) {
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  WriteU32(f, 0x01020304u);
  WriteS16(f, -2);
  WriteU8(f, 0xAB);
  WriteS32(f, -5);
  WriteU16(f, 0xBEEF);
  WriteS8(f, -128);
  EXPECT_EQ(Bytes(f), (std::vector<uint8_t>{4, 3, 2, 1, 0xFE, 0xFF, 0xAB, 0xFB, 0xFF, 0xFF, 0xFF, 0xEF, 0xBE, 0x80}));
  EXPECT_EQ(ReadU32(f), 0x01020304u);
  EXPECT_EQ(ReadS16(f), -2);
  EXPECT_EQ(ReadU8(f), 0xAB);
  EXPECT_EQ(ReadS32(f), -5);
  SkipBytes(f, 2);
  EXPECT_EQ(ReadS8(f), -128);
  EXPECT_EQ(ReadU32(f), 0u);  // past the end
  fclose(f);
}

TEST(BinaryStreams, ReadsFloatsFromTheirBits) {
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  WriteU32(f, 0x3FC00000u);  // 1.5
  rewind(f);
  EXPECT_FLOAT_EQ(ReadF32(f), 1.5f);
  fclose(f);
}

TEST(MemoryReaders, ReadAtTheCursorAndMoveIt) {
  const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0x80, 9, 7};
  const uint8_t* cursor = bytes;
  EXPECT_EQ(MemReadU32(&cursor), 0x12345678u);
  EXPECT_EQ(MemReadS16(&cursor), -1);
  EXPECT_EQ(MemReadS8(&cursor), -128);
  MemSkipBytes(&cursor, 1);
  EXPECT_EQ(MemReadU8(&cursor), 7);
  EXPECT_EQ(cursor, bytes + sizeof bytes);
}

}  // namespace
