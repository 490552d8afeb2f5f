// The bounded byte reader and the writers.
#include "services/binary_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

// Writes values to a stream or to memory and reads them back, checking the byte order and what
// happens at the end of the data. Bytes rewinds before reading, as a stream needs between writing
// and reading, and again afterwards so that a reader can start at the first byte. A reader or
// writer that runs out of room sets its overflowed flag; the tests check that flag after the
// values, since a 0 may also be real data.
std::vector<uint8_t> Bytes(FILE* f) {
  std::vector<uint8_t> bytes;
  rewind(f);
  for (int c; (c = getc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  rewind(f);
  return bytes;
}

TEST(BinaryStreams, WriteLeastSignificantByteFirstAndReadBackBounded) {
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(WriteU32(f, 0x01020304u));
  WriteS16(f, -2);
  WriteU8(f, 0xAB);
  WriteS32(f, -5);
  WriteU16(f, 0xBEEF);
  WriteS8(f, -128);
  WriteF32(f, 1.5f);
  // The sizes 4, 2, 1, 4, 2, 1 and 4 add up to the 18 bytes the reader must measure.
  EXPECT_EQ(Bytes(f), (std::vector<uint8_t>{4, 3, 2, 1, 0xFE, 0xFF, 0xAB, 0xFB, 0xFF, 0xFF, 0xFF, 0xEF, 0xBE, 0x80, 0,
                                            0, 0xC0, 0x3F}));
  tByte_reader r = ReaderFromStream(f, "test.bin");
  EXPECT_EQ(r.size, 18u);
  EXPECT_EQ(ReadU32(&r), 0x01020304u);
  EXPECT_EQ(ReadS16(&r), -2);
  EXPECT_EQ(ReadU8(&r), 0xAB);
  EXPECT_EQ(ReadS32(&r), -5);
  // Steps over the 0xBEEF, so the next read gives -128 only if the skip moved exactly two bytes.
  EXPECT_TRUE(SkipBytes(&r, 2));
  EXPECT_EQ(ReadS8(&r), -128);
  EXPECT_FLOAT_EQ(ReadF32(&r), 1.5f);
  EXPECT_FALSE(r.overflowed);
  EXPECT_EQ(ReadU32(&r), 0u);  // past the end
  EXPECT_TRUE(r.overflowed);
  fclose(f);
}

TEST(ByteReader, ReadsMemoryInBothOrdersAndStopsAtItsEnd) {
  const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0x80, 0x12, 0x34, 7};
  tByte_reader r = ReaderFromMemory(bytes, "peer");
  EXPECT_EQ(ReadU32(&r), 0x12345678u);
  EXPECT_EQ(ReadS16(&r), -1);
  EXPECT_EQ(ReadS8(&r), -128);
  EXPECT_EQ(ReadBig<uint16_t>(&r), 0x1234);
  EXPECT_EQ(ReaderRemaining(r), 1u);
  EXPECT_FALSE(r.overflowed);
  EXPECT_EQ(ReadU16(&r), 0u) << "a value cut by the end reads as 0, not half a value";
  EXPECT_TRUE(r.overflowed);
  EXPECT_EQ(ReaderRemaining(r), 0u);
}

TEST(ByteReader, SkipsAndCountsAreBoundedByWhatIsLeft) {
  const uint8_t bytes[16] = {};
  tByte_reader r = ReaderFromMemory(bytes, "x");
  EXPECT_TRUE(ReaderItemsFit(r, 4, 4));
  EXPECT_FALSE(ReaderItemsFit(r, 5, 4));
  // 2^62 items of 8 bytes make 2^65, which is 0 in 64 bits and would seem to fit.
  EXPECT_FALSE(ReaderItemsFit(r, uint64_t(1) << 62, 8)) << "the product must not wrap";
  EXPECT_TRUE(SkipBytes(&r, 10));
  EXPECT_FALSE(SkipBytes(&r, 7));
  EXPECT_TRUE(r.overflowed);
  // A skip that fails still moves to the end: 10 + 7 is past 16, so nothing is left to read.
  EXPECT_EQ(r.at, 16u);
}

TEST(ByteReader, AStreamThatCannotBeMeasuredReadsAsEmpty) {
  tByte_reader r = ReaderFromStream(nullptr, "none");
  EXPECT_TRUE(r.overflowed);
  EXPECT_EQ(ReadU8(&r), 0);
}

TEST(ByteWriter, WritesBothOrdersAndDropsWhatDoesNotFit) {
  uint8_t out[7] = {};
  tByte_writer w = WriterToMemory(out);
  WriteU32(&w, 0x01020304u);
  WriteBig<uint16_t>(&w, 0xBEEF);
  EXPECT_FALSE(w.overflowed);
  WriteU16(&w, 0xFFFF);
  EXPECT_TRUE(w.overflowed);
  // Six of the seven bytes are used. A 16-bit value does not fit in the last one, so no half of it
  // is written and the position stays.
  EXPECT_EQ(w.at, 6u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 7), (std::vector<uint8_t>{4, 3, 2, 1, 0xBE, 0xEF, 0}));
}

}  // namespace
