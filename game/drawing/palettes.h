// The 256-colour palettes: the render palette of the 3D view ("VXRENDER.PAL")
// and the front-end palette of the menus and animations ("VXACEFLC.PAL"),
// both registered as tables; the palette currently shown with its fades to
// black and back and its brightness; the palette indices nearest to nine
// standard colours; and the look-up tables built from the current palette for
// dimming and blending 8-bit pictures.
//
// Palettes are 1 x 256 pixelmaps of 0x00RRGGBB entries. Entry 0 of every
// palette shown is black.
#pragma once

#include <cstdint>

struct qv_pixelmap;

constexpr int kPalette_entries = 256;

extern qv_pixelmap* gRender_palette;
extern qv_pixelmap* gFront_end_palette;

// The standard colours in the order FindStandardColours fills gStandard_colours.
enum eStandard_colour {
  eColour_black,
  eColour_white,
  eColour_red,
  eColour_green,
  eColour_blue,
  eColour_yellow,
  eColour_cyan,
  eColour_magenta,
  eColour_orange,
  kStandard_colour_count
};
extern int gStandard_colours[kStandard_colour_count];

// After the registries are loaded: finds both palettes (either missing is the
// fatal error "Unable to find required palette"), fixes the render palette's
// blacks and keeps a copy of it, shows the front-end palette and creates the
// fade palette.
void InitPalettes();
// Entry 0 of palette becomes black; its entries become the current palette,
// shown on the screen unless the screen is faded down. A palette other than
// the render palette marks another palette as shown.
void SetPalette(qv_pixelmap* palette);
// count entries of palette from first become the current palette's (entry 0
// black when first is 0), shown unless faded down; marks another palette as
// shown. The range is cut to the 256 entries whatever first and count ask.
void SetPaletteEntries(qv_pixelmap* palette, int first, int count);
// SetPalette of the registered table name; nothing when there is none.
void ShowPaletteByName(const char* name);
// SetPalette of the render palette; the palette-effect words are cleared.
void UseRenderPalette();
// The kept copy goes back into the render palette, which is then set.
void RestoreRenderPalette();
// When another palette has been shown: the render palette is set and the mark
// cleared (with the palette-effect words).
void ReinstateRenderPalette();
// The current palette scaled by level / 256 (entry 0 black) is shown unless
// faded down (the car-recovery fade); the current palette stays.
void SetPaletteBrightness(int level);
// Fades the shown palette to black over 500 ms (after servicing the race
// sounds once) and marks the screen faded; nothing when already faded.
void FadePaletteDown();
// Fades back up to the current palette over 500 ms and clears the mark;
// nothing when not faded down. EnsurePaletteUp is the same, called every frame.
void FadePaletteUp();
void EnsurePaletteUp();
// Whether the screen is faded down.
int IsPaletteFadedDown();
// Clears the two palette-effect words (start-up).
void ResetPaletteEffects();
// The race frame's palette step: no palette effect changes from frame to frame.
void TickPalette();
// For each standard colour the index of palette with the smallest sum of
// channel differences, the lowest index winning ties; into gStandard_colours.
void FindStandardColours(qv_pixelmap* palette);
// The palette currently shown (or last set while faded down): 256 entries.
qv_pixelmap* GetCurrentPalette();
// Entry i (0..255) of a palette pixelmap, 0 past its entries.
uint32_t PaletteEntry(const qv_pixelmap* palette, int i);

// Look-up tables over the current palette, built again when it has changed:
// the index nearest to a colour; entry p of dimming row level (0 black ..
// kDim_levels - 1 nearly full brightness); and three blends of two indices,
// table 0 a quarter of a, table 1 half, table 2 three quarters.
constexpr int kDim_levels = 16;
uint8_t NearestPaletteIndex(uint32_t colour);
// The current palette's 256 entries as 16-bit colours of the back screen's type.
const uint16_t* CurrentPaletteColours16();
const uint8_t* DimTableRow(int level);
const uint8_t* BlendTable(int which);  // 256 x 256: [a * 256 + b]

// Forgets every palette pointer and flag (for tests, whose engine ends between
// them).
void ResetPalettes();
