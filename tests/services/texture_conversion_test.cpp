// TIFF conversion, the pixelmap cache and its freshness, palettes, link files
// and the directory walk.
#include "services/texture_conversion.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "platform/engine_hooks.h"
#include "services/data_files.h"
#include "services/tiff_reader.h"
#include "support/engine_fixture.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kWide_texture = 4096;  // a wide texture, for tests that need many pixels

// The loaders' own relative name, with backslashes, for the folder that At() gives as a host path.
constexpr const char* kFolder = "DATA\\TEX";

// Reads the stored value unconverted: an index in an 8-bit pixelmap, the packed colour in a 16-bit
// one. In a palette, entry i lies at x = 0, y = i.
uint32_t Pixel(qv_pixelmap* pm, int x, int y) { return QvPixelmapPixelQuery(pm, x, y); }

// A palette file of grey ramps: entry i = (i, i, i) except where set.
std::vector<uint8_t> GreyPalette() {
  std::vector<uint8_t> rgb(768);
  for (int i = 0; i < 256; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = static_cast<uint8_t>(i);
  return rgb;
}

class TextureTest : public EngineTest {
 protected:
  // The gzip file system must be in place before a load, since caches are written and read through
  // it. The grey palette serves the 8-bit conversions that are given no palette of their own.
  void SetUp() override {
    EngineTest::SetUp();
    SetDataDirectory("DATA");
    old_fs_ = SetCompressedFilesystem(&gZlib_filesystem);
    WritePalette(GreyPalette());
  }
  void TearDown() override {
    // The file system is shared by the whole process, so the previous one is put back for later
    // tests.
    SetCompressedFilesystem(old_fs_);
    EngineTest::TearDown();
  }
  std::string At(const std::string& rel) const { return tmp_.path() + "/DATA/TEX/" + rel; }
  void WritePalette(const std::vector<uint8_t>& rgb) {
    // The string is built from a byte range because palette data contains zeros, which would end a
    // C string early.
    tmp_.Write("DATA/TEX/PALETTE/DEFAULT.ACT", std::string(rgb.begin(), rgb.end()));
  }
  // An RGB (3) or RGBA (4) source of w x 1 pixels.
  void WriteRgb(const std::string& name, int samples, const std::vector<uint8_t>& pixels) {
    fs::create_directories(At("TIFFRGB"));
    // The width follows from the data: 16 bytes at 4 samples make 4 pixels.
    uint32_t w = static_cast<uint32_t>(pixels.size() / static_cast<size_t>(samples));
    ASSERT_TRUE(TiffWrite(At("TIFFRGB/" + name + ".TIF").c_str(), w, 1, samples, pixels.data(), nullptr));
  }
  void WriteIndexed(const std::string& name, const std::vector<uint8_t>& indices) {
    fs::create_directories(At("TIFFX"));
    // A TIFF colour map holds all the reds, then the greens, then the blues, as 16-bit values.
    // Multiplying by 257 repeats the byte in both halves, so 7 becomes 0x0707 and 255 becomes
    // 0xFFFF.
    std::vector<uint16_t> map(768);
    for (int i = 0; i < 256; ++i) map[i] = map[256 + i] = map[512 + i] = static_cast<uint16_t>(i * 257);
    map[5] = map[256 + 5] = map[512 + 5] = 0;  // a second black
    ASSERT_TRUE(TiffWrite(At("TIFFX/" + name + ".TIF").c_str(), static_cast<uint32_t>(indices.size()), 1, 1,
                          indices.data(), map.data()));
  }
  // Moves a file's time into the past, so that tests can order source and cache without waiting.
  static void Age(const std::string& path, int seconds) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
  }
  // The null palette makes the loader use the folder's DEFAULT.ACT.
  qv_pixelmap* Load(const char* name, int flags, int* error) {
    return ConvertAndLoadTexture(kFolder, name, nullptr, flags, error);
  }

  TempDir tmp_;
  const qv_filesystem* old_fs_ = nullptr;
};

