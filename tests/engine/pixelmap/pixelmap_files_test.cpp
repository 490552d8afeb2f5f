// Pixelmap datafiles: golden bytes, round trips of every file pixel type in
// both forms, the stored layout (top row first, no padding, big-endian
// elements), palettes, sub-pixelmaps, mip chains, and hostile files.
#include <cstring>
#include <string>
#include <vector>

#include "engine/datafile/qv_datafile.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "support/datafile_bytes.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace dfbytes;

// Each test builds a pixelmap with known bytes, saves it, and then either checks the file's bytes
// or loads it back and compares rows. Rows are reached by their logical number through the base
// offsets and the signed row length, so padded, bottom-up and sub-pixelmap storage can be compared
// with a packed copy. The datafile open mode is shared state that outlives a test, so tests set it
// before saving and teardown puts it back to binary.
class PixelmapFiles : public EngineTest {
 protected:
  TempDir tmp;
  void TearDown() override {
    DfOpenModeSet(QV_FILE_MODE_BINARY);
    EngineTest::TearDown();
  }
  // Bytes one row takes in the file, rounded up to a whole byte: 5 pixels of 1 bit give (5 + 7) /
  // 8 = 1. This can be less than row_bytes, which may be padded or negative.
  static uint32_t StoredRow(const qv_pixelmap* pm) { return (pm->width * QvPixelTypeInfo(pm->type).bits + 7u) / 8u; }
  // First byte of row y. The signed multiply lets a negative row_bytes step backwards through
  // memory. For a sub-pixelmap at x 3 with 16-bit pixels, base_x adds 3 * 16 / 8 = 6 bytes.
  static uint8_t* Row(const qv_pixelmap* pm, int y) {
    return static_cast<uint8_t*>(pm->pixels) + static_cast<ptrdiff_t>(pm->base_y + y) * pm->row_bytes +
           pm->base_x * QvPixelTypeInfo(pm->type).bits / 8;
  }
  // Writes only the bytes that get stored and leaves any padding alone. The values depend on both
  // row and column, so swapped or shifted rows show up: row 0 starts 01 08 0f, row 1 starts 20 27
  // 2e.
  static void Fill(qv_pixelmap* pm) {
    for (int y = 0; y < pm->height; ++y)
      for (uint32_t i = 0; i < StoredRow(pm); ++i) Row(pm, y)[i] = static_cast<uint8_t>(y * 31 + i * 7 + 1);
  }
  // Compares stored bytes only and takes the row length from a, so both must have the same pixel
  // type. A size mismatch returns before any row of the smaller one could be overrun, but it
  // leaves only this helper, not the calling test.
  static void ExpectSamePixels(const qv_pixelmap* a, const qv_pixelmap* b) {
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    for (int y = 0; y < a->height; ++y) EXPECT_EQ(0, memcmp(Row(a, y), Row(b, y), StoredRow(a))) << "row " << y;
  }
  // Returns pm so that naming can wrap the allocation in one expression.
  static qv_pixelmap* Named(qv_pixelmap* pm, const char* name) {
    pm->identifier = QvResStrDup(pm, name);
    return pm;
  }
};

TEST_F(PixelmapFiles, TinyPixelmapHasTheseBytes) {
  qv_pixelmap* pm = Named(QvPixelmapAllocate(QV_PMT_RGB_565, 2, 1, nullptr, 0), "t");
  QvPixelmapPixelSet(pm, 0, 0, 0xF800);
  QvPixelmapPixelSet(pm, 1, 0, 0x001F);
  // A negative origin shows that the field is stored as 16-bit two's complement, ffff.
  pm->origin_x = -1;
  ASSERT_EQ(QvPixelmapSave("tiny.pix", pm), 1);
  // The pixelmap chunk's 15 bytes are 1 for the type, 6 * 2 for row length, width, height, origin
  // x, origin y and mip offset, and 2 for "t" with its terminator. The pixels chunk's 12 bytes are
  // a count and an element size of 4 bytes each, then 2 * 2 of pixels.
  EXPECT_EQ(ReadFile("tiny.pix"), Hex("00000012000000080000000200000002"  // FILE_INFO, pixelmap file
                                      "0000003d0000000f"                  // chunk 61, 15 bytes
                                      "05"
                                      "0004"
                                      "0002"
                                      "0001"
                                      "ffff"
                                      "0000"
                                      "0000"
                                      "7400"  // type .. identifier
                                      "000000210000000c"
                                      "00000002"
                                      "00000002"
                                      "f800001f"             // PIXELS
                                      "0000000000000000"));  // END
}

