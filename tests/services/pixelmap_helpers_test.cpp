// The cached 16-bit palette, 8-to-16-bit copies, palette fixes, 5-6-5 to
// 5-5-5, the screen dump's BMP forms, folder loading and run-length forms.
#include "services/pixelmap_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "services/data_files.h"
#include "services/loader_hooks.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace {

// These tests check pixelmap conversion and file output by building small images, running one
// helper and reading pixels or bytes back. Most conversions go through a 16-bit form of a palette
// that is cached between calls, so the fixture resets that cache around each test. The screen type
// comes from a hook that reads this variable, which lets a test switch formats halfway. The dump
// tests compare exact byte layouts, and folder loading is observed through a hook that records
// what it was asked to load.
int gScreen_type = QV_PMT_RGB_565;

class PixelmapHelpers : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ResetLoaderHooks();
    // The cache is global and is matched by palette object, so an entry from an earlier test could
    // otherwise be taken for this test's palette.
    Reset16BitPalette();
    gScreen_type = QV_PMT_RGB_565;
    // The hook reads the variable at the time of each call, so assigning gScreen_type is enough to
    // change the screen format.
    gLoader_hooks.screen_pixel_type = [] { return gScreen_type; };
    palette_ = QvPixelmapAllocate(QV_PMT_RGBX_888, 1, 256, nullptr, 0);
    for (int i = 0; i < 256; ++i) QvPixelmapPixelSet(palette_, 0, i, static_cast<uint32_t>(i * 0x010101));
  }
  void TearDown() override {
    ResetLoaderHooks();
    Reset16BitPalette();
    EngineTest::TearDown();
  }
  // Goes through AllocatePixelmap, whose 8-bit rows are padded: a width of 3 takes 4 bytes, as the
  // 8-bit dump test relies on.
  static qv_pixelmap* Make(uint8_t type, int w, int h, uint32_t fill) {
    qv_pixelmap* pm = AllocatePixelmap(type, w, h, nullptr, 0);
    QvPixelmapFill(pm, fill);
    return pm;
  }
  // The expected value comes from the library's own conversion, so tests using it check which
  // pixels were written. The conversion itself is checked against fixed numbers in the palette
  // entry test.
  uint16_t Grey(int i) const { return Get16BitPaletteColour(palette_, i); }
  // Not freed by the fixture: ending the engine releases the blocks it made, this one included.
  qv_pixelmap* palette_ = nullptr;
};

// Coordinates are relative to the pixelmap's origin, so they can be negative once origin_x has
// been moved.
uint32_t At(qv_pixelmap* pm, int x, int y) { return QvPixelmapPixelQuery(pm, x, y); }

TEST_F(PixelmapHelpers, PaletteEntriesConvertForTheBackScreensType) {
  QvPixelmapPixelSet(palette_, 0, 1, 0xFFFFFF);
  // Red 0xF8 and green 0xFC fill their fields exactly. In 5-6-5 that is 31 << 11 | 63 << 5 =
  // 0xFFE0; in 5-5-5 green keeps five bits, giving 31 << 10 | 31 << 5 = 0x7FE0.
  QvPixelmapPixelSet(palette_, 0, 2, 0xF8FC00);
  struct Case {
    int type, index;
    uint16_t want;
  } cases[] = {
      {QV_PMT_RGB_565, 1, 0xFFFF},
      {QV_PMT_RGB_565, 2, 0xFFE0},
      {QV_PMT_RGB_555, 1, 0x7FFF},
      {QV_PMT_RGB_555, 2, 0x7FE0},
  };
  for (const Case& c : cases) {
    gScreen_type = c.type;
    EXPECT_EQ(Get16BitPaletteColour(palette_, c.index), c.want) << c.type << " " << c.index;
  }
  // A screen type that is not 16-bit yields 0 and one recorded failure, and the call still
  // returns.
  gScreen_type = QV_PMT_RGB_888;
  EXPECT_EQ(Get16BitPaletteColour(palette_, 1), 0);
  ASSERT_EQ(RecordingDiag::Failures().size(), 1u);
  EXPECT_NE(RecordingDiag::Failures()[0].find("Unsupported back buffer type."), std::string::npos);
}