TEST_F(TextureTest, OnlyEntryZeroOfAMadePaletteIsBlack) {
  std::vector<uint8_t> rgb = GreyPalette();
  rgb[0] = 10, rgb[1] = 20, rgb[2] = 30;  // entry 0 is made black whatever the file says
  // Entry 37 is a second black. It has to become (1,1,1), so that pure black stands for entry 0
  // alone.
  rgb[3 * 37] = rgb[3 * 37 + 1] = rgb[3 * 37 + 2] = 0;
  qv_pixelmap* palette = MakeTexturePalette(rgb.data(), 0, "DEFAULT.ACT");
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(Pixel(palette, 0, 0), 0u);
  EXPECT_EQ(Pixel(palette, 0, 37), 0x010101u);
  EXPECT_EQ(Pixel(palette, 0, 200), 0xC8C8C8u);
  EXPECT_STREQ(palette->identifier, "DEFAULT.ACT");
  // A black pixel goes to the nearest entry among 1..255, never to 0.
  EXPECT_EQ(NearestPaletteIndex(0x000000, palette), 1);  // (1,1,1) at 1 and 37: the lowest wins
  QvPixelmapFree(palette);

  // A 5-6-5 palette is taken as it is and read back expanded.
  rgb[3 * 9] = 0xF8, rgb[3 * 9 + 1] = 0xFC, rgb[3 * 9 + 2] = 0xF8;
  palette = MakeTexturePalette(rgb.data(), 1, nullptr);
  EXPECT_EQ(palette->type, QV_PMT_RGB_565);
  EXPECT_EQ(Pixel(palette, 0, 37), 0u);
  EXPECT_EQ(Pixel(palette, 0, 9), 0xFFFFu);
  // Grey entries 252 to 255 pack to 0xFFFF as well, since 252 >> 3 = 31 and 252 >> 2 = 63. Entry 9
  // is returned because the lowest index wins a tie.
  EXPECT_EQ(NearestPaletteIndex(0xF8FCF8, palette), 9);
  QvPixelmapFree(palette);
}

TEST_F(TextureTest, TrueColourTo8BitMatchesThePaletteAndCutsOnAlpha) {
  std::vector<uint8_t> rgb = GreyPalette();
  rgb[3 * 37] = rgb[3 * 37 + 1] = rgb[3 * 37 + 2] = 0;
  rgb[3 * 1] = rgb[3 * 1 + 1] = rgb[3 * 1 + 2] = 90;  // keep (1,1,1) for entry 37 alone
  WritePalette(rgb);
  // Four RGBA pixels: opaque black, the same grey just below and just at the alpha limit, and a
  // light grey.
  WriteRgb("A", 4, {0, 0, 0, 255, 100, 100, 100, 127, 100, 100, 100, 128, 250, 250, 250, 255});
  int error = -1;
  qv_pixelmap* pm = Load("A", kTexture_attach_palette, &error);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(error, kTexture_ok);
  EXPECT_EQ(pm->type, QV_PMT_INDEX_8);
  EXPECT_STREQ(pm->identifier, "A");
  EXPECT_EQ(Pixel(pm, 0, 0), 37u);   // black to the entry made (1,1,1)
  EXPECT_EQ(Pixel(pm, 1, 0), 0u);    // alpha 127: see-through
  EXPECT_EQ(Pixel(pm, 2, 0), 100u);  // alpha 128: matched
  EXPECT_EQ(Pixel(pm, 3, 0), 250u);
  ASSERT_NE(pm->map, nullptr);
  EXPECT_STREQ(pm->map->identifier, "DEFAULT.ACT");
  // The palette is a child resource of the pixelmap, so the single free below releases both.
  EXPECT_TRUE(QvResIsChild(pm, pm->map));
  QvPixelmapFree(pm);
}

