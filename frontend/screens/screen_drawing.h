// What the interface screens draw each pass: the screen's ground and title,
// buttons whose highlight shows the choice, labels, and the mouse areas that
// lie over the buttons. Coordinates are the menu picture's 320x200.
#pragma once

#include <array>
#include <cstddef>

#include "frontend/screens/interface_engine.h"

constexpr int kMenu_width = 320;
constexpr int kMenu_height = 200;
constexpr int kButton_height = 13;
constexpr int kText_height = 9;

enum eLabel_kind { kLabel_normal = 0, kLabel_bright = 1, kLabel_dim = 2, kLabel_heading = 3 };

// The front-end palette is brought up on a screen's first pass; the screen
// is cleared to its ground and the title written at its top.
void BeginInterfaceDrawing(const char* title);
// The ground and the title alone, in the nearest colours of the palette shown.
void DrawInterfaceGround(const char* title);
// A button of width pixels; the selected one is lit and framed, a disabled
// one greyed.
void DrawButton(int left, int top, int width, const char* text, int selected, int disabled);
// Buttons for choices first.. of labels, one below the other from top,
// pitch pixels apart; disabled choices greyed.
void DrawButtonColumn(const char* const* labels, int count, int first, int choice, int left, int top, int width,
                      int pitch);
// A text at x (left) or centred on x.
void DrawLabel(int x, int y, const char* text, int kind);
void DrawLabelCentred(int x, int y, const char* text, int kind);
// A text in one of the game's fonts (a slot of fonts.h that the screen loads
// around itself), in the font's own colours, its box's top at y. Nothing
// when the slot's font is not loaded.
void DrawFontLabel(int slot, int x, int y, const char* text);
void DrawFontLabelCentred(int slot, int x, int y, const char* text);
int FontLabelWidth(int slot, const char* text);
// The height of the slot's font, 0 when it is not loaded.
int FontLabelHeight(int slot);
// A text, or a filled rectangle, in an entry of the palette shown: the
// screens' fixed colours.
void DrawLabelInColour(int x, int y, const char* text, int palette_index);
void FillInterfaceRectInColour(int left, int top, int width, int height, int palette_index);
int LabelWidth(const char* text);
// The length of the first line of text that fits in width pixels: cut after
// the last blank that fits, or inside a word longer than the line (at least
// one character). *next is where the line after it starts (its blank
// skipped). 0 for an empty text.
int WrappedLineLength(const char* text, int width, const char** next);
// A frame around a rectangle in the highlight colour, or in the ground
// colour to remove it.
void DrawHighlightFrame(int left, int top, int right, int bottom, int shown);
// The palette entry of the outline round a screen's chosen row or item.
constexpr int kOutline_colour = 45;
// A one-pixel outline from (left, top) to (right, bottom), both included, in
// an entry of the palette shown.
void DrawOutlineInColour(int left, int top, int right, int bottom, int palette_index);
// The rectangle from (left, top) to (right, bottom), both excluded, back to
// the screen's ground.
void ClearInterfaceRect(int left, int top, int right, int bottom);
// The outline round a screen's chosen row moved to row (-1: none): the row
// *outlined loses its outline, drawn over in the ground's colour (these
// screens' ground is not palette entry 0), and row gets one in
// kOutline_colour. rect gives a row's outline, both corners included. The
// screens draw it on every pass, as they draw each pass afresh.
using tRow_outline = void (*)(int row, int* left, int* top, int* right, int* bottom);
void MoveRowOutline(int* outlined, int row, tRow_outline rect);
// A row of choices: its label at the left and the name of the value (when
// given) right of the marks, both in the font of slot font; a mark at each
// of the count places x (the mark at value lit).
void DrawOptionRow(int font, const char* label, int y, const int* x, int count, int value,
                   const char* value_name = nullptr);
// A filled rectangle of a colour given as 0xRRGGBB.
void FillInterfaceRect(int left, int top, int width, int height, unsigned rgb);