TEST_F(PixelmapHelpers, TheCached16BitPaletteFollowsThePaletteObjectNotItsEntries) {
  qv_pixelmap* cached = Get16BitPalette(palette_);
  // Reads through the pointer from the first call. The check after the second palette therefore
  // also needs the cache to be refilled in place, not replaced by a new pixelmap.
  auto entry = [&](int i) { return static_cast<uint16_t>(At(cached, 0, i)); };
  EXPECT_EQ(entry(255), 0xFFFF);
  // Code that edits palette entries must reset the cache itself, because a change inside the same
  // object goes unnoticed.
  QvPixelmapPixelSet(palette_, 0, 255, 0);
  EXPECT_EQ(Get16BitPalette(palette_), cached);
  EXPECT_EQ(entry(255), 0xFFFF);  // the same palette: kept
  // The clone carries the changed entry 255, so converting it gives 0 where the cache still had
  // 0xFFFF.
  qv_pixelmap* other = QvPixelmapClone(palette_);
  Get16BitPalette(other);
  EXPECT_EQ(entry(255), 0);  // another palette: made again
  QvPixelmapFree(other);
}

TEST_F(PixelmapHelpers, TheCached16BitPaletteGoesWithTheEngineThatMadeIt) {
  Get16BitPalette(palette_);
  // The engine ends (freeing every block it made) and begins again, with
  // no end hook to tell the cache: a palette allocated now may even sit
  // where the old one did.
  QvEnd();
  // The engine has to be running again for the rest of the test and for the fixture's TearDown.
  ASSERT_EQ(QvBegin(), QV_OK);
  palette_ = QvPixelmapAllocate(QV_PMT_RGBX_888, 1, 256, nullptr, 0);
  // White is distinct from the old entry 7, which was 0x070707 and converts to 0x0020, so a stale
  // cache would show.
  QvPixelmapPixelSet(palette_, 0, 7, 0xFFFFFF);
  qv_pixelmap* cached = Get16BitPalette(palette_);
  EXPECT_EQ(At(cached, 0, 7), 0xFFFFu);
}

TEST_F(PixelmapHelpers, DoublingTakesRowsUpTo640Wide) {
  // Source and destination are both larger than the copied area, so writing one column too many
  // would show at x = 1280.
  qv_pixelmap* src = Make(QV_PMT_INDEX_8, 641, 2, 200);
  qv_pixelmap* dst = Make(QV_PMT_RGB_565, 1282, 6, 0);
  // Two source rows starting at destination row 1 fill rows 1 to 4, and 640 columns fill 0 to
  // 1279.
  Double8BitTo16BitPixelmap(dst, src, palette_, 1, 640, 2);
  EXPECT_EQ(At(dst, 0, 0), 0u);
  for (int y = 1; y <= 4; ++y) EXPECT_EQ(At(dst, 1279, y), Grey(200)) << y;
  EXPECT_EQ(At(dst, 1280, 1), 0u);
  // A width of 641 ends the process with code 15. EXPECT_EXIT runs the call in a child process, so
  // the test itself carries on.
  EXPECT_EXIT(Double8BitTo16BitPixelmap(dst, src, palette_, 1, 641, 2), testing::ExitedWithCode(15),
              "Double8BitTo16BitPixelmap");
}

TEST_F(PixelmapHelpers, A565PixelmapBecomes555OnlyFor555Screens) {
  qv_pixelmap* pm = Make(QV_PMT_RGB_565, 2, 1, 0xFFFF);
  // Red and blue full, green empty. Dropping one green bit moves red down by one: 31 << 10 | 31 =
  // 0x7C1F.
  QvPixelmapPixelSet(pm, 1, 0, 0xF81F);
  ConvertPixelmap565To555(pm, QV_PMT_RGB_565);
  EXPECT_EQ(pm->type, QV_PMT_RGB_565);
  ConvertPixelmap565To555(pm, QV_PMT_RGB_555);
  // The conversion works in place, so the type has to change with the pixels or later reads would
  // split the bits wrongly.
  EXPECT_EQ(pm->type, QV_PMT_RGB_555);
  EXPECT_EQ(At(pm, 0, 0), 0x7FFFu);
  EXPECT_EQ(At(pm, 1, 0), 0x7C1Fu);
}