TEST_F(PixelmapFiles, EveryFilePixelTypeRoundTripsInBothForms) {
  std::vector<uint8_t> types;
  // Takes in each value between the two enumerators, so a type added inside that range is tested
  // without a change here.
  for (uint8_t t = QV_PMT_INDEX_1; t <= QV_PMT_INDEXA_88; ++t) types.push_back(t);
  types.push_back(kQvPmtArgb4444);
  types.push_back(kQvPmtArgb1555);
  for (int form : {QV_FILE_MODE_BINARY, QV_FILE_MODE_TEXT})
    for (uint8_t type : types) {
      SCOPED_TRACE(testing::Message() << "form " << form << " type " << int(type));
      RecordingDiag::Clear();
      // A width of 5 leaves the last byte of a 1-bit row partly used, and makes rows of 8-bit
      // types an odd length.
      qv_pixelmap* pm = Named(QvPixelmapAllocate(type, 5, 3, nullptr, 0), "p");
      ASSERT_NE(pm, nullptr);
      Fill(pm);
      pm->origin_x = 2;
      pm->origin_y = -3;
      DfOpenModeSet(form);
      ASSERT_EQ(QvPixelmapSave("p.pix", pm), 1);
      qv_pixelmap* back = QvPixelmapLoad("p.pix");
      ASSERT_NE(back, nullptr);
      EXPECT_TRUE(RecordingDiag::Failures().empty());
      EXPECT_EQ(back->type, type);
      EXPECT_STREQ(back->identifier, "p");
      EXPECT_EQ(back->origin_x, 2);
      EXPECT_EQ(back->origin_y, -3);
      // The loaded rows are packed, whatever padding the source had in memory.
      EXPECT_EQ(static_cast<uint32_t>(back->row_bytes), StoredRow(pm));
      EXPECT_TRUE(back->flags & QV_PMF_CONTIGUOUS_ROWS);
      ExpectSamePixels(pm, back);
      QvPixelmapFree(back);
      QvPixelmapFree(pm);
    }
}

TEST_F(PixelmapFiles, StoredLayoutIsTopRowFirstUnpaddedAndBigEndian) {
  // Bottom-up in memory, top-down when read back.
  qv_pixelmap* screen = QvPixelmapAllocate(QV_PMT_RGB_565, 640, 480, nullptr, QV_PMAF_BOTTOM_UP);
  // Without a negative row length the comparison below would say nothing about turning the rows
  // over.
  ASSERT_LT(screen->row_bytes, 0);
  Fill(screen);
  ASSERT_EQ(QvPixelmapSave("screen.pix", screen), 1);
  qv_pixelmap* back = QvPixelmapLoad("screen.pix");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->row_bytes, 1280);
  ExpectSamePixels(screen, back);

  // Rows padded in memory are stored without the padding.
  qv_pixelmap* narrow = QvPixelmapAllocate(QV_PMT_INDEX_8, 3, 2, nullptr, 0);
  ASSERT_EQ(narrow->row_bytes, 4);
  Fill(narrow);
  ASSERT_EQ(QvPixelmapSave("narrow.pix", narrow), 1);
  // Six elements of one byte, with row 1 directly after row 0. The fourth byte of each 4-byte
  // memory row would show between 0f and 20 if padding were saved.
  EXPECT_NE(ReadFile("narrow.pix").find(Chunk(33, U32(6) + U32(1) + Hex("01080f") + Hex("20272e"))), std::string::npos);
  back = QvPixelmapLoad("narrow.pix");
  EXPECT_EQ(back->row_bytes, 3);
  ExpectSamePixels(narrow, back);

  // A 24-bit pixel is stored most significant byte first.
  qv_pixelmap* rgb = QvPixelmapAllocate(QV_PMT_RGB_888, 1, 1, nullptr, 0);
  QvPixelmapPixelSet(rgb, 0, 0, 0x00112233);
  // Memory holds the low byte first, so finding 112233 in the file proves that the bytes were
  // reversed on the way out.
  ASSERT_EQ(static_cast<uint8_t*>(rgb->pixels)[0], 0x33);
  ASSERT_EQ(QvPixelmapSave("rgb.pix", rgb), 1);
  EXPECT_NE(ReadFile("rgb.pix").find(Chunk(33, U32(1) + U32(3) + Hex("112233"))), std::string::npos);
  EXPECT_EQ(QvPixelmapPixelQuery(QvPixelmapLoad("rgb.pix"), 0, 0), 0x00112233u);
}

