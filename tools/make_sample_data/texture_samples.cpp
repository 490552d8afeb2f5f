// Sample textures, a palette and a shade table: the textures as TIFF sources
// (true colour in TIFFRGB, palettised in TIFFX) with the folder's default
// palette PALETTE\DEFAULT.ACT, the rest through the engine's pixelmap saver;
// all registered so that the sample materials can name them.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "engine/scene/qv_material.h"
#include "sample_data.h"
#include "services/tiff_reader.h"

namespace sample_data {
namespace {

// Builds a palette, a brightness table and small procedural textures in memory, writes them as
// engine pixelmaps, TIFFs and a raw palette, then registers the textures and the table. The
// palette comes first, since the shade table searches it for nearest colours and the 8-bit stripes
// hold indices into it. The scene writer looks up "checker", "glass" and "sample_shade" by name,
// so WriteTextures must run before it. The allocation and saving helpers here also serve the other
// picture writers.
constexpr int kShades = 32;

}  // namespace

qv_pixelmap* Allocate(uint8_t type, int w, int h, const char* name) {
  qv_pixelmap* pm = QvPixelmapAllocate(type, w, h, nullptr, 0);
  if (pm) pm->identifier = QvResStrDup(pm, name);
  return pm;
}

namespace {

// Low bits are cut, not rounded: the checker's light 230, 230, 220 becomes 28, 57, 27, or 0xE73B.
uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}
uint16_t Argb1555(bool opaque, uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint16_t>((opaque ? 0x8000 : 0) | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
}

// 64x64 RGB565: a checker of 8-pixel squares.
qv_pixelmap* Checker() {
  qv_pixelmap* pm = Allocate(QV_PMT_RGB_565, 64, 64, "checker");
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      bool light = ((x / 8) + (y / 8)) % 2 == 0;
      QvPixelmapPixelSet(pm, x, y, light ? Rgb565(230, 230, 220) : Rgb565(40, 60, 140));
    }
  return pm;
}

// 32x32 ARGB1555: an opaque frame around see-through panes with opaque streaks.
qv_pixelmap* Glass() {
  qv_pixelmap* pm = Allocate(kQvPmtArgb1555, 32, 32, "glass");
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // The bar at x 15 and 16 splits the inside into two panes, each 13 wide and 28 high.
      bool frame = x < 2 || y < 2 || x > 29 || y > 29 || x == 15 || x == 16;
      bool streak = (x + y) % 11 == 0;
      // A pane pixel off a streak keeps its pale blue and loses only bit 15, so colour and opacity
      // stay independent.
      QvPixelmapPixelSet(pm, x, y, frame ? Argb1555(true, 60, 60, 70) : Argb1555(streak, 200, 230, 255));
    }
  return pm;
}

}  // namespace

// Uses the same integer formula as Ramp in the header, in the same hue order as its enum; change
// one and painted pictures no longer match palette entries exactly.
qv_pixelmap* RampPalette(const char* name) {
  qv_pixelmap* pm = Allocate(QV_PMT_RGBX_888, 1, 256, name);
  const uint32_t hues[8] = {0xFFFFFF, 0xFF4040, 0x40FF40, 0x4060FF, 0xFFFF40, 0x40FFFF, 0xFF40FF, 0xFF9040};
  QvPixelmapPixelSet(pm, 0, 0, 0);
  for (int i = 1; i < 256; ++i) {
    // Index 57 gives hue 56 / 32 = 1 (red) and level 56 % 32 + 1 = 25, hence 199, 50, 50. Black
    // takes index 0, so the last ramp ends at level 31 while the others reach 32.
    uint32_t hue = hues[((i - 1) / 32) % 8];
    uint32_t level = static_cast<uint32_t>((i - 1) % 32 + 1);
    auto channel = [&](int shift) { return ((hue >> shift & 0xFF) * level / 32) << shift; };
    QvPixelmapPixelSet(pm, 0, i, channel(16) | channel(8) | channel(0));
  }
  return pm;
}

namespace {

uint32_t Entry(qv_pixelmap* palette, int i) { return QvPixelmapPixelQuery(palette, 0, i); }

// The palette index nearest to a colour, never 0.
int Nearest(qv_pixelmap* palette, uint32_t colour) {
  // Starting at 1 keeps index 0 out of the result even for pure black, which lands on 33, the
  // darkest red (7, 2, 2).
  int best = 1;
  int64_t best_distance = INT64_MAX;
  for (int i = 1; i < 256; ++i) {
    uint32_t e = Entry(palette, i);
    int64_t d = 0;
    for (int shift : {16, 8, 0}) {
      int64_t c = static_cast<int64_t>(colour >> shift & 0xFF) - static_cast<int64_t>(e >> shift & 0xFF);
      d += c * c;
    }
    // The strict comparison lets the lowest index win a tie, so the result is the same on each
    // run.
    if (d < best_distance) best_distance = d, best = i;
  }
  return best;
}

}  // namespace

