// The game's fonts and text drawing: 24 fonts whose glyphs are stacked in an
// image beside a text file of widths, drawn transparently into the back screen
// and other pixelmaps; texts that switch font; wrapped texts; the engine's
// bitmap fonts read from the big-endian .FNT files; and numbers drawn from a
// digit image.
#pragma once

#include <cstdint>

struct qv_font;
struct qv_pixelmap;

constexpr int kFont_slot_count = 24;
constexpr int kMax_font_widths = 224;
constexpr int kMax_wrapped_line = 255;

// Font slots by index (file names without extension in kFont_names).
enum eFont_slot {
  kFont_typeable = 0,
  kFont_orangehead = 1,
  kFont_bluehead = 2,
  kFont_greenhead = 3,
  kFont_mediumhead = 4,
  kFont_timer = 5,
  kFont_newhite = 6,
  kFont_newred = 7,
  kFont_newbiggr = 8,
  kFont_grndk = 9,
  kFont_grnlit = 10,
  kFont_grydk = 11,
  kFont_grylit = 12,
  kFont_oppostat = 23,
};
extern const char* const kFont_names[kFont_slot_count];

struct tFont {
  qv_pixelmap* image;  // glyph n at rows n x height .. n x height + height - 1; NULL when not loaded
  int loaded;          // 1 once the width table has been read
  int height;
  int fixed_width;  // > 0: every glyph this wide, no width table
  int spacing;      // pixels after each character
  int first_character;
  int count;  // glyphs the font has
  int widths[kMax_font_widths];
};
extern tFont gFonts[kFont_slot_count];

// The engine's bitmap fonts loaded at start-up (BIGFONT.FNT, FONT7.FNT, HEADUP.FNT).
extern qv_font* gBig_font;
extern qv_font* gFont_7;
extern qv_font* gHeadup_font;

// Marks all 24 slots empty (start-up).
void ClearFontSlots();
// The font of a slot, NULL for a slot past the 24.
tFont* GetFont(int slot);
// Loads a slot's image from the data directory's mode folder's FONTS folder
// (missing: fatal error 20 "Can't load font image '%'") and, once, its width
// table beside it (missing: fatal error 21; more than 224 widths or a negative
// count: fatal error 115 naming the file). Nothing when the image is loaded.
void LoadFont(int slot);
// Frees the image; the slot counts as not loaded.
void DisposeFont(int slot);

// The width of text: glyph widths plus spacing between characters; an empty
// text gives minus the spacing. Characters the font lacks have no width.
int TextWidth(const tFont* font, const char* text);
// Draws text from (x, y) with pixels of value 0 left untouched, clipped to the
// destination; characters the font lacks are skipped. right = 0 stands for
// x + TextWidth. Returns the length of the text.
int DrawText(qv_pixelmap* dst, int x, int y, const tFont* font, const char* text, int right);
// Centred on x.
void DrawTextCentred(qv_pixelmap* dst, int x, int y, const tFont* font, const char* text);
// Texts with font switches: a byte v >= 233 switches to slot 256 - v (0xFF
// ORANGHED, 0xFE BLUEHEAD ...) and moves the text up by half the difference of
// the heights; bytes from 128 to 232 name no font and are skipped.
int TextWidthMixed(const tFont* font, const char* text);
int DrawTextMixed(qv_pixelmap* dst, int x, int y, const tFont* font, const char* text, int right);
// Draws text in lines within [left, right) from top down (font height apart),
// cutting lines at the last blank, or inside a word longer than a line;
// centred on (left + right) / 2 when centred. Loads the slot's font when it is
// not loaded and disposes it again then. Lines hold at most 255 characters.
void DrawTextWrapped(int slot, const char* text, qv_pixelmap* dst, int left, int top, int right, int ignored,
                     int centred);
// The number of lines DrawTextWrapped cuts text into for width pixels (font's widths loaded).
int WrappedLineCount(const tFont* font, const char* text, int width);

// Reads an engine bitmap font from the mode folder's FONTS folder (missing:
// fatal error 107 "Can't open '%'"; a header, table, glyph size or glyph
// offset past the file's data: fatal error 115 naming the file). The file's
// own length bounds what is read. The caller owns it (FreeBinaryFont).
qv_font* LoadBinaryFont(const char* file_name);
// The same from bytes in memory: NULL when they do not hold a whole font.
qv_font* ParseBinaryFont(const uint8_t* bytes, uint32_t size);
void FreeBinaryFont(qv_font* font);

// The picture CHRMFONT.PIX loaded by name (missing: fatal error 59 "Can't load
// chrome font file").
qv_pixelmap* LoadChromeFont();

// Draws value as `digits` decimal digits from right to left: digit d is the
// rectangle (0, digit_height x d, image width, digit_height) of the image,
// copied transparently to (x + pitch x position, y), position 0 leftmost. A
// digit is drawn while the value left is not 0, with leading zeros, or when it
// is the rightmost.
void DrawDigits(const qv_pixelmap* image, qv_pixelmap* dst, int x, int y, int pitch, int digit_height, int value,
                int digits, int leading_zeros);

// Every slot and binary font forgotten (tests).
void ResetFonts();