TEST_F(TextureTest, SixteenBitLayoutsPackTheTopBits) {
  // The third pixel has a different value in each channel, so a swapped channel or a wrong shift
  // shows: 0x12 >> 3 = 2, 0x34 >> 2 = 13, 0x56 >> 3 = 10.
  WriteRgb("RGB", 3, {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x12, 0x34, 0x56});
  // In 4-4-4-4 alpha takes the top nibble: FF 80 10 with alpha F0 gives 0xFF81. In 1-5-5-5 only
  // alpha's top bit is kept, so F0 sets bit 15 and 7F leaves it clear.
  WriteRgb("RGBA", 4, {0xFF, 0x80, 0x10, 0xF0, 0x12, 0x34, 0x56, 0x7F});
  struct Case {
    const char* name;
    int flags;
    uint8_t type;
    std::vector<uint32_t> pixels;
  } cases[] = {
      {"RGB", 0, QV_PMT_RGB_565, {0xF800, 0x07E0, (0x12 >> 3) << 11 | (0x34 >> 2) << 5 | 0x56 >> 3}},
      {"RGBA", 0, kTexture_type_4444, {0xFF81, 0x7135}},
      {"RGBA", kTexture_1555, kTexture_type_1555, {0x8000 | 31 << 10 | 16 << 5 | 2, 2 << 10 | 6 << 5 | 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int error = -1;
    qv_pixelmap* pm = Load(c.name, kTexture_16_bit | kTexture_force | c.flags, &error);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->type, c.type);
    for (size_t x = 0; x < c.pixels.size(); ++x) EXPECT_EQ(Pixel(pm, static_cast<int>(x), 0), c.pixels[x]) << x;
    QvPixelmapFree(pm);
  }
}

TEST_F(TextureTest, PalettisedSourcesKeepTheirIndicesAndTheirMap) {
  WriteIndexed("P", {0, 5, 7, 255});
  int error = -1;
  qv_pixelmap* pm = Load("P", kTexture_attach_palette, &error);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(error, kTexture_ok);
  // Indices pass through without a palette search. Index 5 stays 5 although its colour is black,
  // like entry 0.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(pm, x, 0), (std::array<uint32_t, 4>{0, 5, 7, 255}[x]));
  ASSERT_NE(pm->map, nullptr);
  EXPECT_EQ(Pixel(pm->map, 0, 5), 0x010101u);  // the map's second black
  EXPECT_EQ(Pixel(pm->map, 0, 7), 0x070707u);
  QvPixelmapFree(pm);
}

TEST_F(TextureTest, ACacheNewerThanItsSourceIsLoadedAndAnOlderOneRebuilt) {
  WriteIndexed("P", {1, 2, 3});
  int error = -1;
  // There is no cache yet, so this converts the TIFF and writes PIX8/P.PIX.
  qv_pixelmap* pm = Load("P", kTexture_write_cache, &error);
  ASSERT_NE(pm, nullptr);
  QvPixelmapFree(pm);
  const std::string cache = At("PIX8/P.PIX");
  ASSERT_TRUE(fs::exists(cache));
  // The cache is a gzip stream.
  FILE* f = fopen(cache.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // 1F 8B are the two bytes that start a gzip stream.
  EXPECT_EQ(fgetc(f), 0x1F);
  EXPECT_EQ(fgetc(f), 0x8B);
  fclose(f);

  // A changed source older than the cache: the cache is what loads.
  WriteIndexed("P", {9, 9, 9});
  Age(At("TIFFX/P.TIF"), 100);
  pm = Load("P", kTexture_write_cache, &error);
  ASSERT_NE(pm, nullptr);
  // The source now holds 9s, so a 1 proves that the pixels came from the cache.
  EXPECT_EQ(Pixel(pm, 0, 0), 1u);
  QvPixelmapFree(pm);

  // The cache older than the source: converted again and rewritten.
  Age(cache, 200);
  // Taken after the ageing, so that a rewritten cache must carry a later time. The cache is now
  // 200 seconds old and the source 100.
  auto stamp = fs::last_write_time(cache);
  pm = Load("P", kTexture_write_cache, &error);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(Pixel(pm, 0, 0), 9u);
  QvPixelmapFree(pm);
  EXPECT_GT(fs::last_write_time(cache), stamp);
  pm = QvPixelmapLoad(cache.c_str());  // without the gzip file system: not readable as it stands
  EXPECT_EQ(pm, nullptr);
  // The failed read above was expected, so what it recorded is dropped before the test goes on.
  RecordingDiag::Clear();

  // Without a source the cache alone serves.
  fs::remove(At("TIFFX/P.TIF"));
  pm = Load("P", 0, &error);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(Pixel(pm, 2, 0), 9u);
  QvPixelmapFree(pm);
}

TEST_F(TextureTest, ACacheThatDoesNotLoadIsConvertedAgainWhileItsSourceIsThere) {
  WriteIndexed("P", {1, 2, 3});
  int error = -1;
  QvPixelmapFree(Load("P", kTexture_write_cache, &error));
  const std::string cache = At("PIX8/P.PIX");
  const auto whole = fs::file_size(cache);
  // The shortened file gets a new time, so by date alone it would be chosen. Only the failure to
  // read it sends the loader back to the source.
  fs::resize_file(cache, whole / 2);  // a write cut short, newer than the source
  qv_pixelmap* pm = Load("P", kTexture_write_cache, &error);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(error, kTexture_ok);
  EXPECT_EQ(Pixel(pm, 2, 0), 3u);
  QvPixelmapFree(pm);
  EXPECT_EQ(fs::file_size(cache), whole) << "the cache is rewritten";
  RecordingDiag::Clear();

  // Without its source a bad cache is still an error.
  fs::resize_file(cache, whole / 2);
  fs::remove(At("TIFFX/P.TIF"));
  // The last argument selects the palettised kind. Calling this directly, and not through Load,
  // reports that one kind's error: a cache that is present but unreadable, as opposed to no
  // source.
  EXPECT_EQ(LoadTextureWithConversion(kFolder, "P", nullptr, 0, &error, 1), nullptr);
  EXPECT_EQ(error, kTexture_bad_cache);
  RecordingDiag::Clear();
}

TEST_F(TextureTest, ASourceEditedWithinTheCachesSecondIsConvertedAgain) {
  WriteIndexed("P", {1});
  int error = -1;
  QvPixelmapFree(Load("P", kTexture_write_cache, &error));
  // The cache's time is rounded down to a full second so that both stamps fall within it, the
  // cache at 100 ms and the source at 300 ms. A comparison in whole seconds that took a tie as
  // fresh would return the old 1.
  const auto second = std::chrono::time_point_cast<std::chrono::seconds>(fs::last_write_time(At("PIX8/P.PIX")));
  fs::last_write_time(At("PIX8/P.PIX"), second + std::chrono::milliseconds(100));
  WriteIndexed("P", {7});
  fs::last_write_time(At("TIFFX/P.TIF"), second + std::chrono::milliseconds(300));
  qv_pixelmap* pm = Load("P", kTexture_write_cache, &error);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(Pixel(pm, 0, 0), 7u);
  QvPixelmapFree(pm);
}

TEST_F(TextureTest, ACacheThatCannotBeWrittenWholeKeepsTheOldOne) {
  std::vector<uint8_t> first(kWide_texture), second(kWide_texture);
  // The pixels are pseudo-random because they must not compress well: the cache has to stay large
  // enough for half its size to be a real limit.
  uint32_t state = 1;
  for (size_t i = 0; i < first.size(); ++i) {
    state = state * 1103515245u + 12345u;
    // Bits 16 to 23 are used because the low bits of such a generator repeat after a short run.
    first[i] = static_cast<uint8_t>(state >> 16);
    // 255 - x never equals x for a whole number, so each pixel differs between the two images and
    // one pixel tells which was loaded.
    second[i] = static_cast<uint8_t>(255 - first[i]);
  }
  WriteIndexed("P", first);
  int error = -1;
  QvPixelmapFree(Load("P", kTexture_write_cache, &error));
  const std::string cache = At("PIX8/P.PIX");
  const auto whole = fs::file_size(cache);
  WriteIndexed("P", second);
  {
    // The limit holds only inside this block. The new source was written before it, so only the
    // cache write can fail.
    FileSizeLimit disk_full(whole / 2);
    // Forced, so that the conversion and the attempt to write run whatever the file times are.
    qv_pixelmap* pm = Load("P", kTexture_write_cache | kTexture_force, &error);
    ASSERT_NE(pm, nullptr) << "the converted texture is still used";
    EXPECT_EQ(Pixel(pm, 0, 0), second[0]);
    QvPixelmapFree(pm);
  }
  RecordingDiag::Clear();
  EXPECT_EQ(fs::file_size(cache), whole);
  fs::remove(At("TIFFX/P.TIF"));
  qv_pixelmap* pm = Load("P", 0, &error);
  ASSERT_NE(pm, nullptr) << "the old cache still loads";
  EXPECT_EQ(Pixel(pm, 0, 0), first[0]);
  QvPixelmapFree(pm);
  // A partly written file must not stay in the folder, where a later walk would find it.
  for (const auto& entry : fs::directory_iterator(At("PIX8")))
    EXPECT_EQ(entry.path().filename(), "P.PIX") << "nothing left beside the cache";
}

TEST_F(TextureTest, TrueColourTo8BitPicksWhatTheFullSearchPicks) {
  // A palette with repeated and close entries, so that ties and near ties
  // fall inside the lookup's cells, and colours from every part of the cube.
  std::vector<uint8_t> rgb(768);
  uint32_t state = 7;
  // One generator feeds both the palette and the pixels, and its state carries over, so the second
  // pass tests different colours from the first.
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  };
  // Every fifth entry after 0 copies the one before it: entry 5 equals entry 4. The fast lookup
  // must then settle a tie as the full search does, on the lower index.
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) rgb[3 * i + c] = i % 5 == 0 && i > 0 ? rgb[3 * (i - 1) + c] : next();
  for (int as_565 = 0; as_565 < 2; ++as_565) {
    qv_pixelmap* palette = MakeTexturePalette(rgb.data(), as_565, nullptr);
    std::vector<uint8_t> pixels(3 * kWide_texture);
    for (uint8_t& p : pixels) p = next();
    WriteRgb("C", 3, pixels);
    int error = -1;
    qv_pixelmap* pm = LoadTextureWithConversion(kFolder, "C", palette, 0, &error, 0);
    ASSERT_NE(pm, nullptr);
    for (uint32_t x = 0; x < kWide_texture; ++x) {
      // Packed as 0xRRGGBB, the form NearestPaletteIndex takes. That full search is the reference
      // for each converted pixel.
      uint32_t colour = static_cast<uint32_t>(pixels[3 * x]) << 16 | pixels[3 * x + 1] << 8 | pixels[3 * x + 2];
      ASSERT_EQ(Pixel(pm, static_cast<int>(x), 0), static_cast<uint32_t>(NearestPaletteIndex(colour, palette)))
          << "colour " << std::hex << colour << (as_565 ? " (5-6-5 palette)" : "");
    }
    QvPixelmapFree(pm);
    // A palette handed in still belongs to the caller, so it is freed apart from the pixelmap.
    QvPixelmapFree(palette);
  }
}

