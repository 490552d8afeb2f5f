// The interface screens' own drawing: ground, titles, buttons and labels in
// the engine's font, in the front-end palette's nearest colours, and labels
// in the game's fonts that some screens load.
#include "frontend/screens/screen_drawing.h"

#include <cstdio>

#include "engine/pixelmap/qv_pixelmap.h"
#include "game/drawing/flics.h"
#include "game/drawing/fonts.h"
#include "game/drawing/palettes.h"
#include "platform/screen.h"

namespace {

// Draws the interface screens' shared parts onto gBack_screen in 320x200 menu coordinates. The
// higher helpers build on a few primitives: rectangles, frames and buttons end in
// FillInterfaceRectInColour, plain labels in DrawLabelInColour and game-font labels in
// DrawFontLabel. Colours written as 0xRRGGBB become palette indices just before drawing. Without a
// screen, or without the slot's font, the primitives draw nothing and the width functions answer
// 0, so callers need no checks of their own.
constexpr unsigned kGround = 0x101828;
constexpr unsigned kTitle_colour = 0xFFB030;
constexpr unsigned kButton_face = 0x283850;
constexpr unsigned kButton_lit = 0x4878B0;
constexpr unsigned kFrame_colour = 0xFFE060;
// Indexed by eLabel_kind, so the order must follow that enum.
constexpr unsigned kText_colours[] = {0xB8D0B8, 0xFFFFA0, 0x606870, 0xFFB030};

const qv_font* Font() { return &qv_font_proportional_7x9; }

unsigned Colour(unsigned rgb) { return NearestPaletteIndex(rgb); }

// The font of a slot when it is loaded.
const tFont* LoadedFont(int slot) {
  const tFont* font = GetFont(slot);
  // A font record without its image counts as not loaded, which the drawing and measuring
  // functions below rely on.
  return font && font->image ? font : nullptr;
}

qv_pixelmap* Screen() { return gBack_screen; }

}  // namespace

void FillInterfaceRect(int left, int top, int width, int height, unsigned rgb) {
  FillInterfaceRectInColour(left, top, width, height, Colour(rgb));
}

void FillInterfaceRectInColour(int left, int top, int width, int height, int palette_index) {
  // Subtracting the origin makes (0, 0) the top left corner wherever the pixelmap's origin lies.
  if (qv_pixelmap* s = Screen())
    QvPixelmapRectangleFill(s, left - s->origin_x, top - s->origin_y, width, height,
                            static_cast<uint32_t>(palette_index & 0xFF));
}

void BeginInterfaceDrawing(const char* title) {
  // The palette and the fade are set up on the first pass only; repeating them each pass would
  // start the fade again. The ground is redrawn every time.
  if (InterfacePassCount() == 1) {
    SetPalette(gFront_end_palette);
    FadeUpAfterDrawing();
  }
  DrawInterfaceGround(title);
}

void DrawInterfaceGround(const char* title) {
  FillInterfaceRect(0, 0, kMenu_width, kMenu_height, kGround);
  if (!title) return;
  DrawLabelCentred(kMenu_width / 2, 12, title, kLabel_heading);
  FillInterfaceRect(40, 26, kMenu_width - 80, 1, kTitle_colour);
}

int LabelWidth(const char* text) {
  qv_pixelmap* s = Screen();
  return s && text ? QvPixelmapTextWidth(s, Font(), text) : 0;
}

void DrawLabel(int x, int y, const char* text, int kind) {
  // A kind outside the enum falls back to entry 0, the normal colour, instead of reading past the
  // table.
  DrawLabelInColour(x, y, text, Colour(kText_colours[kind >= 0 && kind <= kLabel_heading ? kind : 0]));
}

void DrawLabelInColour(int x, int y, const char* text, int palette_index) {
  qv_pixelmap* s = Screen();
  if (!s || !text) return;
  QvPixelmapText(s, x - s->origin_x, y - s->origin_y, static_cast<uint32_t>(palette_index & 0xFF), Font(), text);
}

void DrawLabelCentred(int x, int y, const char* text, int kind) { DrawLabel(x - LabelWidth(text) / 2, y, text, kind); }

int FontLabelWidth(int slot, const char* text) {
  const tFont* font = LoadedFont(slot);
  return font && text ? TextWidth(font, text) : 0;
}

void DrawFontLabel(int slot, int x, int y, const char* text) {
  const tFont* font = LoadedFont(slot);
  if (qv_pixelmap* s = Screen(); s && font && text) DrawText(s, x, y, font, text, 0);
}

int FontLabelHeight(int slot) {
  const tFont* font = LoadedFont(slot);
  return font ? font->height : 0;
}

