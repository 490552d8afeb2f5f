// The datafile engine: both forms byte for byte, round trips of every member
// type, the stack, and hostile files that must fail cleanly with their name.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/datafile/qv_datafile.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace {

// Checks the datafile reader and writer by writing files in binary and text form, comparing their
// raw content, and reading them back through chunk tables. Descriptor tables tell the primitives
// where the members of a struct lie, so one struct_write or struct_read call handles a whole
// sample object. Writing sets the global open mode, opens, emits a chunk header with a length
// computed beforehand, then the body, and closes. Reading hands chunks to plain callbacks that
// leave their results in statics. Hand-built damaged files take the same reading path and are
// judged by return value and recorded failure messages.
struct Inner {
  float v[3];
  uint8_t flag;
};
// The last field of an entry depends on its type: null here, but an enum table for the enum types
// and a nested descriptor for DF_STRUCT in kEverythingMembers. Offsets must be taken from the same
// struct whose size goes into the descriptor.
const qv_member kInnerMembers[] = {
    {DF_VECTOR3, offsetof(Inner, v), "v", nullptr},
    {DF_UINT_8, offsetof(Inner, flag), "flag", nullptr},
};
constexpr qv_struct_desc kInnerDesc = DfStruct("inner", kInnerMembers, sizeof(Inner));

// The values have a gap, so an enum value can't stand in for an index into this table. Sample uses
// both entries, 7 in the 8-bit member and 1 in the 32-bit one, and 99 in the unknown-value test
// works because it is not listed.
const qv_enum_entry kColours[] = {{1, "RED"}, {7, "GREEN"}};
constexpr qv_enum_table kColourEnum = DfEnumTable(kColours);

// Has one field for each entry of kEverythingMembers. A new member type needs a field here, a
// descriptor entry, a value in Sample and a comparison in the round-trip test; without the last, a
// broken conversion would go unnoticed.
struct Everything {
  int8_t i8;
  uint8_t u8;
  int16_t i16;
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  int32_t fixed;
  uint16_t angle;
  float f;
  double d;
  float scalar;
  uint8_t e8;
  int32_t e32;
  Inner inner;
  char* text;
  char* none;
  uint32_t colour;
  int16_t ffrac;
  uint16_t fufrac;
  int32_t fvec[4];
  float vec2[2];
};
// The u16 entry has a null name while the others are named, so the round trip also shows that a
// member can be written and read without one. The order of the entries need not be checked
// separately, because reader and writer share this table.
const qv_member kEverythingMembers[] = {
    {DF_INT_8, offsetof(Everything, i8), "i8", nullptr},
    {DF_UINT_8, offsetof(Everything, u8), "u8", nullptr},
    {DF_INT_16, offsetof(Everything, i16), "i16", nullptr},
    {DF_UINT_16, offsetof(Everything, u16), nullptr, nullptr},
    {DF_INT_32, offsetof(Everything, i32), "i32", nullptr},
    {DF_UINT_32, offsetof(Everything, u32), "u32", nullptr},
    {DF_FIXED, offsetof(Everything, fixed), "fixed", nullptr},
    {DF_ANGLE, offsetof(Everything, angle), "angle", nullptr},
    {DF_FLOAT, offsetof(Everything, f), "f", nullptr},
    {DF_DOUBLE, offsetof(Everything, d), "d", nullptr},
    {DF_FLOAT, offsetof(Everything, scalar), "scalar", nullptr},
    {DF_ENUM_8, offsetof(Everything, e8), "e8", &kColourEnum},
    {DF_ENUM_32, offsetof(Everything, e32), "e32", &kColourEnum},
    {DF_STRUCT, offsetof(Everything, inner), "inner", &kInnerDesc},
    {DF_ASCIZ, offsetof(Everything, text), "text", nullptr},
    {DF_ASCIZ, offsetof(Everything, none), "none", nullptr},
    {DF_COLOUR, offsetof(Everything, colour), "colour", nullptr},
    {DF_FIXED_FRACTION, offsetof(Everything, ffrac), "ffrac", nullptr},
    {DF_FIXED_UFRACTION, offsetof(Everything, fufrac), "fufrac", nullptr},
    {DF_FIXED_VECTOR4, offsetof(Everything, fvec), "fvec", nullptr},
    {DF_FLOAT_VECTOR2, offsetof(Everything, vec2), "vec2", nullptr},
};
constexpr qv_struct_desc kEverythingDesc = DfStruct("everything", kEverythingMembers, sizeof(Everything));