qv_pixelmap* ShadeTable(qv_pixelmap* palette, const char* name) {
  qv_pixelmap* pm = Allocate(QV_PMT_INDEX_8, 256, kShades, name);
  for (int j = 0; j < kShades; ++j)
    for (int i = 0; i < 256; ++i) {
      uint32_t e = Entry(palette, i);
      auto channel = [&](int shift) {
        // Dividing by 31 makes row 31 return the colour unchanged and row 0 give black.
        return ((e >> shift & 0xFF) * static_cast<uint32_t>(j) / (kShades - 1)) << shift;
      };
      // Column 0 stays 0 in every row, and no other column ever yields 0, so shading cannot turn a
      // painted pixel into index 0.
      QvPixelmapPixelSet(pm, i, j,
                         i == 0 ? 0 : static_cast<uint32_t>(Nearest(palette, channel(16) | channel(8) | channel(0))));
    }
  return pm;
}

namespace {

// 16x16 INDEX_8 stripes carrying the palette, as 8-bit textures do.
qv_pixelmap* Stripes(qv_pixelmap* palette) {
  qv_pixelmap* pm = Allocate(QV_PMT_INDEX_8, 16, 16, "stripes");
  // The four bands hold indices 25, 57, 89 and 121: level 25 of white, red, green and blue.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) QvPixelmapPixelSet(pm, x, y, static_cast<uint32_t>(1 + 32 * ((x / 4) % 8) + 24));
  // The pixels mean nothing without this palette, which is shared with the caller and so must not
  // be freed while the stripes are in use.
  pm->map = palette;
  return pm;
}

}  // namespace

// A null pm is reported like a failed write. The caller still owns pm afterwards.
bool Save(const Target& target, const char* folder, const char* file, qv_pixelmap* pm) {
  std::string path = target.Path(folder, file);
  if (pm && QvPixelmapSave(path.c_str(), pm) == 1) return true;
  QvFailure("%s could not be written", path.c_str());
  return false;
}

// Takes over pm and frees it whether or not the write worked, so callers can pass a freshly built
// picture straight in and must not touch it again.
bool SavePicture(const Target& target, const char* name, qv_pixelmap* pm) {
  const std::string file = std::string(name) + ".PIX";
  const bool saved = pm && Save(target, "64X48X8/PIXELMAP/PIX16", file.c_str(), pm);
  if (pm) QvPixelmapFree(pm);
  return saved;
}

namespace {

// Samples of one pixel in the TIFF layouts: 5-6-5 and 1-5-5-5 widened to 8 bits.
void PushRgb(std::vector<uint8_t>* out, qv_pixelmap* pm, int x, int y) {
  uint32_t p = QvPixelmapPixelQuery(pm, x, y);
  // Scaling by 255 / 31 or 255 / 63 sends the full value to 255, where a plain shift would stop at
  // 248 or 252. The light checker's 28, 57, 27 come out as 230, 230, 222.
  if (pm->type == QV_PMT_RGB_565) {
    out->insert(out->end(),
                {static_cast<uint8_t>(((p >> 11) & 31) * 255 / 31), static_cast<uint8_t>(((p >> 5) & 63) * 255 / 63),
                 static_cast<uint8_t>((p & 31) * 255 / 31)});
  } else {
    // Every type other than 5-6-5 is read as 1-5-5-5 and yields four samples; SaveTrueColour's
    // sample count relies on the same split.
    out->insert(out->end(),
                {static_cast<uint8_t>(((p >> 10) & 31) * 255 / 31), static_cast<uint8_t>(((p >> 5) & 31) * 255 / 31),
                 static_cast<uint8_t>((p & 31) * 255 / 31), static_cast<uint8_t>(p & 0x8000 ? 255 : 0)});
  }
}

// An 8-bit texture as a TIFFX source with its palette as colour map.
bool SavePalettised(const Target& target, const char* file, qv_pixelmap* pm, qv_pixelmap* palette) {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < pm->height; ++y)
    for (int x = 0; x < pm->width; ++x) pixels.push_back(static_cast<uint8_t>(QvPixelmapPixelQuery(pm, x, y)));
  std::vector<uint16_t> map(768);
  for (int i = 0; i < 256; ++i) {
    uint32_t c = Entry(palette, i);
    // A TIFF colour map holds all reds, then all greens, then all blues, in 16 bits. Multiplying
    // by 257 repeats the byte, so 0xC7 becomes 0xC7C7 and 0xFF becomes 0xFFFF.
    map[i] = static_cast<uint16_t>((c >> 16 & 0xFF) * 257);
    map[256 + i] = static_cast<uint16_t>((c >> 8 & 0xFF) * 257);
    map[512 + i] = static_cast<uint16_t>((c & 0xFF) * 257);
  }
  std::string path = target.Path("PIXELMAP/TIFFX", file);
  if (TiffWrite(path.c_str(), pm->width, pm->height, 1, pixels.data(), map.data())) return true;
  QvFailure("%s could not be written", path.c_str());
  return false;
}

