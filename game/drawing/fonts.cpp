// The game's fonts: loading their images and width tables, text widths and
// drawing, wrapped and mixed texts, the engine's binary fonts and digits.
#include "game/drawing/fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "game/data/registries.h"
#include "game/drawing/drawing_2d.h"
#include "services/binary_io.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/memory_classes.h"
#include "services/pixelmap_helpers.h"

const char* const kFont_names[kFont_slot_count] = {
    "TYPEABLE", "ORANGHED", "BLUEHEAD", "GREENHED", "MEDIUMHD", "TIMER",  "NEWHITE",  "NEWRED",
    "NEWBIGGR", "GRNDK",    "GRNLIT",   "GRYDK",    "GRYLIT",   "BUTTIN", "BUTTOUT",  "LITPLAQ",
    "DRKPLAQ",  "RED1",     "RED1GLOW", "GRN1",     "GRN1GLOW", "RED2",   "RED2GLOW", "OPPOSTAT"};

tFont gFonts[kFont_slot_count];
qv_font* gBig_font = nullptr;
qv_font* gFont_7 = nullptr;
qv_font* gHeadup_font = nullptr;

namespace {

constexpr eFatal_error kFatal_font_image = 20;
constexpr eFatal_error kFatal_font_widths = 21;
constexpr eFatal_error kFatal_chrome_font = 59;
constexpr int kFirst_switch_code = 256 - (kFont_slot_count - 1);  // 0xE9 names the last slot
constexpr size_t kBinary_font_header = 796;                       // up to the glyph bytes

// data directory \ mode folder \ FONTS \ name + extension.
bool FontPath(char (&path)[kMax_path_length], const char* name, const char* extension) {
  char file[kMax_path_length];
  if (snprintf(file, sizeof file, "%s%s", name, extension) >= static_cast<int>(sizeof file)) return false;
  return PathJoin(path, DataDirectory(), ModeFolderName()) == 0 && PathJoin(path, path, "FONTS") == 0 &&
         PathJoin(path, path, file) == 0;
}

// The width of character c in font, -1 when the font lacks it: such a
// character is skipped, as its width and glyph rows would be read past the
// width table and the image.
int GlyphWidth(const tFont* font, unsigned char c) {
  const int index = c - font->first_character;
  if (index < 0 || index >= font->count) return -1;
  if (font->fixed_width > 0) return font->fixed_width;
  return index < kMax_font_widths ? font->widths[index] : -1;
}

// Draws character c at x, y when the font has it; returns how far x moves.
// fits: the caller found the text's whole box inside dst.
int DrawGlyph(qv_pixelmap* dst, int x, int y, const tFont* font, unsigned char c, bool fits) {
  const int w = GlyphWidth(font, c);
  if (w > 0 && font->image) {
    const int sy = font->height * (c - font->first_character);
    if (fits)
      CopyRectTransparentUnclipped(dst, x, y, font->image, 0, sy, w, font->height);
    else
      CopyRectTransparent(dst, x, y, font->image, 0, sy, w, font->height);
  }
  return std::max(w, 0) + font->spacing;
}

// Whether a text from x to right (0: x + width), height rows from y, lies in dst.
bool TextFits(const qv_pixelmap* dst, int x, int y, int right, int width, int height) {
  if (right == 0) right = x + width;
  return x >= 0 && right <= dst->width && y >= 0 && y + height <= dst->height;
}

void ReadWidthTable(tFont* font, const char* name) {
  char path[kMax_path_length];
  const bool named = FontPath(path, name, ".TXT");
  FILE* f = named ? VXfopen(path, "rt") : nullptr;
  if (!f) FatalFileNamedAt(kFatal_font_widths, named ? path : name, nullptr, 0);
  // The measures are bounded by the glyph image they cut: glyphs are copied
  // from it without clipping, so a glyph past its edge would be read past the
  // image. That also keeps a text's sums of widths and spacings (16-bit
  // sizes each) within an int. The table holds 224 widths, so a longer one
  // would run past it.
  const int image_width = font->image->width, image_height = font->image->height;
  font->height = CheckedField(f, path, ReadInt(f), 0, image_height);
  font->fixed_width = CheckedField(f, path, ReadInt(f), -image_width, image_width);
  font->spacing = CheckedField(f, path, ReadInt(f), -image_width, image_width);
  font->first_character = CheckedField(f, path, ReadInt(f), 0, 255);
  font->count = CheckedField(f, path, ReadInt(f), 0, kMax_font_widths);
  if (int64_t{font->count} * font->height > image_height) RefuseLine(f, path, "more glyphs than the image holds");
  if (font->fixed_width < 1)
    for (int i = 0; i < font->count; ++i) font->widths[i] = CheckedField(f, path, ReadInt(f), 0, image_width);
  // A table cut short is no table of zero measures.
  if (DataFileEnded(f)) RefuseLine(f, path);
  fclose(f);
  font->loaded = 1;
}

template <typename T>
T* FontBlock(size_t count, uint8_t mem_class) {
  return static_cast<T*>(QvMemAllocate(static_cast<uint32_t>(std::max<size_t>(count, 1) * sizeof(T)), mem_class));
}

}  // namespace