TEST_F(PixelmapHelpers, TransparentCopiesSkipIndexZeroAndStayInside) {
  qv_pixelmap* src = Make(QV_PMT_INDEX_8, 4, 4, 9);
  QvPixelmapPixelSet(src, 1, 1, 0);
  qv_pixelmap* dst = Make(QV_PMT_RGB_565, 4, 4, 0x1234);
  // From (-1, -1): the first row and column fall outside and are cut.
  CopyRect8To16Transparent(dst, -1, -1, src, 0, 0, 4, 4, palette_);
  EXPECT_EQ(At(dst, 0, 0), 0x1234u);  // source (1, 1) is index 0
  // Destination (x, y) takes source (x + 1, y + 1), so the 4 by 4 block covers -1 to 2 each way
  // and (3, 3) stays as it was.
  EXPECT_EQ(At(dst, 1, 0), Grey(9));
  EXPECT_EQ(At(dst, 2, 2), Grey(9));
  EXPECT_EQ(At(dst, 3, 3), 0x1234u);  // beyond the rectangle
  // Origins are added: the destination origin moves the copy.
  QvPixelmapFill(dst, 0x1234);
  // With the origin at 2, the visible columns of this 4-wide pixelmap are -2 to 1.
  dst->origin_x = 2;
  CopyRect8To16Transparent(dst, 0, 0, src, 0, 0, 4, 1, palette_);
  EXPECT_EQ(At(dst, -1, 0), 0x1234u);
  EXPECT_EQ(At(dst, 0, 0), Grey(9));
  EXPECT_EQ(At(dst, 1, 0), Grey(9));  // (3, 0): the rest is clipped away
  QvPixelmapFill(dst, 0x1234);
  CopyRect8To16TransparentNoOrigin(dst, 0, 0, src, 0, 0, 1, 1, palette_);
  // This variant counts from the real left edge, which is column -2 when read through the origin.
  EXPECT_EQ(At(dst, -2, 0), Grey(9));
  CopyRect8To16TransparentUnclipped(dst, 100, 100, src, 0, 0, 4, 4, palette_);  // nothing inside: nothing
  dst->origin_x = 0;
  // Sheared: row y moves right by (y x step) >> 16.
  QvPixelmapFill(dst, 0x1234);
  // The step is 16.16 fixed point, so 0x10000 is one whole pixel per row: row 3 moves by (3 x
  // 0x10000) >> 16 = 3, and a one-pixel column becomes a diagonal.
  CopyRect8To16TransparentSheared(dst, 0, 0, src, 0, 0, 1, 4, palette_, 0x10000);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(At(dst, y, y), Grey(9)) << y;
  EXPECT_EQ(At(dst, 0, 1), 0x1234u);
}

TEST_F(PixelmapHelpers, CopiesInto16BitScreensOverTheSmallerArea) {
  qv_pixelmap* src = Make(QV_PMT_INDEX_8, 2, 2, 50);
  qv_pixelmap* dst = Make(QV_PMT_RGB_565, 3, 3, 0);
  Copy8BitTo16BitPixelmap(dst, src, palette_);
  EXPECT_EQ(At(dst, 1, 1), Grey(50));
  EXPECT_EQ(At(dst, 2, 2), 0u);
  // Static so that the hook, a lambda without captures, can reach the fixture's palette.
  static qv_pixelmap* palette;
  palette = palette_;
  gLoader_hooks.current_palette = [] { return palette; };
  // A new index makes this copy's pixels differ from those the first copy left behind.
  QvPixelmapFill(src, 60);
  CopyPixelmapConvertingDepth(dst, src);
  EXPECT_EQ(At(dst, 1, 1), Grey(60));
  EXPECT_EQ(At(dst, 2, 2), 0u);
}

TEST_F(PixelmapHelpers, PaletteBlacksAreFixedOnlyWhereNeeded) {
  // In the grey palette entry 0 is black and no other entry is, so nothing changes and the result
  // is 0.
  EXPECT_EQ(FixPaletteBlacks(palette_), 0);
  QvPixelmapPixelSet(palette_, 0, 0, 0x203040);
  QvPixelmapPixelSet(palette_, 0, 37, 0);
  // Entry 0 is forced to black, and the other black entry, 37, is raised to 0x010101 so that it is
  // no longer pure black. Entry 38, already 0x262626, is left alone.
  EXPECT_EQ(FixPaletteBlacks(palette_), 1);
  EXPECT_EQ(At(palette_, 0, 0), 0u);
  EXPECT_EQ(At(palette_, 0, 37), 0x010101u);
  EXPECT_EQ(At(palette_, 0, 38), 0x262626u);
}