TEST_F(TextureTest, EightBitFromTrueColourAlwaysConvertsAndNeedsItsSource) {
  // Goes straight to the true-colour kind. Without the 16-bit flag the result is 8-bit, matched
  // against the default palette.
  auto load_rgb = [](int flags, int* error) {
    return LoadTextureWithConversion(kFolder, "T", nullptr, flags, error, 0);
  };
  WriteRgb("T", 3, {40, 40, 40});
  int error = -1;
  qv_pixelmap* pm = load_rgb(kTexture_write_cache, &error);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(Pixel(pm, 0, 0), 40u);
  QvPixelmapFree(pm);
  ASSERT_TRUE(fs::exists(At("PIX8/T.PIX")));
  // A source older than the cache, with new content, is still converted.
  WriteRgb("T", 3, {60, 60, 60});
  // By date the cache would win here and give 40. The 60 below shows that this route does not
  // consult it.
  Age(At("TIFFRGB/T.TIF"), 100);
  pm = load_rgb(0, &error);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(Pixel(pm, 0, 0), 60u);
  QvPixelmapFree(pm);
  // Without the source the cache is not used.
  fs::remove(At("TIFFRGB/T.TIF"));
  EXPECT_EQ(load_rgb(0, &error), nullptr);
  EXPECT_EQ(error, kTexture_no_source);
  // Nor is a palette file short of 768 bytes.
  WriteRgb("T", 3, {60, 60, 60});
  // A full palette is 256 entries of 3 bytes, 768 in all, so this file is one byte short.
  tmp_.Write("DATA/TEX/PALETTE/DEFAULT.ACT", std::string(767, 'x'));
  EXPECT_EQ(load_rgb(0, &error), nullptr);
  EXPECT_EQ(error, kTexture_no_palette);
}