void ClearFontSlots() {
  for (tFont& font : gFonts) font = tFont{};
}

tFont* GetFont(int slot) { return slot >= 0 && slot < kFont_slot_count ? &gFonts[slot] : nullptr; }

void LoadFont(int slot) {
  tFont* font = GetFont(slot);
  if (!font || font->image) return;
  const char* name = kFont_names[slot];
  char path[kMax_path_length];
  // The image keeps its own row bytes: the glyph copies go pixel by pixel
  // within its width, and wider rows would reach past its last row's pixels.
  const bool named = FontPath(path, name, ".PIX");
  font->image = named ? LoadPixelmapAtPath(path) : nullptr;
  if (!font->image) FatalFileNamedAt(kFatal_font_image, named ? path : name, nullptr, 0);
  if (!font->loaded) ReadWidthTable(font, name);
}

void DisposeFont(int slot) {
  tFont* font = GetFont(slot);
  if (!font) return;
  if (font->image) QvPixelmapFree(font->image);
  font->image = nullptr;
  font->loaded = 0;
}

int TextWidth(const tFont* font, const char* text) {
  if (!font || !text) return 0;
  int width = -font->spacing;
  for (const char* c = text; *c; ++c)
    width += std::max(GlyphWidth(font, static_cast<unsigned char>(*c)), 0) + font->spacing;
  return width;
}

int DrawText(qv_pixelmap* dst, int x, int y, const tFont* font, const char* text, int right) {
  if (!text) return 0;
  const int length = static_cast<int>(strlen(text));
  if (!font || !font->image || !dst) return length;
  const bool fits = TextFits(dst, x, y, right, TextWidth(font, text), font->height);
  for (const char* c = text; *c; ++c) x += DrawGlyph(dst, x, y, font, static_cast<unsigned char>(*c), fits);
  return length;
}

void DrawTextCentred(qv_pixelmap* dst, int x, int y, const tFont* font, const char* text) {
  const int h = TextWidth(font, text) / 2;
  DrawText(dst, x - h, y, font, text, x + h);
}

int TextWidthMixed(const tFont* font, const char* text) {
  if (!font || !text) return 0;
  int width = 0;
  for (const char* c = text; *c; ++c) {
    const unsigned char v = static_cast<unsigned char>(*c);
    if (v >= 128) {
      if (v >= kFirst_switch_code) font = &gFonts[256 - v];
      continue;
    }
    width += std::max(GlyphWidth(font, v), 0);
    if (c[1]) width += font->spacing;
  }
  return width;
}

int DrawTextMixed(qv_pixelmap* dst, int x, int y, const tFont* font, const char* text, int right) {
  if (!text) return 0;
  const int length = static_cast<int>(strlen(text));
  if (!font || !dst) return length;
  // Judged by the first font's height, as the box of the whole text.
  const bool fits = TextFits(dst, x, y, right, TextWidthMixed(font, text), font->height);
  for (const char* c = text; *c; ++c) {
    const unsigned char v = static_cast<unsigned char>(*c);
    if (v >= 128) {
      // Codes below 0xE9 would name slots past the 24.
      if (v >= kFirst_switch_code) {
        const tFont* next = &gFonts[256 - v];
        y -= (next->height - font->height) / 2;
        font = next;
      }
      continue;
    }
    if (font->image) x += DrawGlyph(dst, x, y, font, v, fits);
  }
  return length;
}

namespace {

// Cuts text into the lines DrawTextWrapped draws within limit pixels and hands
// each, terminated, to take.
template <typename Take>
void ForEachWrappedLine(const tFont* font, const char* text, int limit, Take take) {
  char line[kMax_wrapped_line + 1];
  for (const char* start = text; *start;) {
    int width = 0;
    const char* p = start;
    for (; *p; ++p) {
      width += font->spacing + std::max(GlyphWidth(font, static_cast<unsigned char>(*p)), 0);
      if (width > limit) break;
    }
    const char* end = p;
    const char* next = p;
    if (*p) {
      const char* blank = p;
      while (blank > start && *blank != ' ') --blank;
      if (blank > start) {
        end = blank;
        next = blank + 1;
      } else if (p == start) {
        // A glyph wider than the line still takes a line of its own: cut
        // before it, the line would be empty and the text never end.
        end = next = p + 1;
      }
    }
    const size_t n = std::min<size_t>(static_cast<size_t>(end - start), kMax_wrapped_line);
    memcpy(line, start, n);
    line[n] = '\0';
    take(line);
    start = next;
  }
}

}  // namespace

void DrawTextWrapped(int slot, const char* text, qv_pixelmap* dst, int left, int top, int right, int, int centred) {
  tFont* font = GetFont(slot);
  if (!font || !text) return;
  const bool load_here = font->image == nullptr;
  if (load_here) LoadFont(slot);
  ForEachWrappedLine(font, text, right - left, [&](const char* line) {
    const int x = centred ? (left + right) / 2 - TextWidth(font, line) / 2 : left;
    DrawText(dst, x, top, font, line, 0);
    top += font->height;
  });
  if (load_here) DisposeFont(slot);
}

