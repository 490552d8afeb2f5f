// Finding, keeping and showing the game's palettes, their fades, and the
// tables built from the current palette.
#include "game/drawing/palettes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_material.h"
#include "os/os.h"
#include "platform/screen.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/pixelmap_helpers.h"
#include "sound/game_sound.h"
#include "sound/sound_generators.h"

// Palettes set by the game are copied into one private current palette, which is sent to the
// screen as it is or scaled for fades and brightness. While the screen is faded down, changes are
// only recorded, and FadePaletteUp brings them into view. Each change marks the nearest-colour,
// dimming, blending and 16-bit tables stale, and they are rebuilt when next asked for.
// InitPalettes needs its two named palettes to be findable through QvTableFind beforehand.
qv_pixelmap* gRender_palette = nullptr;
qv_pixelmap* gFront_end_palette = nullptr;
int gStandard_colours[kStandard_colour_count];

namespace {

constexpr eFatal_error kFatal_no_palette = 10;
// Fades scale by elapsed * 256 / 500, so 250 ms gives 128 and 499 ms gives 255.
constexpr uint32_t kFade_ms = 500;
constexpr uint32_t kStandard_colour_values[kStandard_colour_count] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF,
                                                                      0xFFFF00, 0x00FFFF, 0xFF00FF, 0xD04702};

qv_pixelmap* gShown_palette = nullptr;  // the current palette: the entries last set
// Taken after the blacks are fixed, and the source from which RestoreRenderPalette undoes later
// edits.
qv_pixelmap* gRender_palette_copy = nullptr;
qv_pixelmap* gFade_palette = nullptr;
int gFaded_down = 0;
// Set when another palette or a range of entries is shown; ReinstateRenderPalette tests and clears
// it.
int gOther_palette_shown = 0;
int gPalette_effects[2] = {};

// The tables over the current palette and whether they follow it.
bool gTables_stale = true;
// Kept apart from gTables_stale because the blend tables are rebuilt only when BlendTable is
// called.
bool gBlend_tables_stale = true;
bool gColours16_stale = true;
uint16_t gColours16[kPalette_entries];
uint8_t gNearest[1 << 15];  // by 5-5-5 colour
uint8_t gDim_table[kDim_levels][kPalette_entries];
uint8_t* gBlend_tables = nullptr;  // three 256 x 256 tables, made on first use

qv_pixelmap* NewPalette() {
  qv_pixelmap* pm = AllocatePixelmap(QV_PMT_RGBX_888, 1, kPalette_entries, nullptr, 0);
  if (!pm) FatalError(kFatal_out_of_memory, "palette");
  return pm;
}

// A palette may have any shape, so 16 x 16 counts as 256 entries. Null or a palette without pixels
// counts as 0, which makes loops over it do nothing.
int EntryCount(const qv_pixelmap* palette) {
  return palette && palette->pixels ? std::min(kPalette_entries, palette->width * palette->height) : 0;
}

// Pixel calls count from the pixelmap's origin, hence the subtraction. In a palette 16 wide, entry
// 20 is column 4 of row 1. The index is not checked here.
void SetEntry(qv_pixelmap* palette, int i, uint32_t colour) {
  QvPixelmapPixelSet(palette, i % palette->width - palette->origin_x, i / palette->width - palette->origin_y, colour);
}

void CopyEntries(qv_pixelmap* to, const qv_pixelmap* from, int first, int count) {
  for (int i = first; i < first + count; ++i) SetEntry(to, i, PaletteEntry(from, i));
}

qv_pixelmap* RequiredPalette(const char* name) {
  qv_pixelmap* palette = QvTableFind(name);
  if (!palette) FatalError(kFatal_no_palette);
  return palette;
}

qv_pixelmap* ShownPalette() {
  if (!gShown_palette) gShown_palette = NewPalette();
  return gShown_palette;
}

qv_pixelmap* FadePalette() {
  if (!gFade_palette) gFade_palette = NewPalette();
  return gFade_palette;
}