// The interface animations (descriptor rows) the screens play.
enum eScreen_flic {
  kFlic_recover_greyed = 35,     // MAINRCGY
  kFlic_abandon_greyed = 36,     // MAINARGY
  kFlic_check_on = 95,           // CHCKBXON
  kFlic_check_off = 96,          // CHCKBXOF
  kFlic_controls_accept = 172,   // CNTLDNIN
  kFlic_key_map_row_fade = 193,  // CNTL00FL
  kFlic_key_map_row_glow = 194,  // CNTL00GL
  kFlic_arrow_up = 222,          // VWOPUPIN
  kFlic_arrow_down = 225,        // VWOPDWIN
  kFlic_grid_forward = 294,      // GRIDLFIN
  kFlic_grid_back = 297,         // GRIDRTIN
  kFlic_radio_off = 287,         // RADBUTOF
  kFlic_radio_on = 288,          // RADBUTON
  kFlic_back_off = 325,          // BKBUTOFF
  kFlic_back_on = 326,           // BKBUTON
};
// The animations the screens' interface records name for their choices (the engine only
// preloads and frees them): a button's glow, flash and press, and those
// several screens share.
enum eChoice_flic {
  kFlic_no_choice_flic = -1,
  kFlic_menu_pressed = 15,    // MAINCNIN
  kFlic_button_flash = 42,    // BGBUTTFL
  kFlic_button_glow = 43,     // BGBUTTGL
  kFlic_cancel_pressed = 45,  // CANBUTIN
  kFlic_quit_pressed = 135,   // QUITOKIN
  kFlic_done_pressed = 154,   // DNEBUTIN
  kFlic_choose_race = 195,    // STRTCRIN
  kFlic_arrow_flash = 220,    // 2BUTONFL
  kFlic_arrow_glow = 221,     // 2BUTONGL
  kFlic_button8_glow = 321,   // BGBUT8GL
  kFlic_button8_flash = 322,  // BGBUT8FL
  kFlic_done8_pressed = 323,  // DNBUT8IN
  kFlic_view8_pressed = 324,  // BKBUT8IN
};
// A choice's animation at (x, y) in both layouts (the menus run at 320x200).
constexpr tInterface_animation ChoiceFlic(int descriptor, int x, int y) { return {descriptor, {x, x}, {y, y}}; }

// A choice's glow, flash and press (descriptor rows, kFlic_no_choice_flic
// none), all three at the choice's place.
struct tChoice_flics {
  int glow, flash, press;
  int x, y;
};
// A button's: it glows and flashes as every button does.
constexpr tChoice_flics ButtonFlics(int press, int x, int y) {
  return {kFlic_button_glow, kFlic_button_flash, press, x, y};
}
constexpr tChoice_flics Button8Flics(int press, int x, int y) {
  return {kFlic_button8_glow, kFlic_button8_flash, press, x, y};
}
// At the top left of the choice's mouse area.
constexpr tChoice_flics FlicsAt(const tMouse_area& area, int glow, int flash, int press) {
  return {glow, flash, press, area.left[0], area.top[0]};
}
constexpr tChoice_flics ButtonFlicsAt(const tMouse_area& area, int press) {
  return FlicsAt(area, kFlic_button_glow, kFlic_button_flash, press);
}

// A screen's three animation groups, one record per choice.
template <size_t kCount>
struct tChoice_flic_groups {
  std::array<tInterface_animation, kCount> glows, flashes, presses;
};
template <size_t kCount>
constexpr tChoice_flic_groups<kCount> ChoiceFlicGroups(const std::array<tChoice_flics, kCount>& choices) {
  tChoice_flic_groups<kCount> groups{};
  for (size_t i = 0; i < kCount; ++i) {
    const tChoice_flics& c = choices[i];
    groups.glows[i] = ChoiceFlic(c.glow, c.x, c.y);
    groups.flashes[i] = ChoiceFlic(c.flash, c.x, c.y);
    groups.presses[i] = ChoiceFlic(c.press, c.x, c.y);
  }
  return groups;
}
template <size_t kCount>
constexpr tChoice_flic_groups<kCount> ChoiceFlicGroups(const tChoice_flics (&choices)[kCount]) {
  return ChoiceFlicGroups(std::to_array(choices));
}