// Runs a writer on a temporary file and returns what it wrote. The three-argument signature is
// that of WriteBmp8, so WriteBmp24 is wrapped in a lambda that ignores the palette.
std::vector<uint8_t> Written(bool (*write)(FILE*, const qv_pixelmap*, const qv_pixelmap*), const qv_pixelmap* pm,
                             const qv_pixelmap* palette) {
  FILE* f = tmpfile();
  EXPECT_TRUE(write(f, pm, palette));
  // The length is taken from the file position, so a writer must finish at the end of its output.
  std::vector<uint8_t> bytes(static_cast<size_t>(ftell(f)));
  // C requires repositioning between writing and reading the same stream, quite apart from needing
  // to start at byte 0.
  rewind(f);
  EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  fclose(f);
  return bytes;
}

// Reads a little-endian value. The top byte is cast first because shifting an int of 128 or more
// left by 24 would not fit its signed range.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST_F(PixelmapHelpers, The24BitDumpIsTheFixedHeaderAndUnpaddedRowsFromTheBottom) {
  qv_pixelmap* screen = Make(QV_PMT_RGB_565, 3, 2, 0);
  QvPixelmapPixelSet(screen, 0, 1, 0xF81F);  // bottom-left: written first
  QvPixelmapPixelSet(screen, 2, 0, 0x07E0);
  auto bytes =
      Written([](FILE* f, const qv_pixelmap* s, const qv_pixelmap*) { return WriteBmp24(f, s); }, screen, nullptr);
  // 54 header bytes, two rows of 3 x 3 bytes and 2 closing zero bytes make 74. Padded rows would
  // take 12 bytes each.
  ASSERT_EQ(bytes.size(), 54u + 3 * 2 * 3 + 2);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  struct Field {
    size_t at;
    uint32_t value;
  } fields[] = {{2, 74}, {6, 0},  {10, 54}, {14, 40}, {18, 3}, {22, 2},  {26, 1 | 24 << 16},
                {30, 0}, {34, 0}, {38, 0},  {42, 0},  {46, 0}, {50, 256}};
  for (const Field& f : fields) EXPECT_EQ(U32(bytes, f.at), f.value) << f.at;
  EXPECT_EQ(U32(bytes, 2), bytes.size()) << "the size field counts the whole file";
  // Five-bit values are shifted up with the low bits left empty, so a full 31 becomes 0xF8, not
  // 0xFF.
  EXPECT_EQ(bytes[54], 0xF8);  // blue of 0xF81F
  EXPECT_EQ(bytes[55], 0x00);
  EXPECT_EQ(bytes[56], 0xF8);
  EXPECT_EQ(bytes[54 + 9 + 6], 0x00);  // top row, third pixel 0x07E0: blue, green, red
  // Green is cut to five bits as well: 63 becomes 31 and then 0xF8, where keeping six bits would
  // give 0xFC. The index skips the header, the 9-byte bottom row and two pixels.
  EXPECT_EQ(bytes[54 + 9 + 7], 0xF8);
  EXPECT_EQ(bytes[54 + 9 + 8], 0x00);
  EXPECT_EQ(bytes[bytes.size() - 2], 0);
  EXPECT_EQ(bytes[bytes.size() - 1], 0);
}