// The fade palette becomes the current palette with each channel scaled by
// level / 256, entry 0 black.
qv_pixelmap* ScaledPalette(int level) {
  qv_pixelmap* fade = FadePalette();
  for (int i = 0; i < kPalette_entries; ++i) {
    uint32_t c = i == 0 ? 0 : PaletteEntry(ShownPalette(), i);
    // Dividing by 256 rather than 255 makes level 256 leave a channel exactly as it was; level 128
    // turns 200 into 100.
    uint32_t r = (c >> 16 & 0xFF) * static_cast<uint32_t>(level) / 256;
    uint32_t g = (c >> 8 & 0xFF) * static_cast<uint32_t>(level) / 256;
    uint32_t b = (c & 0xFF) * static_cast<uint32_t>(level) / 256;
    SetEntry(fade, i, r << 16 | g << 8 | b);
  }
  return fade;
}

void CurrentPaletteChanged() { gTables_stale = gBlend_tables_stale = gColours16_stale = true; }

uint32_t Channel(uint32_t c, int shift) { return c >> shift & 0xFF; }

// Sum of the channel differences, from 0 to 765. The casts to int matter, as an unsigned
// difference would wrap when b's channel is larger.
int ColourDistance(uint32_t a, uint32_t b) {
  return std::abs(static_cast<int>(Channel(a, 16)) - static_cast<int>(Channel(b, 16))) +
         std::abs(static_cast<int>(Channel(a, 8)) - static_cast<int>(Channel(b, 8))) +
         std::abs(static_cast<int>(Channel(a, 0)) - static_cast<int>(Channel(b, 0)));
}

uint32_t Scale(uint32_t c, int num, int den) {
  return (Channel(c, 16) * num / den) << 16 | (Channel(c, 8) * num / den) << 8 | Channel(c, 0) * num / den;
}

// With a_quarters 1, channels 200 and 100 give (200 + 300) / 4 = 125.
uint32_t Mix(uint32_t a, uint32_t b, int a_quarters) {
  auto mix = [&](int shift) { return (Channel(a, shift) * a_quarters + Channel(b, shift) * (4 - a_quarters)) / 4; };
  return mix(16) << 16 | mix(8) << 8 | mix(0);
}

// Keeps the top five bits of each channel: 0xD04702 becomes 26, 8, 0 and so key 26880. gNearest
// must be current, so callers run BuildTables first.
uint8_t Nearest(uint32_t colour) {
  return gNearest[(colour >> 19 & 31) << 10 | (colour >> 11 & 31) << 5 | (colour >> 3 & 31)];
}

// A rebuild compares 32768 colours with every entry, over eight million distances, so it runs only
// after a palette change.
void BuildTables() {
  if (!gTables_stale) return;
  uint32_t entries[kPalette_entries];
  for (int i = 0; i < kPalette_entries; ++i) entries[i] = PaletteEntry(ShownPalette(), i);
  for (uint32_t key = 0; key < (1u << 15); ++key) {
    uint32_t colour = (key >> 10 & 31) << 19 | (key >> 5 & 31) << 11 | (key & 31) << 3;
    int best = 0, best_distance = 1 << 30;
    for (int i = 0; i < kPalette_entries; ++i) {
      int d = ColourDistance(colour, entries[i]);
      // The strict comparison lets the lowest index win among equal entries.
      if (d < best_distance) best = i, best_distance = d;
    }
    gNearest[key] = static_cast<uint8_t>(best);
  }
  // Must follow the loop above, because Nearest reads the table it fills. Level 0 is black, and
  // the last row stays just short of full brightness.
  for (int level = 0; level < kDim_levels; ++level)
    for (int p = 0; p < kPalette_entries; ++p) gDim_table[level][p] = Nearest(Scale(entries[p], level, kDim_levels));
  gTables_stale = false;
}

bool SkipFade() { return PictureWaitsSkipped() && !OsClockIsStepped(); }

}  // namespace