TEST_F(TextureTest, ANewerTrueColourSourceWinsOverAPalettisedCache) {
  WriteIndexed("P", {1});
  int error = -1;
  QvPixelmapFree(Load("P", kTexture_write_cache, &error));
  fs::remove(At("TIFFX/P.TIF"));
  // The palettised source is gone and its cache is older than the true-colour file written next,
  // so using the cache would give 1. The grey palette turns (77, 77, 77) into index 77.
  Age(At("PIX8/P.PIX"), 100);
  WriteRgb("P", 3, {77, 77, 77});
  qv_pixelmap* pm = Load("P", 0, &error);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(Pixel(pm, 0, 0), 77u);
  QvPixelmapFree(pm);
}

TEST_F(TextureTest, TiffsThatDoNotFitTheirKindAreRefused) {
  struct Case {
    const char* what;
    const char* sub;
    int samples, bits;
    uint32_t width;
    int flags;
  } cases[] = {
      {"16-bit palettised samples", "TIFFX", 1, 16, 4, 0},
      {"three samples as palettised", "TIFFX", 3, 8, 4, 0},
      {"one sample as true colour", "TIFFRGB", 1, 8, 4, kTexture_16_bit},
      {"two samples as true colour", "TIFFRGB", 2, 8, 4, kTexture_16_bit},
      {"16-bit true colour", "TIFFRGB", 3, 16, 4, kTexture_16_bit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's file, so that each case meets only its own TIFF.
    fs::remove_all(At(""));
    fs::create_directories(At(c.sub));
    // Written with the TIFF library directly, because these cases need a bit depth that the calls
    // to TiffWrite have no argument for.
    TIFF* t = TIFFOpen(At(std::string(c.sub) + "/X.TIF").c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, c.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One row in bytes is width x samples x bits / 8: for three 16-bit samples, 4 x 3 x 16 / 8 =
    // 24.
    std::vector<uint8_t> row(static_cast<size_t>(c.width) * static_cast<size_t>(c.samples * c.bits / 8), 0xAB);
    for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(t, row.data(), y, 0);
    TIFFClose(t);
    int error = -1;
    bool palettised = strcmp(c.sub, "TIFFX") == 0;
    EXPECT_EQ(LoadTextureWithConversion(kFolder, "X", nullptr, c.flags, &error, palettised), nullptr);
    EXPECT_EQ(error, kTexture_bad_tiff);
  }
  // Wider than a screen still fits a pixelmap; wider than a pixelmap holds
  // (a row's bytes are kept in 15 bits) is a pixelmap that cannot be made.
  fs::remove_all(At(""));
  fs::create_directories(At("TIFFRGB"));
  // At two bytes a pixel, 4097 gives rows of 8194 bytes, which fit. 16384 gives 32768, one more
  // than the 32767 that 15 bits can hold.
  for (const uint32_t width : {4097u, 16384u}) {
    std::vector<uint8_t> wide(3 * width * 2, 0x55);
    ASSERT_TRUE(TiffWrite(At("TIFFRGB/X.TIF").c_str(), width, 2, 3, wide.data(), nullptr));
    int wide_error = -1;
    qv_pixelmap* pm = Load("X", kTexture_16_bit | kTexture_force, &wide_error);
    if (width == 4097) {
      ASSERT_NE(pm, nullptr);
      EXPECT_EQ(pm->width, 4097);
      QvPixelmapFree(pm);
    } else {
      EXPECT_EQ(pm, nullptr);
      EXPECT_EQ(wide_error, kTexture_no_memory);
    }
  }
  // Not a TIFF at all, and a TIFF cut short.
  fs::remove_all(At(""));
  tmp_.Write("DATA/TEX/TIFFRGB/X.TIF", "not a tiff");
  int error = -1;
  EXPECT_EQ(Load("X", kTexture_16_bit, &error), nullptr);
  EXPECT_EQ(error, kTexture_bad_tiff);
  fs::create_directories(At("TIFFRGB"));
  std::vector<uint8_t> pixels(3 * 64 * 64, 0x55);
  ASSERT_TRUE(TiffWrite(At("TIFFRGB/X.TIF").c_str(), 64, 64, 3, pixels.data(), nullptr));
  // The image needs 64 rows of 192 bytes, 12288 in all; 5760 bytes is room for only 30 of them.
  fs::resize_file(At("TIFFRGB/X.TIF"), 3 * 64 * 30);
  EXPECT_EQ(Load("X", kTexture_16_bit, &error), nullptr);
  EXPECT_EQ(error, kTexture_bad_tiff);
  EXPECT_EQ(Load("NONE", kTexture_16_bit, &error), nullptr);
  EXPECT_EQ(error, kTexture_no_source);
}

TEST_F(TextureTest, LinkFilesRoundTripAndStayInsideTheDataDirectory) {
  // Here 0 means success, whereas ReadLinkFile answers 1 for a link it accepts. What stands before
  // the data directory's contents is cut off, so the link does not depend on where the data is
  // installed.
  ASSERT_EQ(WriteLinkFile("C:\\GAME\\DATA\\RACES\\T\\TIFFRGB\\ROAD.TIF", "DATA/TEX/ROAD.TIF"), 0);
  FILE* f = fopen(At("ROAD.TIF").c_str(), "rb");
  char text[128] = {};
  ASSERT_NE(f, nullptr);
  // fread returns the count read, at most 127, so the terminator always falls inside the buffer.
  text[fread(text, 1, sizeof text - 1, f)] = '\0';
  fclose(f);
  EXPECT_STREQ(text, "RACES\\T\\TIFFRGB\\ROAD.TIF");  // one line, no line end
  char target[256];
  ASSERT_EQ(ReadLinkFile(target, sizeof target, "DATA\\TEX\\ROAD.TIF"), 1);
  EXPECT_STREQ(target, "DATA\\RACES\\T\\TIFFRGB\\ROAD.TIF");
  // The written form of a target under the data directory itself, and a ".lnk" twin.
  ASSERT_EQ(WriteLinkFile("DATA\\A\\PIX16\\B.PIX", "DATA/TEX/B.PIX.lnk"), 0);
  // The plain name is asked for, but only B.PIX.lnk exists; the reader tries that twin by itself.
  ASSERT_EQ(ReadLinkFile(target, sizeof target, "DATA\\TEX\\B.PIX"), 1);
  EXPECT_STREQ(target, "DATA\\A\\PIX16\\B.PIX");

  // These climb out with "..", start at a root or name a drive. A/../../X.PIX looks harmless at
  // first, but it goes down one level and up two.
  const char* refused[] = {"..\\..\\etc\\X.TIF", "RACES\\..\\..\\X.TIF", "\\etc\\X.TIF", "/etc/X.TIF",
                           "C:\\X.TIF",          "A/../../X.PIX"};
  for (const char* line : refused) {
    SCOPED_TRACE(line);
    tmp_.Write("DATA/TEX/L.TIF", line);
    EXPECT_EQ(ReadLinkFile(target, sizeof target, "DATA\\TEX\\L.TIF"), 0);
  }
  // Not links: no .TIF or .PIX in the line, or a file too long to be one line.
  tmp_.Write("DATA/TEX/L.TIF", "RACES\\T\\ROAD.BMP");
  EXPECT_EQ(ReadLinkFile(target, sizeof target, "DATA\\TEX\\L.TIF"), 0);
  // The first line alone would be a good link, so it is the length of the file that has it
  // refused.
  tmp_.Write("DATA/TEX/L.TIF", "RACES\\T\\ROAD.TIF\n" + std::string(2000, 'x'));
  EXPECT_EQ(ReadLinkFile(target, sizeof target, "DATA\\TEX\\L.TIF"), 0);
  EXPECT_EQ(ReadLinkFile(target, sizeof target, "DATA\\TEX\\MISSING.TIF"), 0);
}

TEST_F(TextureTest, ALinkedSourceGetsItsCacheBesideTheTargetAndALinkHere) {
  fs::create_directories(tmp_.path() + "/DATA/SHARED/TIFFRGB");
  std::vector<uint8_t> red = {200, 0, 0};
  // The real image lies in a shared folder, and the texture folder holds only a text link to it.
  ASSERT_TRUE(TiffWrite((tmp_.path() + "/DATA/SHARED/TIFFRGB/ROAD.TIF").c_str(), 1, 1, 3, red.data(), nullptr));
  tmp_.Write("DATA/TEX/TIFFRGB/ROAD.TIF", "SHARED\\TIFFRGB\\ROAD.TIF");
  int error = -1;
  qv_pixelmap* pm = Load("ROAD", kTexture_16_bit | kTexture_write_cache, &error);
  ASSERT_NE(pm, nullptr);
  // Red 200 keeps its top five bits: 200 >> 3 = 25, moved to bit 11.
  EXPECT_EQ(Pixel(pm, 0, 0), (200u >> 3) << 11);
  QvPixelmapFree(pm);
  EXPECT_TRUE(fs::exists(tmp_.path() + "/DATA/SHARED/PIX16/ROAD.PIX"));
  char target[256];
  // The cache is stored once, beside the target's own folder, and the texture folder gets a link
  // to it, so folders sharing a source also share its cache.
  ASSERT_EQ(ReadLinkFile(target, sizeof target, "DATA\\TEX\\PIX16\\ROAD.PIX"), 1);
  EXPECT_STREQ(target, "DATA\\SHARED\\PIX16\\ROAD.PIX");
  // The next load reads the shared cache through the link.
  fs::remove(tmp_.path() + "/DATA/SHARED/TIFFRGB/ROAD.TIF");
  pm = Load("ROAD", kTexture_16_bit, &error);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(Pixel(pm, 0, 0), (200u >> 3) << 11);
  QvPixelmapFree(pm);
}

TEST_F(TextureTest, ALinkOutOfTheDataDirectoryLoadsNothingFromThere) {
  fs::create_directories(tmp_.path() + "/OUTSIDE");
  std::vector<uint8_t> red = {200, 0, 0};
  // A valid TIFF is placed at the target, so the load can fail only because the link was refused.
  ASSERT_TRUE(TiffWrite((tmp_.path() + "/OUTSIDE/ROAD.TIF").c_str(), 1, 1, 3, red.data(), nullptr));
  tmp_.Write("DATA/TEX/TIFFRGB/ROAD.TIF", "..\\OUTSIDE\\ROAD.TIF");
  int error = -1;
  EXPECT_EQ(Load("ROAD", kTexture_16_bit | kTexture_write_cache, &error), nullptr);
  EXPECT_EQ(error, kTexture_bad_tiff);  // the link file itself is no TIFF
  // Had the link been followed, the cache would have gone into a PIX16 folder next to OUTSIDE,
  // which is this path.
  EXPECT_FALSE(fs::exists(tmp_.path() + "/PIX16"));
}

TEST_F(TextureTest, TheWalkSkipsFoldersAndHiddenFilesAndStripsLinkSuffixes) {
  tmp_.Write("DATA/W/B.TIF", "");
  tmp_.Write("DATA/W/A.PIX.lnk", "");
  tmp_.Write("DATA/W/.HIDDEN", "");
  tmp_.Write("DATA/W/NOTES.PIXEL", "");
  // A folder named like an image, to show that the walk goes by file type and not only by name.
  fs::create_directories(tmp_.path() + "/DATA/W/SUB.TIF");
  std::vector<std::string> seen;
  // Returning 0 tells the walk to go on. The vector travels through the user pointer because the
  // lambda captures nothing.
  auto add = [](const char* name, void* user) {
    static_cast<std::vector<std::string>*>(user)->emplace_back(name);
    return 0;
  };
  EXPECT_EQ(ForEachFileInDirectory("DATA\\W", add, &seen), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"A.PIX", "B.TIF", "NOTES.PIXEL"}));
  seen.clear();
  auto stop = [](const char* name, void* user) {
    static_cast<std::vector<std::string>*>(user)->emplace_back(name);
    return 7;
  };
  // A result other than 0 ends the walk at once and is handed back to the caller, so just one name
  // is seen.
  EXPECT_EQ(ForEachFileInDirectory("DATA\\W", stop, &seen), 7);
  EXPECT_EQ(seen.size(), 1u);
  // A missing folder gives the same answer as an empty one.
  EXPECT_EQ(ForEachFileInDirectory("DATA\\NONE", add, &seen), 0);
}