// Written as the chunk id by WriteSample and BinaryBuilder and looked up in the reading tables, so
// both sides must use this constant.
constexpr int32_t kTestChunk = 200;

class Datafile : public EngineTest {
 protected:
  TempDir tmp;

  // Opens in binary mode so that no newline translation hides a difference in the bytes. A file
  // that can't be opened gives an empty string, which the size and content checks then reject.
  std::string Bytes(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Value initialisation clears the members not set here, such as fvec[1] and fvec[2]. The floats
  // are exactly representable, so they can be compared for equality after a trip through text; the
  // double 1/3 is not, and gets a tolerance there.
  static Everything Sample() {
    Everything e{};
    e.i8 = -5;
    e.u8 = 250;
    e.i16 = -30000;
    e.u16 = 60000;
    e.i32 = -123456789;
    e.u32 = 4000000000u;
    // 0x18000 / 65536 is 1.5, and the angle below is 16384 / 65536 of a turn, or 90 degrees.
    // FixedAndColourEncodings looks for these converted values in the files, so changing them here
    // means changing that test too.
    e.fixed = 0x00018000;
    e.angle = 16384;
    e.f = 0.25f;
    e.d = 1.0 / 3.0;
    e.scalar = -2.5f;
    e.e8 = 7;
    e.e32 = 1;
    e.inner = {{1.f, 2.f, 3.f}, 9};
    // Points at a string literal despite the cast, so nothing may write through or free this
    // pointer. A read-back object gets a different pointer, which is why the text is compared by
    // content.
    e.text = const_cast<char*>("hello world");
    e.none = nullptr;
    // The text form shows three components, 16,32,48 for this value, so the top byte is kept zero
    // to let the whole word compare equal after reading.
    e.colour = 0x00102030;
    e.ffrac = -16384;
    e.fufrac = 49152;
    e.fvec[0] = 0x10000;
    e.fvec[3] = -0x8000;
    e.vec2[0] = 7.5f;
    e.vec2[1] = -1.f;
    return e;
  }

  // The mode is global rather than an argument of DfOpen, so it has to be set before opening and
  // is put back to 0, the binary form, for whatever opens a file next. Returns nothing because
  // ASSERT_NE needs a void function; a failed assert leaves this helper but not the calling test.
  void WriteSample(const char* name, int mode) {
    DfOpenModeSet(mode);
    qv_datafile* df = DfOpen(name, 1, DF_SCALAR_FLOAT);
    ASSERT_NE(df, nullptr);
    DfFileInfoWrite(df, FILE_TYPE_MODEL);
    Everything e = Sample();
    // The length precedes the data in the file, so it must be worked out first, from the same
    // object that is written next. It counts bytes in binary form and lines in text form.
    df->prims->chunk_write(df, kTestChunk, df->prims->struct_size(df, &kEverythingDesc, &e));
    df->prims->struct_write(df, &kEverythingDesc, &e);
    DfEndWrite(df);
    DfClose(df);
    DfOpenModeSet(0);
  }

  // Chunk callbacks are plain function pointers without a user argument, so the destination
  // reaches ReadEverything through this static. ReadSample must set it before interpreting the
  // file.
  static Everything* gRead;
  static int ReadEverything(qv_datafile* df, uint32_t, uint32_t, uint32_t) {
    df->prims->struct_read(df, &kEverythingDesc, gRead);
    return 0;
  }
  static int ReadInfo(qv_datafile* df, uint32_t, uint32_t, uint32_t) { return DfFileInfoRead(df, FILE_TYPE_MODEL); }

  // Returns -2 when the file does not open, which keeps that apart from the -1 of a failed
  // interpretation and the 1 that a normal end gives.
  int ReadSample(const char* name, Everything* out) {
    // Static storage is required: the constexpr table below is built from this array, and the
    // address of an automatic array is not a constant expression.
    static const qv_chunk_entry entries[] = {
        {DF_CHUNK_FILE_INFO, 0, ReadInfo}, {kTestChunk, 0, ReadEverything}, {DF_CHUNK_END, 0, DfEndHandler}};
    static constexpr qv_chunk_table table = DfChunkTable(entries);
    gRead = out;
    qv_datafile* df = DfOpen(name, 0, DF_SCALAR_FLOAT);
    if (!df) return -2;
    int r = DfChunksInterpret(df, &table);
    DfClose(df);
    return r;
  }

  // Matches a substring of the failures recorded so far, so a test should call
  // RecordingDiag::Clear before the step it checks; otherwise an older message could satisfy it.
  bool Reported(const std::string& text) {
    for (const std::string& f : RecordingDiag::Failures())
      if (f.find(text) != std::string::npos) return true;
    return false;
  }
};
Everything* Datafile::gRead = nullptr;

TEST_F(Datafile, FileStartsWithTheFileInfoChunkInBothForms) {
  WriteSample("model.dat", QV_FILE_MODE_BINARY);
  std::string bin = Bytes("model.dat");
  // Four big-endian words: chunk id 18, length 8, file type 0xFACE and version 2. The length
  // covers the two words after the header and leaves out the header itself.
  const unsigned char head[16] = {0, 0, 0, 0x12, 0, 0, 0, 8, 0, 0, 0xFA, 0xCE, 0, 0, 0, 2};
  ASSERT_GE(bin.size(), 16u);
  EXPECT_EQ(memcmp(bin.data(), head, 16), 0);
  // The end chunk is a header with id 0 and length 0, so the last eight bytes of a complete binary
  // file are zero.
  const unsigned char end[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(bin.data() + bin.size() - 8, end, 8), 0);

  WriteSample("model.txt", QV_FILE_MODE_TEXT);
  std::string text = Bytes("model.txt");
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test. The chunk length 3 counts the struct line and the two member lines, not the chunk
  // line.
  EXPECT_EQ(text.rfind("*FILE_INFO        3\n"
                       "  struct    file_info\n"
                       "    enum_32   FILE_TYPE_MODEL                          # type\n"
                       "    uint_32   2                                        # version\n",
                       0),
            0u)
      << text;
}

TEST_F(Datafile, EveryMemberTypeRoundTripsInBothForms) {
  for (int mode : {QV_FILE_MODE_BINARY, QV_FILE_MODE_TEXT}) {
    WriteSample("all.dat", mode);
    Everything e{};
    RecordingDiag::Clear();
    ASSERT_EQ(ReadSample("all.dat", &e), 1) << "mode " << mode;
    // The streamed operand is evaluated only if the check fails, so Failures()[0] is read only
    // when the list has an element.
    EXPECT_TRUE(RecordingDiag::Failures().empty()) << RecordingDiag::Failures()[0];
    Everything s = Sample();
    EXPECT_EQ(e.i8, s.i8);
    EXPECT_EQ(e.u8, s.u8);
    EXPECT_EQ(e.i16, s.i16);
    EXPECT_EQ(e.u16, s.u16);
    EXPECT_EQ(e.i32, s.i32);
    EXPECT_EQ(e.u32, s.u32);
    EXPECT_EQ(e.fixed, 0x00018000);
    EXPECT_EQ(e.angle, s.angle);
    EXPECT_EQ(e.f, s.f);
    // Text keeps a limited number of digits of 1/3, so a small error is allowed there. Binary must
    // bring the double back exactly, hence the tolerance of 0.
    EXPECT_NEAR(e.d, s.d, mode ? 1e-6 : 0);
    EXPECT_EQ(e.scalar, s.scalar);
    EXPECT_EQ(e.e8, 7);
    EXPECT_EQ(e.e32, 1);
    EXPECT_EQ(e.inner.v[2], 3.f);
    EXPECT_EQ(e.inner.flag, 9);
    ASSERT_NE(e.text, nullptr);
    EXPECT_STREQ(e.text, "hello world");
    EXPECT_EQ(e.none, nullptr);
    EXPECT_EQ(e.colour, 0x00102030u);
    EXPECT_EQ(e.ffrac, s.ffrac);
    EXPECT_EQ(e.fufrac, s.fufrac);
    EXPECT_EQ(e.fvec[0], 0x10000);
    EXPECT_EQ(e.fvec[3], -0x8000);
    EXPECT_EQ(e.vec2[0], 7.5f);
  }
}

TEST_F(Datafile, FixedAndColourEncodings) {
  WriteSample("enc.dat", QV_FILE_MODE_BINARY);
  std::string bin = Bytes("enc.dat");
  // 1.5 as a big-endian IEEE float is 3F C0 00 00: a fixed member is stored as a float, not as its
  // raw 0x00018000. The explicit length of 4 in the search keeps the two zero bytes, which would
  // otherwise end the string.
  const unsigned char one_and_half[4] = {0x3F, 0xC0, 0, 0};
  EXPECT_NE(bin.find(std::string(reinterpret_cast<const char*>(one_and_half), 4)), std::string::npos);
  EXPECT_NE(bin.find("\x10\x20\x30"), std::string::npos);
  WriteSample("enc.txt", QV_FILE_MODE_TEXT);
  std::string text = Bytes("enc.txt");
  // The type name fills 10 columns with the value right after it.
  EXPECT_NE(text.find("    fixed     1.5 "), std::string::npos) << text;
  EXPECT_NE(text.find("    colour    16,32,48 "), std::string::npos);
  EXPECT_NE(text.find("    angle     90 "), std::string::npos);
  // A longer type name keeps exactly one blank before its value.
  EXPECT_NE(text.find("    fixed_fraction -"), std::string::npos) << text;
  EXPECT_NE(text.find("    fixed_vector4 1,"), std::string::npos) << text;
}

TEST_F(Datafile, UnknownEnumValueIsReportedWhenWritten) {
  DfOpenModeSet(QV_FILE_MODE_TEXT);
  qv_datafile* df = DfOpen("enum.txt", 1, DF_SCALAR_FLOAT);
  Everything e = Sample();
  // Replaces a listed value with one that kColours lacks. The write is expected to report the
  // number itself, since there is no name to put in the file.
  e.e32 = 99;
  RecordingDiag::Clear();
  df->prims->struct_write(df, &kEverythingDesc, &e);
  DfClose(df);
  DfOpenModeSet(0);
  EXPECT_TRUE(Reported("Unknown enum 99"));
}

TEST_F(Datafile, BlocksRoundTripAndTakeTheirLinesInText) {
  uint16_t data[20];
  for (int i = 0; i < 20; ++i) data[i] = static_cast<uint16_t>(0x0102 * i + 1);
  // Elements wider than any small buffer are written whole all the same.
  uint8_t wide[3][100];
  // The cast keeps the low eight bits, so e = 2, b = 99 gives 299 - 256 = 43. The first element
  // ends in 99, 98, 97, which appears as 636261 at the front of its text dump because the bytes
  // are written from the highest down.
  for (int e = 0; e < 3; ++e)
    for (int b = 0; b < 100; ++b) wide[e][b] = static_cast<uint8_t>(e * 100 + b);
  struct Case {
    const void* data;
    int count, size, text_lines;
    const char* text_start;
  };
  // A dump line holds 32 bytes, and two more lines carry the count and size. So 20 elements of 2
  // bytes need 2 + 2 = 4 lines, and 3 elements of 100 bytes need 10 + 2 = 12, with elements
  // running across line ends.
  const Case cases[] = {{data, 20, 2, 4, "  block 20\n  size 2\n    00000000: 0001"},
                        {wide, 3, 100, 12, "  block 3\n  size 100\n    00000000: 636261"}};
  for (const Case& c : cases)
    for (int mode : {QV_FILE_MODE_BINARY, QV_FILE_MODE_TEXT}) {
      SCOPED_TRACE(testing::Message() << "size " << c.size << " mode " << mode);
      int bytes = c.count * c.size;
      DfOpenModeSet(mode);
      qv_datafile* df = DfOpen("block.dat", 1, DF_SCALAR_FLOAT);
      DfFileInfoWrite(df, FILE_TYPE_PIXELMAP);
      int len = df->prims->block_size(df, c.data, c.count, bytes, 1, c.size);
      // In binary the eight extra bytes are the count and element size words, so the 40 bytes of
      // the first case give a length of 48.
      EXPECT_EQ(len, mode ? c.text_lines : bytes + 8);
      df->prims->chunk_write(df, DF_CHUNK_PIXELS, static_cast<uint32_t>(len));
      df->prims->block_write(df, c.data, c.count, bytes, 1, c.size);
      DfEndWrite(df);
      DfClose(df);
      DfOpenModeSet(0);
      std::string file = Bytes("block.dat");
      if (mode == QV_FILE_MODE_TEXT) {
        EXPECT_NE(file.find(c.text_start), std::string::npos) << file;
        EXPECT_NE(file.find("\n    00000020: "), std::string::npos);
      } else {
        // Info chunk, chunk header, block header, elements, end chunk.
        ASSERT_EQ(file.size(), 16u + 8u + static_cast<size_t>(len) + 8u);
        const auto* first = reinterpret_cast<const uint8_t*>(c.data);
        // Offset 32 is where the data begins: 16 bytes of info chunk, 8 of chunk header and 8 of
        // block header. Finding the element's last byte there shows the reversal to big-endian
        // order, and the check assumes a little-endian host.
        EXPECT_EQ(static_cast<uint8_t>(file[32]), first[c.size - 1]);
      }
      // The callback is a lambda without captures, as it must be to convert to a function pointer,
      // so it can share data with the test only through statics. out_size is assigned again on
      // each pass because the static outlives the loop body.
      static void* out;
      static int out_count;
      static int out_size;
      out_size = c.size;
      static const qv_chunk_entry entries[] = {{DF_CHUNK_PIXELS, 0,
                                                [](qv_datafile* d, uint32_t, uint32_t, uint32_t) {
                                                  // With a null destination block_read allocates the
                                                  // memory, and the test owns it and releases it with
                                                  // QvResFree.
                                                  out = d->prims->block_read(d, nullptr, &out_count, out_size,
                                                                             QV_MEMORY_APPLICATION);
                                                  return 0;
                                                }},
                                               {DF_CHUNK_END, 0, DfEndHandler}};
      static constexpr qv_chunk_table table = DfChunkTable(entries);
      df = DfOpen("block.dat", 0, DF_SCALAR_FLOAT);
      ASSERT_NE(df, nullptr);
      // The table has no entry for the info chunk, yet the result must be 1: chunks without a
      // handler are passed over by their length, bytes or lines.
      EXPECT_EQ(DfChunksInterpret(df, &table), 1);
      DfClose(df);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(out_count, c.count);
      EXPECT_EQ(memcmp(out, c.data, static_cast<size_t>(bytes)), 0);
      QvResFree(out);
      // Clears the static so that the not-null check of the next pass can't succeed on a pointer
      // that has already been freed.
      out = nullptr;
    }
}

TEST_F(Datafile, TextChunksUnknownByNameFailAndNumberedOnesAreSkipped) {
  // The unlisted chunk 0x000000ff announces two lines. Skipping one too few or too many would miss
  // the *END line, so ends == 1 below confirms the count.
  tmp.Write("skip.txt",
            "*FILE_INFO 3\n  struct file_info\n    enum_32 FILE_TYPE_MODEL\n    uint_32 2\n"
            "*0x000000ff 2\n  anything here\n  and here\n*END 0\n");
  static int ends;
  // A static keeps its value if the test runs again in the same process, so the counter is reset
  // here and not left to its initialiser.
  ends = 0;
  static const qv_chunk_entry entries[] = {
      {DF_CHUNK_FILE_INFO, 0,
       [](qv_datafile* d, uint32_t, uint32_t, uint32_t) { return DfFileInfoRead(d, FILE_TYPE_MODEL); }},
      {DF_CHUNK_END, 0, [](qv_datafile*, uint32_t, uint32_t, uint32_t) {
         ++ends;
         return 1;
       }}};
  static constexpr qv_chunk_table table = DfChunkTable(entries);
  qv_datafile* df = DfOpen("skip.txt", 0, DF_SCALAR_FLOAT);
  ASSERT_NE(df, nullptr);
  EXPECT_EQ(DfChunksInterpret(df, &table), 1);
  EXPECT_EQ(ends, 1);
  DfClose(df);

  tmp.Write("bad.txt",
            "*FILE_INFO 3\n  struct file_info\n    enum_32 FILE_TYPE_MODEL\n    uint_32 2\n*NOT_A_CHUNK 0\n");
  RecordingDiag::Clear();
  df = DfOpen("bad.txt", 0, DF_SCALAR_FLOAT);
  // A name that can't be turned into an id is an error even with length 0, unlike the numeric id
  // above, which is merely skipped.
  EXPECT_EQ(DfChunksInterpret(df, &table), -1);
  DfClose(df);
  EXPECT_TRUE(Reported("Chunk ID not known: NOT_A_CHUNK"));
  EXPECT_TRUE(Reported("bad.txt"));
}

TEST_F(Datafile, FilesInNeitherFormDoNotOpen) {
  tmp.Write("junk.dat", "JUNKJUNKJUNK");
  // A cut-off start of *FILE_INFO, too short to identify either form. As with the junk and missing
  // files, DfOpen gives null, so there is no handle to close.
  tmp.Write("short.dat", "*FI");
  EXPECT_EQ(DfOpen("junk.dat", 0, DF_SCALAR_FLOAT), nullptr);
  EXPECT_EQ(DfOpen("short.dat", 0, DF_SCALAR_FLOAT), nullptr);
  EXPECT_EQ(DfOpen("missing.dat", 0, DF_SCALAR_FLOAT), nullptr);
}

// Builds a binary datafile from parts, big-endian.
struct BinaryBuilder {
  std::string bytes;
  // Appends the most significant byte first, so U32(18) adds 00 00 00 12. Returning *this lets a
  // file be chained together in reading order.
  BinaryBuilder& U32(uint32_t v) {
    for (int i = 3; i >= 0; --i) bytes += static_cast<char>(v >> (8 * i));
    return *this;
  }
  BinaryBuilder& Raw(const std::string& s) {
    // Takes a std::string so that embedded zero bytes survive. A literal containing them must be
    // passed with its length, because conversion from a bare literal stops at the first zero.
    bytes += s;
    return *this;
  }
  BinaryBuilder& Info() { return U32(18).U32(8).U32(FILE_TYPE_MODEL).U32(2); }
};

TEST_F(Datafile, HostileBinaryFilesFailCleanlyNamingTheFile) {
  // The sizes decide which check fires. A count of 0x40000000 times 2 is far beyond a 12-byte
  // chunk, so it fails against the chunk length. The huge claim is consistent with itself,
  // 0x3FFFFFF0 * 2 + 8 = 0x7FFFFFE8 within 0x7FFFFFF0, so only the end of the file can stop it.
  struct Case {
    const char* what;
    std::string bytes;
    // A substring expected among the failures. "?" marks the case that must succeed, with a result
    // of 0.
    const char* message;
  } cases[] = {
      {"truncated chunk header", BinaryBuilder().Info().Raw(std::string("\0\0\0", 3)).bytes, "unexpected end of file"},
      {"struct longer than its chunk", BinaryBuilder().Info().U32(kTestChunk).U32(3).Raw("abc").bytes,
       "runs past the end of its chunk"},
      {"struct cut by the end of file", BinaryBuilder().Info().U32(kTestChunk).U32(400).Raw("abc").bytes,
       "unexpected end of file"},
      {"block element size mismatch", BinaryBuilder().Info().U32(DF_CHUNK_PIXELS).U32(12).U32(1).U32(4).U32(0).bytes,
       "block size mismatch"},
      {"block count beyond the chunk",
       BinaryBuilder().Info().U32(DF_CHUNK_PIXELS).U32(12).U32(0x40000000).U32(2).U32(0).bytes,
       "larger than its chunk"},
      {"block data cut short", BinaryBuilder().Info().U32(DF_CHUNK_PIXELS).U32(100).U32(10).U32(2).Raw("ab").bytes,
       "unexpected end of file"},
      // A chunk and block that claim a gigabyte in a tiny file must not be allocated up front.
      {"huge claim in a short file",
       BinaryBuilder().Info().U32(DF_CHUNK_PIXELS).U32(0x7FFFFFF0).U32(0x3FFFFFF0).U32(2).Raw("ab").bytes,
       "unexpected end of file"},
      {"name without terminator", BinaryBuilder().Info().U32(DF_CHUNK_ADD_MAP).U32(3).Raw("abc").bytes, "?"},
  };
  static const qv_chunk_entry entries[] = {
      {DF_CHUNK_FILE_INFO, 0,
       [](qv_datafile* d, uint32_t, uint32_t, uint32_t) { return DfFileInfoRead(d, FILE_TYPE_MODEL); }},
      {kTestChunk, 0,
       [](qv_datafile* d, uint32_t, uint32_t, uint32_t) {
         Everything e{};
         d->prims->struct_read(d, &kEverythingDesc, &e);
         return 0;
       }},
      {DF_CHUNK_PIXELS, 0,
       [](qv_datafile* d, uint32_t, uint32_t, uint32_t) {
         int n = 0;
         // Asks for elements of 2 bytes, which is what makes the size word 4 in the mismatch case
         // wrong. The pointer can be null after a failure, so it is checked before release.
         void* p = d->prims->block_read(d, nullptr, &n, 2, QV_MEMORY_APPLICATION);
         if (p) QvResFree(p);
         // Returns 0 even if the read failed. The -1 expected from DfChunksInterpret therefore has
         // to come from the failure itself, not from this callback.
         return 0;
       }},
      {DF_CHUNK_ADD_MAP, 0,
       [](qv_datafile* d, uint32_t, uint32_t, uint32_t) {
         char name[256];
         d->prims->name_read(d, name);
         return strcmp(name, "abc") == 0 ? 0 : 5;  // a name cut by its chunk reads what is there
       }},
      {DF_CHUNK_END, 0, DfEndHandler}};
  static constexpr qv_chunk_table table = DfChunkTable(entries);
  for (const Case& c : cases) {
    tmp.Write("hostile.dat", c.bytes);
    RecordingDiag::Clear();
    qv_datafile* df = DfOpen("hostile.dat", 0, DF_SCALAR_FLOAT);
    // The info chunk at the front is intact in all the cases, so opening must succeed and the
    // damage is met during interpretation.
    ASSERT_NE(df, nullptr) << c.what;
    int r = DfChunksInterpret(df, &table);
    DfClose(df);
    if (std::string(c.message) == "?") {
      // This file has no end chunk. Running out of data exactly at a chunk boundary gives 0, while
      // the three stray bytes of the first case give -1.
      EXPECT_EQ(r, 0) << c.what;
      continue;
    }
    EXPECT_EQ(r, -1) << c.what;
    EXPECT_TRUE(Reported(c.message)) << c.what;
    EXPECT_TRUE(Reported("hostile.dat")) << c.what;
  }
}

TEST_F(Datafile, HostileTextFilesFailCleanly) {
  const std::string info = "*FILE_INFO 3\n  struct file_info\n    enum_32 FILE_TYPE_MODEL\n    uint_32 2\n";
  // The messages are compared letter for letter with what the engine reports, spelling included,
  // so they must change together with it. Two of the cases damage the info chunk's own body, which
  // DfOpen must still let through for the interpreter to reject.
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"missing star", info + "PIXELS 0\n", "Chunk ID not found"},
      {"wrong struct", "*FILE_INFO 3\n  struct other\n", "Incorrect structure name"},
      {"wrong member", "*FILE_INFO 3\n  struct file_info\n    int_32 5\n", "Unknown member identifer \"int_32\""},
      {"struct cut by end", "*FILE_INFO 9\n  struct file_info\n    enum_32 FILE_TYPE_MODEL\n",
       "Unexpected EOF in strructure"},
      {"chunk shorter than its struct",
       "*FILE_INFO 1\n  struct file_info\n    enum_32 FILE_TYPE_MODEL\n    uint_32 2\n", "past the end of its chunk"},
      {"block longer than its lines", info + "*PIXELS 3\n  block 1000\n  size 2\n    00000000: 0102\n",
       "larger than its chunk"},
      {"block size mismatch", info + "*PIXELS 3\n  block 1\n  size 4\n    00000000: 01020304\n", "block size mismatch"},
      {"block address mismatch", info + "*PIXELS 3\n  block 1\n  size 2\n    00000010: 0102\n",
       "block address mismatch"},
      {"block data too short", info + "*PIXELS 3\n  block 2\n  size 2\n    00000000: 0102\n", "block data too short"},
      {"negative count", info + "*PIXELS 1\n count -5\n", "bad element count"},
  };
  static const qv_chunk_entry entries[] = {
      {DF_CHUNK_FILE_INFO, 0,
       [](qv_datafile* d, uint32_t, uint32_t, uint32_t) { return DfFileInfoRead(d, FILE_TYPE_MODEL); }},
      {DF_CHUNK_PIXELS, 0,
       [](qv_datafile* d, uint32_t, uint32_t len, uint32_t) {
         // The negative count case is the one with a PIXELS chunk of a single line, so the length
         // selects which primitive to call. The block cases announce 3 lines.
         if (len == 1) {
           d->prims->count_read(d);
           return 0;
         }
         int n = 0;
         void* p = d->prims->block_read(d, nullptr, &n, 2, QV_MEMORY_APPLICATION);
         if (p) QvResFree(p);
         return 0;
       }},
      {DF_CHUNK_END, 0, DfEndHandler}};
  static constexpr qv_chunk_table table = DfChunkTable(entries);
  for (const Case& c : cases) {
    tmp.Write("hostile.txt", c.text);
    RecordingDiag::Clear();
    qv_datafile* df = DfOpen("hostile.txt", 0, DF_SCALAR_FLOAT);
    ASSERT_NE(df, nullptr) << c.what;
    EXPECT_EQ(DfChunksInterpret(df, &table), -1) << c.what;
    DfClose(df);
    EXPECT_TRUE(Reported(c.message)) << c.what << ": "
                                     << (RecordingDiag::Failures().empty() ? "" : RecordingDiag::Failures()[0]);
  }
}