TEST_F(PixelmapFiles, SubPixelmapSavesOnlyItsRectangle) {
  qv_pixelmap* whole = QvPixelmapAllocate(QV_PMT_RGB_565, 16, 16, nullptr, 0);
  Fill(whole);
  qv_pixelmap* sub = QvPixelmapAllocateSub(whole, 3, 5, 4, 2);
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(QvPixelmapSave("sub.pix", sub), 1);
  qv_pixelmap* back = QvPixelmapLoad("sub.pix");
  ASSERT_NE(back, nullptr);
  // The loaded copy has its own storage and starts at column 0, while the sub-pixelmap started at
  // column 3 of its parent.
  EXPECT_EQ(back->base_x, 0);
  ExpectSamePixels(sub, back);
}

TEST_F(PixelmapFiles, PaletteComesBackAttachedAndGoesWithItsPixelmap) {
  qv_pixelmap* palette = Named(QvPixelmapAllocate(QV_PMT_RGBX_888, 1, 256, nullptr, 0), "pal");
  Fill(palette);
  qv_pixelmap* picture = Named(QvPixelmapAllocate(QV_PMT_INDEX_8, 4, 4, nullptr, 0), "pic");
  Fill(picture);
  picture->map = palette;
  for (int form : {QV_FILE_MODE_BINARY, QV_FILE_MODE_TEXT}) {
    SCOPED_TRACE(form);
    DfOpenModeSet(form);
    ASSERT_EQ(QvPixelmapSave("pic.pix", picture), 1);
    qv_pixelmap* back = QvPixelmapLoad("pic.pix");
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->map, nullptr);
    EXPECT_STREQ(back->map->identifier, "pal");
    // Being a child resource ties the palette's lifetime to the loaded picture, so freeing back
    // below is enough.
    EXPECT_TRUE(QvResIsChild(back, back->map));
    ExpectSamePixels(palette, back->map);
    ExpectSamePixels(picture, back);
    QvPixelmapFree(back);
  }
  // Text files carry the pixelmap chunk, which has no name, by its number.
  std::string text = ReadFile("pic.pix");
  // The loop ended with the text form, so pic.pix is text here. Two chunk numbers are expected,
  // one for the picture and one for its palette.
  size_t first = text.find("*0x0000003d ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find("*0x0000003d ", first + 1), std::string::npos);
}

TEST_F(PixelmapFiles, ManyInOneFileAndMipChains) {
  qv_pixelmap* mip = Named(QvPixelmapAllocate(QV_PMT_RGB_565, 4, 4 + 2 + 1, nullptr, 0), "mip");
  Fill(mip);
  // The height is lowered only after allocating and filling 7 rows, so the storage behind the 4
  // visible rows has room for the smaller levels.
  mip->height = 4;
  mip->mip_offset = 1;
  qv_pixelmap* second = Named(QvPixelmapAllocate(QV_PMT_INDEX_8, 2, 2, nullptr, 0), "second");
  Fill(second);
  qv_pixelmap* both[2] = {mip, second};
  ASSERT_EQ(QvPixelmapSaveMany("two.pix", both, 2), 2);
  // Levels of 4x4, 2x2 and 1x1: 21 pixels.
  EXPECT_NE(ReadFile("two.pix").find(U32(21) + U32(2)), std::string::npos);
  qv_pixelmap* out[3] = {};
  ASSERT_EQ(QvPixelmapLoadMany("two.pix", out, 3), 2);
  EXPECT_EQ(out[0]->mip_offset, 1);
  // The levels lie back to back, 16 + 4 + 1 pixels of 2 bytes, so one compare of 42 bytes covers
  // the chain. Comparing by height would stop after the first level.
  EXPECT_EQ(0, memcmp(out[0]->pixels, mip->pixels, 21 * 2));
  EXPECT_STREQ(out[1]->identifier, "second");
  // Loading a single pixelmap from a file of several gives the first one.
  qv_pixelmap* first = QvPixelmapLoad("two.pix");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->identifier, "mip");
  EXPECT_EQ(QvPixelmapLoad("missing.pix"), nullptr);
  EXPECT_EQ(QvPixelmapLoadMany("missing.pix", out, 3), 0);
}

TEST_F(PixelmapFiles, ChunkIdsPastTheSignedRangeAreSkipped) {
  // 0x80000021 is no PIXELS chunk, whatever its low bits say.
  tmp.Write("far.pix",
            FileInfo(2) +
                Chunk(61, U8(QV_PMT_INDEX_8) + U16(1) + U16(1) + U16(1) + U16(0) + U16(0) + U16(0) + Str("f")) +
                Chunk(0x80000021u, "junk") + Chunk(33, U32(1) + U32(1) + "a") + End());
  // The low byte 0x21 equals 33, the pixels chunk. An id cut down to its low bits would take
  // "junk" as pixel data, and a skip of the wrong length would lose the real chunk after it.
  qv_pixelmap* pm = QvPixelmapLoad("far.pix");
  ASSERT_NE(pm, nullptr);
  EXPECT_TRUE(RecordingDiag::Failures().empty());
  EXPECT_EQ(static_cast<uint8_t*>(pm->pixels)[0], 'a');
}