void DrawFontLabelCentred(int slot, int x, int y, const char* text) {
  DrawFontLabel(slot, x - FontLabelWidth(slot, text) / 2, y, text);
}

// Grows the line one character at a time and measures it until it is too wide. With "one two" and
// room for "one t" but not "one tw", the loop stops at length 5 with blank at 3, so it answers 3
// and *next points at "two".
int WrappedLineLength(const char* text, int width, const char** next) {
  *next = text;
  if (!text || !*text) return 0;
  // A line holds at most 255 characters.
  char line[256];
  int length = 0, blank = -1;
  for (; text[length] && length < 255; ++length) {
    line[length] = text[length];
    line[length + 1] = '\0';
    // Noted before the width test, so a blank that itself overflows still serves as the cut and is
    // skipped.
    if (text[length] == ' ') blank = length;
    // The first character is accepted whatever its width, so a caller looping over a non-empty
    // text always advances.
    if (length > 0 && LabelWidth(line) > width) break;
  }
  if (!text[length]) {
    *next = text + length;
    return length;
  }
  // Cut at the last blank after the line's start, else before this character.
  if (blank > 0) {
    *next = text + blank + 1;
    return blank;
  }
  *next = text + length;
  return length;
}

void DrawHighlightFrame(int left, int top, int right, int bottom, int shown) {
  DrawOutlineInColour(left, top, right, bottom, Colour(shown ? kFrame_colour : kGround));
}

void DrawOutlineInColour(int left, int top, int right, int bottom, int palette_index) {
  // Both corners are included, hence the + 1: from 10 to 14 is 5 pixels.
  FillInterfaceRectInColour(left, top, right - left + 1, 1, palette_index);
  FillInterfaceRectInColour(left, bottom, right - left + 1, 1, palette_index);
  FillInterfaceRectInColour(left, top, 1, bottom - top + 1, palette_index);
  FillInterfaceRectInColour(right, top, 1, bottom - top + 1, palette_index);
}

void ClearInterfaceRect(int left, int top, int right, int bottom) {
  FillInterfaceRect(left, top, right - left, bottom - top, kGround);
}

void MoveRowOutline(int* outlined, int row, tRow_outline rect) {
  int l, t, r, b;
  // The old outline goes first, so that erasing it cannot damage the new one where the two
  // rectangles touch or are the same row.
  if (*outlined >= 0) {
    rect(*outlined, &l, &t, &r, &b);
    DrawHighlightFrame(l, t, r, b, 0);
  }
  *outlined = row;
  if (row < 0) return;
  rect(row, &l, &t, &r, &b);
  DrawOutlineInColour(l, t, r, b, kOutline_colour);
}

void DrawButton(int left, int top, int width, const char* text, int selected, int disabled) {
  // Disabled wins over selected: such a button keeps the plain face, gets no frame and has dim
  // text.
  FillInterfaceRect(left, top, width, kButton_height, selected && !disabled ? kButton_lit : kButton_face);
  if (selected && !disabled) DrawHighlightFrame(left, top, left + width - 1, top + kButton_height - 1, 1);
  const int kind = disabled ? kLabel_dim : selected ? kLabel_bright : kLabel_normal;
  DrawLabelCentred(left + width / 2, top + (kButton_height - kText_height) / 2, text, kind);
}

void DrawButtonColumn(const char* const* labels, int count, int first, int choice, int left, int top, int width,
                      int pitch) {
  for (int i = 0; i < count; ++i)
    DrawButton(left, top + i * pitch, width, labels[i], first + i == choice, IsChoiceDisabled(first + i));
}

void DrawOptionRow(int font, const char* label, int y, const int* x, int count, int value, const char* value_name) {
  // The values' names stand in one column right of the widest row of marks.
  constexpr int kValue_name_x = 268;
  DrawFontLabel(font, 16, y, label);
  // A value outside 0 to count - 1 leaves every mark unlit.
  for (int v = 0; v < count; ++v) FillInterfaceRect(x[v], y + 1, 7, 7, v == value ? 0xFFE060 : 0x405060);
  if (value_name) DrawFontLabel(font, kValue_name_x, y, value_name);
}

void PlayScreenFlic(int descriptor, int x, int y) {
  if (InterfaceAnswersAtOnce() || !gBack_screen) return;
  // Palette suppression and transparency are set before playing and undone afterwards, so that
  // later animations do not inherit them.
  SuppressFlicPalette();
  SetFlicTransparent();
  RunInterfaceFlic(descriptor, x, y);
  ClearFlicTransparent();
  AllowFlicPalette();
}

int ServiceQueuedScreenFlics() {
  if (FlicQueueLength() == 0) return 0;
  ServiceFlicQueue();
  // Answers 1 even if this service emptied the queue; normal drawing resumes on the next pass.
  return 1;
}