int WrappedLineCount(const tFont* font, const char* text, int width) {
  int lines = 0;
  if (font && text) ForEachWrappedLine(font, text, width, [&](const char*) { ++lines; });
  return lines;
}

namespace {

// Reads a font from r, every table and the glyph bytes checked against what
// r holds before anything is allocated for them; NULL when it does not hold
// a whole font. The glyph bytes are bounded by the data alone.
qv_font* ReadBinaryFont(tByte_reader& r) {
  if (ReaderRemaining(r) < kBinary_font_header) return nullptr;
  const uint32_t flags = ReadBig<uint32_t>(&r);
  const uint16_t width = ReadBig<uint16_t>(&r);
  const uint16_t height = ReadBig<uint16_t>(&r);
  const int16_t spacing_x = static_cast<int16_t>(ReadBig<uint16_t>(&r));
  const int16_t spacing_y = static_cast<int16_t>(ReadBig<uint16_t>(&r));
  SkipBytes(&r, 12);  // pointer slots of the stored record
  uint8_t widths[256];
  uint16_t encoding[256];
  ReadBytes(&r, widths, sizeof widths);
  for (uint16_t& e : encoding) e = ReadBig<uint16_t>(&r);
  const uint32_t glyph_size = ReadBig<uint32_t>(&r);
  // The file's width is a u16 but the engine's font record holds it as an
  // i16: a wider font would come out with a negative width.
  if (r.overflowed || !ReaderItemsFit(r, glyph_size, 1) || width > 0x7FFF) return nullptr;
  // Every character's glyph must lie inside the glyph bytes.
  for (int c = 0; c < 256; ++c) {
    const uint32_t w = (flags & QV_FONTF_PROPORTIONAL) ? widths[c] : width;
    if (uint64_t{encoding[c]} + uint64_t{height} * ((w + 7) / 8) > glyph_size) return nullptr;
  }
  auto* font = FontBlock<qv_font>(1, kMem_qv_font);
  auto* font_widths = FontBlock<uint8_t>(256, kMem_qv_font_wid);
  auto* font_encoding = FontBlock<uint16_t>(256, kMem_qv_font_enc);
  auto* glyphs = FontBlock<uint8_t>(glyph_size, kMem_qv_font_glyphs);
  // A stream that ends before its length says (it changed while read) is cut short too.
  const bool read = font && font_widths && font_encoding && glyphs && ReadBytes(&r, glyphs, glyph_size);
  if (!read) {
    for (void* block : {static_cast<void*>(font), static_cast<void*>(font_widths), static_cast<void*>(font_encoding),
                        static_cast<void*>(glyphs)})
      if (block) QvMemFree(block);
    return nullptr;
  }
  memcpy(font_widths, widths, sizeof widths);
  memcpy(font_encoding, encoding, sizeof encoding);
  *font = qv_font{flags, static_cast<int16_t>(width), height, spacing_x, spacing_y, font_widths, font_encoding, glyphs};
  return font;
}

}  // namespace

qv_font* ParseBinaryFont(const uint8_t* bytes, uint32_t size) {
  tByte_reader r = ReaderFromMemory({bytes, size}, "font");
  return ReadBinaryFont(r);
}

qv_font* LoadBinaryFont(const char* file_name) {
  char path[kMax_path_length];
  const bool named = FontPath(path, file_name, "");
  FILE* f = named ? VXfopen(path, "rb") : nullptr;
  if (!f) FatalFileNamedAt(kFatal_cant_open, named ? path : file_name, nullptr, 0);
  KeepServicesAlive();
  tByte_reader r = ReaderFromStream(f, path);
  qv_font* font = ReadBinaryFont(r);
  fclose(f);
  KeepServicesAlive();
  if (!font) FatalErrorInFile(kFatal_file_corrupted, nullptr, path, 0, false);
  return font;
}

void FreeBinaryFont(qv_font* font) {
  if (!font) return;
  QvMemFree(const_cast<uint8_t*>(font->widths));
  QvMemFree(const_cast<uint16_t*>(font->encoding));
  QvMemFree(const_cast<uint8_t*>(font->glyphs));
  QvMemFree(font);
}

qv_pixelmap* LoadChromeFont() {
  qv_pixelmap* font = LoadPixelmapByName("CHRMFONT.PIX");
  if (!font) FatalError(kFatal_chrome_font);
  return font;
}

void DrawDigits(const qv_pixelmap* image, qv_pixelmap* dst, int x, int y, int pitch, int digit_height, int value,
                int digits, int leading_zeros) {
  if (!image || !dst) return;
  // A negative value would pick digit rows above the image: it shows as 0.
  value = std::max(value, 0);
  for (int position = digits - 1; position >= 0; --position) {
    if (value != 0 || leading_zeros || position == digits - 1)
      CopyRectTransparent(dst, x + pitch * position, y, image, 0, digit_height * (value % 10), image->width,
                          digit_height);
    value /= 10;
  }
}

void ResetFonts() {
  ClearFontSlots();
  gBig_font = gFont_7 = gHeadup_font = nullptr;
}