uint32_t PaletteEntry(const qv_pixelmap* palette, int i) {
  // Out-of-range indices and null palettes read as black, so a short palette can be scanned over
  // the full range.
  if (i < 0 || i >= EntryCount(palette)) return 0;
  return QvPixelmapPixelQuery(const_cast<qv_pixelmap*>(palette), i % palette->width - palette->origin_x,
                              i / palette->width - palette->origin_y) &
         0xFFFFFF;
}

void InitPalettes() {
  ShownPalette();
  gRender_palette = RequiredPalette("VXRENDER.PAL");
  // Has to come before the copy, or RestoreRenderPalette would bring the unfixed blacks back.
  FixPaletteBlacks(gRender_palette);
  if (!gRender_palette_copy) gRender_palette_copy = NewPalette();
  CopyEntries(gRender_palette_copy, gRender_palette, 0, EntryCount(gRender_palette));
  gFront_end_palette = RequiredPalette("VXACEFLC.PAL");
  SetPalette(gFront_end_palette);
  FadePalette();
}

void SetPalette(qv_pixelmap* palette) {
  if (!palette) return;
  // Blackens entry 0 in the caller's palette as well as in the current one.
  SetEntry(palette, 0, 0);
  // A palette with fewer entries leaves the rest of the current palette as it was.
  CopyEntries(ShownPalette(), palette, 0, EntryCount(palette));
  CurrentPaletteChanged();
  if (!gFaded_down) PDSetPalette(gShown_palette);
  if (palette != gRender_palette) gOther_palette_shown = 1;
}

void SetPaletteEntries(qv_pixelmap* palette, int first, int count) {
  if (!palette) return;
  // Whatever a caller or a file asks, only the 256 entries change.
  const int end =
      static_cast<int>(std::clamp<int64_t>(int64_t{first} + std::min(count, kPalette_entries), 0, EntryCount(palette)));
  // The end was worked out from the unclamped first, so the part outside is cut off: for 256
  // entries, first 250 and count 10 change 6, and first -5 and count 10 change entries 0 to 4.
  first = std::clamp(first, 0, kPalette_entries);
  count = std::max(end - first, 0);
  if (first == 0 && count > 0) SetEntry(palette, 0, 0);
  CopyEntries(ShownPalette(), palette, first, count);
  CurrentPaletteChanged();
  if (!gFaded_down && count > 0) PDSetPaletteRange(gShown_palette, first, count);
  gOther_palette_shown = 1;
}

void ShowPaletteByName(const char* name) {
  // An unknown name is ignored, unlike in RequiredPalette.
  if (qv_pixelmap* palette = QvTableFind(name)) SetPalette(palette);
}

void UseRenderPalette() {
  ResetPaletteEffects();
  SetPalette(gRender_palette);
}

void RestoreRenderPalette() {
  if (!gRender_palette || !gRender_palette_copy) return;
  CopyEntries(gRender_palette, gRender_palette_copy, 0, EntryCount(gRender_palette));
  SetPalette(gRender_palette);
}

void ReinstateRenderPalette() {
  if (!gOther_palette_shown) return;
  ResetPaletteEffects();
  SetPalette(gRender_palette);
  gOther_palette_shown = 0;
}

void SetPaletteBrightness(int level) {
  level = std::clamp(level, 0, 256);
  // Scales a separate palette, so the current one and its tables stay at full brightness and the
  // next SetPalette shows unscaled colours.
  qv_pixelmap* scaled = ScaledPalette(level);
  if (!gFaded_down) PDSetPalette(scaled);
}

void FadePaletteDown() {
  if (gFaded_down) return;
  // So that the race's sound carries on over the blocking fade.
  UpdateRaceSounds();
  TickSoundGenerators();
  const uint32_t start = OsClockMs();
  // Each step rests (AnimationStepMs), so a stepped clock moves too, by a
  // frame a step. On the real clock the waits' test hook skips the fade as
  // it skips the pictures' waits (the stepped clock's take no real time).
  for (uint32_t elapsed; !SkipFade() && (elapsed = OsClockMs() - start) < kFade_ms; OsSleepMs(AnimationStepMs()))
    PDSetPalette(ScaledPalette(static_cast<int>(256 - elapsed * 256 / kFade_ms)));
  // The loop stops at level 1 at the lowest, or is skipped altogether, so black is set explicitly.
  PDSetPalette(ScaledPalette(0));
  gFaded_down = 1;
}