TEST_F(PixelmapHelpers, The24BitFileHoldsTheDumpOrIsRefused) {
  TempDir tmp;
  qv_pixelmap* screen = Make(QV_PMT_RGB_565, 3, 2, 0);
  QvPixelmapPixelSet(screen, 1, 1, 0xF81F);
  ASSERT_TRUE(WriteBmp24File("shot.bmp", screen));
  FILE* f = fopen("shot.bmp", "rb");
  ASSERT_NE(f, nullptr);
  // The buffer is larger than the 74 bytes expected, so surplus output would be read too and fail
  // the comparison.
  std::vector<uint8_t> file(100);
  file.resize(fread(file.data(), 1, file.size(), f));
  fclose(f);
  EXPECT_EQ(file, Written([](FILE* out, const qv_pixelmap* s, const qv_pixelmap*) { return WriteBmp24(out, s); },
                          screen, nullptr));
  // A folder that does not exist, a screen that is not 16-bit and a null name are each answered
  // with false.
  EXPECT_FALSE(WriteBmp24File("no/such/folder/shot.bmp", screen));
  EXPECT_FALSE(WriteBmp24File("eight.bmp", Make(QV_PMT_INDEX_8, 3, 2, 0)));
  EXPECT_FALSE(WriteBmp24File(nullptr, screen));
}

TEST_F(PixelmapHelpers, The8BitDumpGivesRowBytesAsWidthAndThePalette) {
  qv_pixelmap* screen = Make(QV_PMT_INDEX_8, 3, 2, 7);  // rows of 4 bytes
  QvPixelmapPixelSet(palette_, 0, 7, 0x102030);
  auto bytes = Written(WriteBmp8, screen, palette_);
  // 1078 is the 54-byte header plus 256 palette entries of 4 bytes; two 4-byte rows and 2 closing
  // bytes follow, 1088 in total.
  ASSERT_EQ(bytes.size(), 1078u + 4 * 2 + 2);
  EXPECT_EQ(U32(bytes, 2), bytes.size()) << "the size field counts the whole file";
  EXPECT_EQ(U32(bytes, 10), 1078u);
  // The width field holds the 4 bytes of a row, not the 3 visible pixels, so the padding byte
  // counts as a pixel.
  EXPECT_EQ(U32(bytes, 18), 4u);
  EXPECT_EQ(U32(bytes, 22), 2u);
  EXPECT_EQ(bytes[28], 8);
  EXPECT_EQ(U32(bytes, 50), 256u);
  EXPECT_EQ(U32(bytes, 54 + 4 * 7), 0x00102030u);  // blue, green, red, 0
  EXPECT_EQ(bytes[1078], 7);
}

TEST_F(PixelmapHelpers, FolderImagesComeFromTheModeFolderFirst) {
  TempDir tmp;
  SetDataDirectory("DATA");
  // Empty files are enough, because the hook below takes the place of the real loader and only
  // their names matter.
  tmp.Write("DATA/COMMON/64X48X8/FLAMES/PIX16/F1.PIX", "");
  tmp.Write("DATA/COMMON/FLAMES/PIX16/F9.PIX", "");
  tmp.Write("DATA/CARS/EAGLE/SMOKE/TIFFRGB/S1.TIF", "");
  tmp.Write("DATA/CARS/EAGLE/SMOKE/PIX16/S2.PIX", "");
  static std::vector<std::string> loads;
  loads.clear();
  static const char* load_folder;
  load_folder = "COMMON";  // not only the first time: the case may run again in one process
  gLoader_hooks.current_load_folder = [] { return load_folder; };
  gLoader_hooks.current_item_folder = [] { return "EAGLE"; };
  gLoader_hooks.mode_folder = [] { return "64X48X8"; };
  // Records the folder and base name it is given. The PIX16 or TIFFRGB subfolder and the extension
  // are already absent at this point.
  gLoader_hooks.load_pixelmap_from_dir = [](const char* folder, const char* name, qv_pixelmap*, int, int* failed) {
    loads.push_back(std::string(folder) + "|" + name);
    *failed = 0;
    return QvPixelmapAllocate(QV_PMT_RGB_565, 1, 1, nullptr, 0);
  };
  qv_pixelmap* out[4];
  // A writable array, since the function shortens the name in place and a string literal must not
  // be modified.
  char flames[] = "FLAMES.PIX";
  EXPECT_EQ(LoadPixelmapsFromFolder(flames, out, 4), 1);
  EXPECT_STREQ(flames, "FLAMES");  // the extension is cut in place
  // F9 in the plain folder is not loaded once the mode folder has supplied an image.
  EXPECT_EQ(loads, (std::vector<std::string>{"DATA\\COMMON\\64X48X8\\FLAMES|F1"}));
  loads.clear();
  load_folder = "CARS";
  char smoke[] = "SMOKE.XXX";
  EXPECT_EQ(LoadPixelmapsFromFolder(smoke, out, 1), 1);  // at most max
  // For CARS the item folder EAGLE becomes part of the path. With room for one image, S1 from
  // TIFFRGB is taken ahead of S2 from PIX16.
  EXPECT_EQ(loads, (std::vector<std::string>{"DATA\\CARS\\EAGLE\\SMOKE|S1"}));
  // Cutting four characters from a two-character name has to stop at its start, which leaves an
  // empty string and loads nothing.
  char tiny[] = "AB";  // shorter than an extension: nothing written before it
  EXPECT_EQ(LoadPixelmapsFromFolder(tiny, out, 4), 0);
  EXPECT_STREQ(tiny, "");
}