TEST_F(Datafile, BlockIntoAGivenBufferThatIsTooSmallIsReported) {
  uint32_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  qv_datafile* df = DfOpen("b.dat", 1, DF_SCALAR_FLOAT);
  DfFileInfoWrite(df, FILE_TYPE_MODEL);
  df->prims->chunk_write(df, DF_CHUNK_PIXELS, static_cast<uint32_t>(df->prims->block_size(df, data, 8, 32, 1, 4)));
  df->prims->block_write(df, data, 8, 32, 1, 4);
  DfClose(df);
  static const qv_chunk_entry entries[] = {{DF_CHUNK_PIXELS, 0, [](qv_datafile* d, uint32_t, uint32_t, uint32_t) {
                                              uint32_t small[4];
                                              // On entry n is the capacity of the buffer in
                                              // elements. The file holds 8 and only 4 fit, so the
                                              // read must stop with a message instead of writing
                                              // past small.
                                              int n = 4;
                                              d->prims->block_read(d, small, &n, 4, 0);
                                              return 0;
                                            }}};
  static constexpr qv_chunk_table table = DfChunkTable(entries);
  RecordingDiag::Clear();
  df = DfOpen("b.dat", 0, DF_SCALAR_FLOAT);
  EXPECT_EQ(DfChunksInterpret(df, &table), -1);
  DfClose(df);
  EXPECT_TRUE(Reported("DfBlockReadBinary: block too long: 8"));
}

