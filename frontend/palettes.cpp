// Finding, keeping and showing the game's palettes.
#include "frontend/palettes.h"

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_material.h"
#include "platform/screen.h"
#include "services/fatal_errors.h"
#include "services/pixelmap_helpers.h"

// Looks up the two registered palettes and shows one by copying its entries into a private palette
// that goes to the screen. Because entries are copied, a later change to a source palette shows
// only after another SetPalette. InitPalettes comes first: until it has run, UseRenderPalette has
// no palette and does nothing.
qv_pixelmap* gRender_palette = nullptr;
qv_pixelmap* gFront_end_palette = nullptr;

namespace {

constexpr int kPalette_entries = 256;
qv_pixelmap* gShown_palette = nullptr;  // the entries last set
qv_pixelmap* gRender_palette_copy = nullptr;

qv_pixelmap* NewPalette() {
  qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_RGBX_888, 1, kPalette_entries, nullptr, 0);
  if (!pm) FatalError(kFatal_out_of_memory, "palette");
  return pm;
}

int EntryCount(qv_pixelmap* palette) { return palette->height < kPalette_entries ? palette->height : kPalette_entries; }

// A source of fewer than 256 rows leaves the remaining entries of the target as they were.
void CopyEntries(qv_pixelmap* to, qv_pixelmap* from) {
  for (int i = 0; i < EntryCount(from); ++i) QvPixelmapPixelSet(to, 0, i, QvPixelmapPixelQuery(from, 0, i));
}

qv_pixelmap* RequiredPalette(const char* name) {
  qv_pixelmap* palette = QvTableFind(name);
  if (!palette) FatalError(10);
  return palette;
}

}  // namespace

void InitPalettes() {
  if (!gShown_palette) gShown_palette = NewPalette();
  gRender_palette = RequiredPalette("VXRENDER.PAL");
  // Done before the copy is taken, so the copy holds the fixed blacks too.
  FixPaletteBlacks(gRender_palette);
  if (!gRender_palette_copy) gRender_palette_copy = NewPalette();
  CopyEntries(gRender_palette_copy, gRender_palette);
  gFront_end_palette = RequiredPalette("VXACEFLC.PAL");
  SetPalette(gFront_end_palette);
}

void SetPalette(qv_pixelmap* palette) {
  if (!palette) return;
  // This changes the caller's palette itself, not just the shown copy.
  QvPixelmapPixelSet(palette, 0, 0, 0);
  if (!gShown_palette) gShown_palette = NewPalette();
  CopyEntries(gShown_palette, palette);
  if (gFront_screen) PDSetPalette(gShown_palette);
}

void UseRenderPalette() { SetPalette(gRender_palette); }

// Drops the pointers without freeing anything.
void ResetPalettes() {
  gRender_palette = gFront_end_palette = nullptr;
  gShown_palette = gRender_palette_copy = nullptr;
}