TEST_F(TextureTest, AFolderConvertsOnceByName) {
  WriteIndexed("ROAD", {3});
  // The same texture name in another case and another kind; the folder pass must treat the two as
  // one and keep the palettised source.
  WriteRgb("road", 3, {10, 10, 10});
  WriteRgb("SKY", 3, {20, 20, 20});
  int error = -1;
  ConvertTextureFolder(kFolder, nullptr, 0, &error);
  EXPECT_EQ(error, kTexture_ok);
  qv_pixelmap* pm = QvPixelmapLoad(At("PIX8/ROAD.PIX").c_str());  // plain read of a gzip file fails
  EXPECT_EQ(pm, nullptr);
  RecordingDiag::Clear();
  // With both sources gone only the cache can answer: 3 means that it was made from TIFFX, 10
  // would mean the true-colour twin.
  fs::remove(At("TIFFX/ROAD.TIF"));
  fs::remove(At("TIFFRGB/road.TIF"));
  pm = Load("ROAD", 0, &error);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(Pixel(pm, 0, 0), 3u);  // from TIFFX, not overwritten by the true-colour twin
  QvPixelmapFree(pm);
  EXPECT_TRUE(fs::exists(At("PIX8/SKY.PIX")));
}

TEST_F(TextureTest, ATiffReadDirectlyKeepsItsKind) {
  WriteIndexed("P", {4, 5});
  WriteRgb("R", 4, {255, 255, 255, 255});
  qv_pixelmap* pm = LoadTiffPixelmap(At("TIFFX/P.TIF").c_str(), 0);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->type, QV_PMT_INDEX_8);
  // Read directly, the pixelmap and its map get these fixed names, not the file's name as in a
  // texture load.
  EXPECT_STREQ(pm->identifier, "pixelmap");
  ASSERT_NE(pm->map, nullptr);
  EXPECT_STREQ(pm->map->identifier, "palette");
  QvPixelmapFree(pm);
  pm = LoadTiffPixelmap(At("TIFFRGB/R.TIF").c_str(), 0);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->type, kTexture_type_4444);
  // Opaque white sets all four nibbles in the 4-4-4-4 layout.
  EXPECT_EQ(Pixel(pm, 0, 0), 0xFFFFu);
  QvPixelmapFree(pm);
  EXPECT_EQ(LoadTiffPixelmap(At("TIFFRGB/NONE.TIF").c_str(), 0), nullptr);
}

}  // namespace