// 768 bytes: red, green and blue of each entry.
bool SaveDefaultPalette(const Target& target, qv_pixelmap* palette) {
  std::string path = target.Path("PIXELMAP/PALETTE", "DEFAULT.ACT");
  FILE* f = fopen(path.c_str(), "wb");
  bool ok = f != nullptr;
  for (int i = 0; ok && i < 256; ++i) {
    uint32_t c = Entry(palette, i);
    const uint8_t rgb[3] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
    ok = fwrite(rgb, 1, 3, f) == 3;
  }
  // Buffered bytes may reach the disk only on closing, so a failed fclose counts as a failed
  // write. The file is closed even after a short write.
  if (f && fclose(f) != 0) ok = false;
  if (!ok) QvFailure("%s could not be written", path.c_str());
  return ok;
}

}  // namespace

// A texture as a TIFFRGB source: three samples, or four with alpha.
bool SaveTrueColour(const Target& target, const char* file, qv_pixelmap* pm, bool compressed, const char* folder) {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < pm->height; ++y)
    for (int x = 0; x < pm->width; ++x) PushRgb(&pixels, pm, x, y);
  // Must agree with the number of bytes PushRgb adds per pixel, or the rows would be read out of
  // step.
  int samples = pm->type == QV_PMT_RGB_565 ? 3 : 4;
  std::string path = target.Path((std::string(folder) + "/TIFFRGB").c_str(), file);
  if (TiffWrite(path.c_str(), pm->width, pm->height, samples, pixels.data(), nullptr, compressed)) return true;
  QvFailure("%s could not be written", path.c_str());
  return false;
}

bool WriteTextures(const Target& target) {
  qv_pixelmap* palette = RampPalette("sample_palette");
  qv_pixelmap* checker = Checker();
  qv_pixelmap* glass = Glass();
  qv_pixelmap* shade = ShadeTable(palette, "sample_shade");
  qv_pixelmap* stripes = Stripes(palette);
  if (!palette || !checker || !glass || !shade || !stripes) {
    QvFailure("no memory for the sample textures");
    return false;
  }
  // The stripes come in both source kinds: 8-bit games read TIFFX, 16-bit ones TIFFRGB.
  qv_pixelmap* stripes_rgb = Allocate(QV_PMT_RGB_565, stripes->width, stripes->height, "stripes");
  // Each index is looked up in the palette, so the true-colour copy shows the same stripes. Both
  // files are called STRIPES.TIF but go to different folders.
  for (int y = 0; y < stripes->height; ++y)
    for (int x = 0; x < stripes->width; ++x)
      QvPixelmapPixelSet(stripes_rgb, x, y,
                         QvColourToRgb565(Entry(palette, static_cast<int>(QvPixelmapPixelQuery(stripes, x, y)))));
  // The chain stops at the first failure, leaving later files unwritten.
  bool ok = Save(target, "PALETTES", "SAMPLE.PAL", palette) && SaveDefaultPalette(target, palette) &&
            SaveTrueColour(target, "CHECKER.TIF", checker) && SaveTrueColour(target, "GLASS.TIF", glass) &&
            SavePalettised(target, "STRIPES.TIF", stripes, palette) &&
            SaveTrueColour(target, "STRIPES.TIF", stripes_rgb) && Save(target, "SHADETAB", "SAMPLE.TAB", shade);
  // Only this copy is temporary; the indexed "stripes" is the one registered.
  QvPixelmapFree(stripes_rgb);
  // Registration happens even when a save failed. The registered pixelmaps must outlive this
  // function, as materials find them by name later.
  QvMapAdd(checker);
  QvMapAdd(glass);
  QvMapAdd(stripes);
  QvTableAdd(shade);
  return ok;
}

}  // namespace sample_data