void FadePaletteUp() {
  if (!gFaded_down) return;
  gFaded_down = 0;
  const uint32_t start = OsClockMs();
  for (uint32_t elapsed; !SkipFade() && (elapsed = OsClockMs() - start) < kFade_ms; OsSleepMs(AnimationStepMs()))
    PDSetPalette(ScaledPalette(static_cast<int>(elapsed * 256 / kFade_ms)));
  SetEntry(ShownPalette(), 0, 0);
  // Ends on the exact colours, as the loop reaches at most level 255.
  PDSetPalette(gShown_palette);
}

void EnsurePaletteUp() { FadePaletteUp(); }

int IsPaletteFadedDown() { return gFaded_down; }

void TickPalette() {}

void ResetPaletteEffects() { gPalette_effects[0] = gPalette_effects[1] = 0; }

void FindStandardColours(qv_pixelmap* palette) {
  for (int c = 0; c < kStandard_colour_count; ++c) {
    // Starts above the largest possible distance, so the first entry always replaces it; an empty
    // palette yields index 0.
    int best = 0, best_distance = 196608;
    for (int i = 0; i < EntryCount(palette); ++i) {
      int d = ColourDistance(kStandard_colour_values[c], PaletteEntry(palette, i));
      if (d < best_distance) best = i, best_distance = d;
    }
    gStandard_colours[c] = best;
  }
}

// Hands out the live palette. Writing to it directly would not mark the tables stale.
qv_pixelmap* GetCurrentPalette() { return ShownPalette(); }

uint8_t NearestPaletteIndex(uint32_t colour) {
  BuildTables();
  return Nearest(colour);
}

const uint16_t* CurrentPaletteColours16() {
  if (gColours16_stale) {
    for (int i = 0; i < kPalette_entries; ++i) gColours16[i] = Get16BitPaletteColour(ShownPalette(), i);
    gColours16_stale = false;
  }
  return gColours16;
}

const uint8_t* DimTableRow(int level) {
  BuildTables();
  return gDim_table[std::clamp(level, 0, kDim_levels - 1)];
}

const uint8_t* BlendTable(int which) {
  constexpr size_t kTable = kPalette_entries * kPalette_entries;
  if (!gBlend_tables) {
    gBlend_tables = static_cast<uint8_t*>(malloc(3 * kTable));
    if (!gBlend_tables) FatalError(kFatal_out_of_memory, "blend tables");
    // New memory holds no tables yet, so they must be built even if the palette has not changed.
    gBlend_tables_stale = true;
  }
  if (gBlend_tables_stale) {
    // Nearest below depends on this, since the blend tables can be asked for first.
    BuildTables();
    uint32_t entries[kPalette_entries];
    for (int i = 0; i < kPalette_entries; ++i) entries[i] = PaletteEntry(ShownPalette(), i);
    for (int t = 0; t < 3; ++t)
      for (int a = 0; a < kPalette_entries; ++a)
        for (int b = 0; b < kPalette_entries; ++b)
          gBlend_tables[t * kTable + static_cast<size_t>(a * kPalette_entries + b)] =
              Nearest(Mix(entries[a], entries[b], t + 1));
    gBlend_tables_stale = false;
  }
  // Within a table, the byte at a * 256 + b is the mix; table 0 takes one quarter of a and table 2
  // three quarters.
  return gBlend_tables + static_cast<size_t>(std::clamp(which, 0, 2)) * kTable;
}

void ResetPalettes() {
  ResetScreenPalette();
  gRender_palette = gFront_end_palette = nullptr;
  gShown_palette = gRender_palette_copy = gFade_palette = nullptr;
  gFaded_down = gOther_palette_shown = 0;
  ResetPaletteEffects();
  CurrentPaletteChanged();
  free(gBlend_tables);
  // Cleared so that BlendTable allocates again instead of using freed memory.
  gBlend_tables = nullptr;
}