TEST_F(PixelmapHelpers, RowsLoadedAlignedArePaddedToFourBytes) {
  TempDir dir;
  struct Case {
    uint8_t type;
    int width;
    // The width in bytes rounded up to a multiple of 4: three 16-bit pixels are 6 bytes and become
    // 8, and nine 8-bit pixels become 12.
    int row_bytes;
  } cases[] = {{QV_PMT_INDEX_8, 3, 4}, {QV_PMT_INDEX_8, 4, 4}, {QV_PMT_RGB_565, 3, 8}, {QV_PMT_INDEX_8, 9, 12}};
  for (const Case& c : cases) {
    qv_pixelmap* saved = Make(c.type, c.width, 3, 0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < c.width; ++x) QvPixelmapPixelSet(saved, x, y, static_cast<uint32_t>(1 + x + 16 * y));
    saved->identifier = "rows";
    std::string path = dir.path() + "/rows.pix";
    ASSERT_EQ(QvPixelmapSave(path.c_str(), saved), 1);
    qv_pixelmap* loaded = LoadPixelmapAlignRows(path.c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->row_bytes, c.row_bytes) << c.width;
    EXPECT_EQ(loaded->origin_x, 0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < c.width; ++x) EXPECT_EQ(At(loaded, x, y), At(saved, x, y)) << x << "," << y;
    int pixel_bytes = c.type == QV_PMT_INDEX_8 ? 1 : 2;
    const auto* row0 = static_cast<const uint8_t*>(loaded->pixels);
    for (int b = c.width * pixel_bytes; b < c.row_bytes; ++b) EXPECT_EQ(row0[b], 0) << "padding byte " << b;
    // The identifier is a string literal, not engine memory, so it is cleared before the pixelmap
    // is freed.
    saved->identifier = nullptr;
    QvPixelmapFree(saved);
    QvPixelmapFree(loaded);
  }
  EXPECT_EQ(LoadPixelmapAlignRows((dir.path() + "/none.pix").c_str()), nullptr);
}

TEST_F(PixelmapHelpers, RunLengthFormsCountRunsPerRow) {
  qv_pixelmap* pm = Make(QV_PMT_INDEX_8, 5, 1, 0);
  QvPixelmapPixelSet(pm, 2, 0, 4);
  QvPixelmapPixelSet(pm, 3, 0, 5);
  uint8_t* runs = RunLengthEncodePixelmap(pm);
  ASSERT_NE(runs, nullptr);
  // The row is 0 0 4 5 0. After the first two bytes, 3 is the number of runs, 2 skips two clear
  // pixels, 0xFE is -2 and announces two literal pixels, 4 and 5 are those pixels, and 1 skips the
  // last.
  const uint8_t want[] = {1, 0, 3, 2, 0xFE, 4, 5, 1};
  EXPECT_EQ(std::vector<uint8_t>(runs, runs + sizeof want), std::vector<uint8_t>(want, want + sizeof want));
  // The caller owns the encoded block and releases it.
  QvMemFree(runs);
  runs = RunLengthEncodePixelmap16(pm, palette_);
  ASSERT_NE(runs, nullptr);
  // The 16-bit form counts bytes instead of pixels: two clear pixels are 4, and two colours are
  // -4, or 0xFC. Each colour is stored low byte first.
  EXPECT_EQ(runs[3], 4);     // two clear pixels
  EXPECT_EQ(runs[4], 0xFC);  // two colours follow
  EXPECT_EQ(runs[5] | runs[6] << 8, Grey(4));
  QvMemFree(runs);
}

}  // namespace