// One malformed file, with a piece of text that its first reported failure must contain.
struct Hostile {
  const char* what;
  std::string bytes;
  const char* message;
};

TEST_F(PixelmapFiles, HostileFilesFailNamingTheFileAndLoadNothing) {
  // Builds a pixelmap chunk with stored row length and origin 0, so that a case varies only type,
  // size and mip offset.
  auto header = [](uint8_t type, uint16_t w, uint16_t h, uint16_t mip) {
    return Chunk(61, U8(type) + U16(0) + U16(w) + U16(h) + U16(0) + U16(0) + U16(mip) + Str("h"));
  };
  const std::string info = FileInfo(2);
  // Sizes in the messages are bytes: 2x2 pixels of 16 bits need 8, but that case supplies 2 * 2 =
  // 4. In the cut-short case the chunk claims 8 + 64 * 64 = 4104 bytes, which agrees with its
  // header, so only the end of the file can stop the read.
  const std::vector<Hostile> cases = {
      {"element size other than the type's",
       info + header(QV_PMT_RGB_565, 2, 1, 0) + Chunk(33, U32(4) + U32(1) + "abcd") + End(), "block size mismatch"},
      {"fewer pixels than the size needs",
       info + header(QV_PMT_RGB_565, 2, 2, 0) + Chunk(33, U32(2) + U32(2) + "abcd") + End(), "8 expected"},
      {"more pixels than the size needs",
       info + header(QV_PMT_INDEX_8, 1, 1, 0) + Chunk(33, U32(2) + U32(1) + "ab") + End(), "1 expected"},
      {"pixel type outside the table", info + header(40, 1, 1, 0) + Chunk(33, U32(1) + U32(1) + "a") + End(),
       "Unknown enum 40"},
      {"no pixels chunk", info + header(QV_PMT_INDEX_8, 4, 4, 0) + End(), "has no pixels"},
      {"no pixels chunk and no END", info + header(QV_PMT_INDEX_8, 4, 4, 0), "has no pixels"},
      {"palette without pixels",
       info + header(QV_PMT_INDEX_8, 1, 1, 0) + header(QV_PMT_RGBX_888, 1, 256, 0) + Chunk(34, "") +
           Chunk(33, U32(1) + U32(1) + "a") + End(),
       "has no pixels"},
      {"pixels without a pixelmap", info + Chunk(33, U32(1) + U32(1) + "a") + End(), "wanted 2, got 21"},
      {"palette without a pixelmap to take it",
       info + header(QV_PMT_INDEX_8, 1, 1, 0) + Chunk(33, U32(1) + U32(1) + "a") + Chunk(34, "") + End(),
       "wanted 2, got 21"},
      {"rows longer than a row length can say", info + header(QV_PMT_RGBA_8888, 40000, 1, 0) + End(), "too long"},
      {"mip chain that is not square", info + header(QV_PMT_INDEX_8, 4, 2, 1) + End(), "not square"},
      {"pixels cut short by the end of the file",
       info + header(QV_PMT_INDEX_8, 64, 64, 0) + ChunkClaiming(33, 4104, U32(4096) + U32(1) + "abc"),
       "unexpected end of file"},
      {"block claiming more than its chunk",
       info + header(QV_PMT_INDEX_8, 64, 64, 0) + ChunkClaiming(33, 12, U32(0x40000000) + U32(1) + "abcd"),
       "larger than its chunk"},
  };
  for (const Hostile& h : cases) {
    SCOPED_TRACE(h.what);
    // Failures accumulate, so without this the first entry checked below could belong to an
    // earlier case.
    RecordingDiag::Clear();
    tmp.Write("hostile.pix", h.bytes);
    qv_pixelmap* out[2];
    EXPECT_EQ(QvPixelmapLoadMany("hostile.pix", out, 2), 0);
    // Must be fatal, because the next lines index the first failure.
    ASSERT_FALSE(RecordingDiag::Failures().empty());
    EXPECT_NE(RecordingDiag::Failures()[0].find(h.message), std::string::npos) << RecordingDiag::Failures()[0];
    EXPECT_NE(RecordingDiag::Failures()[0].find("hostile.pix"), std::string::npos);
    // A failed load must also unwind what it had pushed, or leftovers from one case would be on
    // the stack when the next one starts.
    EXPECT_EQ(DfStackDepth(), 0);
  }
}

}  // namespace
