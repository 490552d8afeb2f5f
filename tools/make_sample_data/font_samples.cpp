// The front end's fonts, in both screen-mode folders: the game's 24 fonts as
// glyph strips (FONTS\PIX16\NAME.PIX) with their width tables (FONTS\NAME.TXT),
// drawn from the engine's built-in fonts in each font's colour, and the three
// engine fonts in the big-endian .FNT form.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "sample_data.h"
#include "services/binary_io.h"

namespace sample_data {
namespace {

constexpr const char* kMode_folders[] = {"32X20X8", "64X48X8"};
constexpr int kFirst_character = 32;
constexpr int kCharacters = 96;  // ' ' to DEL
constexpr int kTypeable_width = 8;

struct tSample_font {
  const char* name;
  uint32_t colour;  // 0xRRGGBB
  int scale;        // 1 or 2 times the engine font
  bool fixed;       // a fixed width of kTypeable_width (the typed-text font)
  // The race clock writes minutes and seconds with a slash between them: the
  // clock's font draws it as a colon.
  bool slash_as_colon = false;
};

// The 24 slots in order, coloured as their names say.
constexpr tSample_font kFonts[] = {
    {"TYPEABLE", 0xF0F0F0, 1, true},  {"ORANGHED", 0xFF9020, 1, false}, {"BLUEHEAD", 0x60A0FF, 1, false},
    {"GREENHED", 0x60E060, 1, false}, {"MEDIUMHD", 0xF0F0A0, 1, false}, {"TIMER", 0xFFE040, 2, false, true},
    {"NEWHITE", 0xF8F8F8, 1, false},  {"NEWRED", 0xF04040, 1, false},   {"NEWBIGGR", 0x40F040, 2, false},
    {"GRNDK", 0x208020, 1, false},    {"GRNLIT", 0x80FF80, 1, false},   {"GRYDK", 0x606060, 1, false},
    {"GRYLIT", 0xC0C0C0, 1, false},   {"BUTTIN", 0xE0C080, 1, false},   {"BUTTOUT", 0xA08040, 1, false},
    {"LITPLAQ", 0xFFFFC0, 1, false},  {"DRKPLAQ", 0x807040, 1, false},  {"RED1", 0xE03030, 1, false},
    {"RED1GLOW", 0xFF8080, 1, false}, {"GRN1", 0x30E030, 1, false},     {"GRN1GLOW", 0x80FF80, 1, false},
    {"RED2", 0xC02020, 2, false},     {"RED2GLOW", 0xFF6060, 2, false}, {"OPPOSTAT", 0xE0E0E0, 1, false},
};
static_assert(std::size(kFonts) == 24);

int EngineGlyphWidth(const qv_font& font, int c) {
  return (font.flags & QV_FONTF_PROPORTIONAL) ? font.widths[c] : font.width;
}

// Whether bit x of row y of the engine glyph of c is set.
bool GlyphBit(const qv_font& font, int c, int x, int y) {
  const int row_bytes = (EngineGlyphWidth(font, c) + 7) / 8;
  const uint8_t byte = font.glyphs[font.encoding[c] + y * row_bytes + x / 8];
  return byte & (0x80 >> (x % 8));
}

bool WriteStripFont(const Target& target, const char* mode, const tSample_font& f) {
  const qv_font& source = qv_font_proportional_7x9;
  const int height = source.height * f.scale + 2;  // a pixel of room above and below
  std::vector<int> widths(kCharacters);
  int strip_width = 1;
  // The engine glyph drawn for character c.
  auto glyph = [&f](int c) { return f.slash_as_colon && c == '/' ? ':' : c; };
  for (int i = 0; i < kCharacters; ++i) {
    widths[i] = f.fixed ? kTypeable_width : EngineGlyphWidth(source, glyph(kFirst_character + i)) * f.scale;
    strip_width = std::max(strip_width, widths[i]);
  }
  qv_pixelmap* strip = Allocate(QV_PMT_RGB_565, strip_width, height * kCharacters, f.name);
  if (!strip) return false;
  QvPixelmapFill(strip, 0);
  for (int i = 0; i < kCharacters; ++i) {
    const int c = glyph(kFirst_character + i);
    const int w = EngineGlyphWidth(source, c);
    const int left = f.fixed ? (kTypeable_width - w) / 2 : 0;
    for (int y = 0; y < source.height * f.scale; ++y)
      for (int x = 0; x < w * f.scale; ++x)
        if (GlyphBit(source, c, x / f.scale, y / f.scale))
          QvPixelmapPixelSet(strip, left + x, i * height + 1 + y, QvColourToRgb565(f.colour));
  }
  std::string folder = std::string(mode) + "/FONTS";
  std::string file = std::string(f.name) + ".PIX";
  const bool saved = Save(target, (folder + "/PIX16").c_str(), file.c_str(), strip);
  QvPixelmapFree(strip);
  if (!saved) return false;
  // The width table: height, fixed width, spacing, first character, count, widths.
  std::string path = target.Path(folder.c_str(), (std::string(f.name) + ".TXT").c_str());
  FILE* out = fopen(path.c_str(), "w");
  bool ok = out != nullptr;
  if (out) {
    fprintf(out, "%d // height\n%d // fixed width\n1 // spacing\n%d // first character\n%d // count\n", height,
            f.fixed ? kTypeable_width : 0, kFirst_character, kCharacters);
    if (!f.fixed)
      for (int w : widths) fprintf(out, "%d\n", w);
    ok = fclose(out) == 0;
  }
  if (!ok) QvFailure("%s could not be written", path.c_str());
  return ok;
}

// An engine font in the .FNT form: big-endian header, 256 widths, 256 glyph
// offsets, the glyph size and the glyph bytes.
bool WriteBinaryFont(const Target& target, const char* mode, const char* file, const qv_font& font) {
  uint32_t glyph_size = 0;
  for (int c = 0; c < 256; ++c)
    glyph_size = std::max<uint32_t>(glyph_size, font.encoding[c] + font.height * ((EngineGlyphWidth(font, c) + 7) / 8));
  std::vector<uint8_t> bytes(796 + glyph_size);
  tByte_writer w = WriterToMemory(bytes);
  WriteBig<uint32_t>(&w, font.flags);
  WriteBig<uint16_t>(&w, static_cast<uint16_t>(font.width));
  WriteBig<uint16_t>(&w, font.height);
  WriteBig<uint16_t>(&w, static_cast<uint16_t>(font.spacing_x));
  WriteBig<uint16_t>(&w, static_cast<uint16_t>(font.spacing_y));
  for (int i = 0; i < 12; ++i) WriteU8(&w, 0);
  for (int c = 0; c < 256; ++c) WriteU8(&w, static_cast<uint8_t>(EngineGlyphWidth(font, c)));
  for (int c = 0; c < 256; ++c) WriteBig<uint16_t>(&w, font.encoding[c]);
  WriteBig<uint32_t>(&w, glyph_size);
  WriteBytes(&w, font.glyphs, glyph_size);
  std::string path = target.Path((std::string(mode) + "/FONTS").c_str(), file);
  FILE* out = fopen(path.c_str(), "wb");
  bool ok = out && !w.overflowed && fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (out) ok = fclose(out) == 0 && ok;
  if (!ok) QvFailure("%s could not be written", path.c_str());
  return ok;
}

}  // namespace

bool WriteFonts(const Target& target) {
  for (const char* mode : kMode_folders) {
    for (const tSample_font& f : kFonts)
      if (!WriteStripFont(target, mode, f)) return false;
    if (!WriteBinaryFont(target, mode, "BIGFONT.FNT", qv_font_proportional_7x9) ||
        !WriteBinaryFont(target, mode, "FONT7.FNT", qv_font_proportional_4x6) ||
        !WriteBinaryFont(target, mode, "HEADUP.FNT", qv_font_proportional_7x9))
      return false;
  }
  return true;
}

}  // namespace sample_data