TEST_F(Datafile, ScalarMembersNeedAKnownScalarType) {
  // An unknown scalar type does not prevent opening. It matters once a DF_SCALAR member is
  // converted, which is why this test uses its own descriptor: kEverythingMembers stores the same
  // field as DF_FLOAT.
  qv_datafile* df = DfOpen("s.dat", 1, 99);
  Everything e = Sample();
  static const qv_member m[] = {{DF_SCALAR, offsetof(Everything, scalar), "s", nullptr}};
  static constexpr qv_struct_desc desc = DfStruct("s", m, sizeof(Everything));
  RecordingDiag::Clear();
  df->prims->struct_write(df, &desc, &e);
  DfClose(df);
  EXPECT_TRUE(Reported("Incorrect scalar type"));
}

TEST_F(Datafile, StackChecksAndInvalidPrimitiveCalls) {
  // The stack is shared and not tied to a file, so the test records the depth it finds and returns
  // to it instead of assuming an empty stack.
  int depth = DfStackDepth();
  RecordingDiag::Clear();
  int a = 1;
  DfPush(5, &a, 3);
  int32_t count = 0;
  EXPECT_EQ(DfTopType(), 5);
  EXPECT_EQ(DfTop(5, &count), &a);
  EXPECT_EQ(count, 3);
  // Popping with the wrong type returns null but must leave the entry in place, since the next pop
  // with type 5 still gets &a.
  EXPECT_EQ(DfPop(6, nullptr), nullptr);
  EXPECT_TRUE(Reported("DatafileStack type mismatch, wanted 6, got 5"));
  EXPECT_EQ(DfPop(5, nullptr), &a);
  EXPECT_EQ(DfStackDepth(), depth);
  // The bound is inclusive, which makes one push more than there are free slots: from depth 0,
  // kDfStackSize + 1 pushes, the last of which overflows.
  for (int i = depth; i <= kDfStackSize; ++i) DfPush(1, nullptr, 0);
  EXPECT_TRUE(Reported("DatafileStack Overflow"));
  while (DfStackDepth() > depth) DfPop(1, nullptr);
  // Underflow is tried only if the stack started empty; otherwise this pop would remove an entry
  // that was there before the test.
  if (depth == 0) {
    DfPop(1, nullptr);
    EXPECT_TRUE(Reported("DatafileStack Underflow"));
  }
  RecordingDiag::Clear();
  qv_datafile* df = DfOpen("w.dat", 1, DF_SCALAR_FLOAT);
  df->prims->count_read(df);
  DfClose(df);
  ASSERT_FALSE(RecordingDiag::Failures().empty());
  // Compares the whole message, including its number and spelling, so a change to that text in the
  // engine must be repeated here.
  EXPECT_EQ(RecordingDiag::Failures()[0], "FATAL datafile:1825\nInvald file primitive call");
}

}  // namespace