// What a screen's interface record names: its opening animation, still and closing
// animations (words 1-5, 0 none), its flic group (-1 none) and its choices'
// groups, which must last as long as the record.
template <size_t kCount>
void SetScreenFlics(tInterface_spec* s, const std::array<int, 5>& words, int flic_group,
                    const tChoice_flic_groups<kCount>& groups) {
  for (size_t w = 0; w < words.size(); ++w) s->animations[w] = words[w];
  s->flic_group = flic_group;
  s->group_count = static_cast<int>(kCount);
  s->groups[0] = groups.glows.data();
  s->groups[1] = groups.flashes.data();
  s->groups[2] = groups.presses.data();
}

// Plays the row's animation to its end at (x, y) over the drawn screen,
// presenting each frame: its pixels of colour 0 let the screen show through
// and it leaves the palette alone (the screens' animations are painted in
// the front-end palette). Nothing while the screens answer at once, which
// take no time, or without a screen.
void PlayScreenFlic(int descriptor, int x, int y);
// While queued animations play, services them and answers 1: the screen's
// drawing then leaves the picture as it stands, so that each frame builds
// on the last. 0 when none is queued.
int ServiceQueuedScreenFlics();

// The mouse area over a button (both layouts: the menus run at 320x200).
constexpr tMouse_area ButtonArea(int left, int top, int width, int choice, int mode, tInterface_click click = nullptr) {
  const int right = left + width - 1, bottom = top + kButton_height - 1;
  return {{left, left}, {top, top}, {right, right}, {bottom, bottom}, choice, mode, 0, click};
}

// Moves of a column (Up/Down) or a row (Left/Right) of choices first..last in
// one mode, wrapping.
constexpr tInterface_moves StepMoves(int step, int first, int last, tInterface_routine routine = nullptr) {
  return {{-1, -1}, {step, step}, {first, first}, {last, last}, {routine, routine}};
}

// Screens of rows (choices kFirst..kLast, mode 1) above buttons (mode 0,
// moved by Left and Right): from the buttons Up enters the last row and Down
// the first; in the rows a step past either end goes back to button 0.
template <int kRow>
int EnterRow(int* choice, int*) {
  *choice = kRow;
  return 0;
}
template <int kFirst, int kLast>
int LeaveRowsPastEnd(int* choice, int* mode) {
  if (*choice < kFirst || *choice > kLast) {
    *choice = 0;
    *mode = 0;
  }
  return 1;
}
template <int kFirst, int kLast>
constexpr tInterface_moves RowsAndButtonsMoves(int step) {
  return {{1, -1},
          {0, step},
          {0, kFirst - 1},
          {0, kLast + 1},
          {step < 0 ? EnterRow<kLast> : EnterRow<kFirst>, LeaveRowsPastEnd<kFirst, kLast>}};
}

// The mouse areas over a column of buttons for choices 0..kCount-1 (mode 0),
// pitch pixels apart from top.
template <size_t kCount>
constexpr std::array<tMouse_area, kCount> ButtonColumnAreas(int left, int top, int width, int pitch) {
  std::array<tMouse_area, kCount> areas{};
  for (size_t i = 0; i < kCount; ++i) {
    const int n = static_cast<int>(i);
    areas[i] = ButtonArea(left, top + n * pitch, width, n, 0);
  }
  return areas;
}

// A menu of a column of kCount buttons over its mouse areas: Up and Down
// move (wrapping), the confirm keys confirm, Escape ends on escape_choice.
// The menus wait for a confirm key, where one without a confirm routine
// would answer on its first pass: it would take its first choice (a new
// game, the race continued) before the player had seen it.
template <size_t kCount>
tInterface_spec ButtonMenuSpec(tInterface_draw draw, const std::array<tMouse_area, kCount>& areas, int escape_choice) {
  constexpr int kLast = static_cast<int>(kCount) - 1;
  tInterface_spec s{};
  s.up = StepMoves(-1, 0, kLast);
  s.down = StepMoves(1, 0, kLast);
  s.confirm[0] = ConfirmOnKey;
  s.escape_flag[0] = 1;
  s.draw = draw;
  s.escape_choice = escape_choice;
  s.mouse_area_count = kLast + 1;
  s.mouse_areas = areas.data();
  return s;
}
