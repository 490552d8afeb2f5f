// The race maps' pictures (64X48X8\PIXELMAP\PIX16): the sample circuit seen
// from above, the checkpoint numbers, the altitude meter, the cars' icons for
// the opponent status panel and its health block.
#include <cstdio>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "sample_data.h"

namespace sample_data {
namespace {

constexpr const char* kFolder = "64X48X8/PIXELMAP/PIX16";

bool SaveImage(const Target& target, const char* name, qv_pixelmap* pm) {
  char file[32];
  snprintf(file, sizeof file, "%s.PIX", name);
  const bool saved = pm && Save(target, kFolder, file, pm);
  if (pm) QvPixelmapFree(pm);
  return saved;
}

// The circuit at 6 pixels a unit, its centre in the middle of a 320 x 240
// picture, x to the right and z down (the track file's map matrix says the
// same): the road ring between the outer rectangle (22, 14) and the inner one
// (18, 10), the pavement along the far straight's right half, and the walls
// white.
qv_pixelmap* TrackMap() {
  constexpr int w = 320, h = 240, scale = 6, cx = w / 2, cy = h / 2;
  qv_pixelmap* pm = Canvas("TRK1MAP", w, h, 0x205020);
  if (!pm) return nullptr;
  auto box = [&](float x0, float z0, float x1, float z1, uint32_t rgb) {
    const int left = cx + static_cast<int>(x0 * scale), top = cy + static_cast<int>(z0 * scale);
    FillBox(pm, left, top, cx + static_cast<int>(x1 * scale) - left, cy + static_cast<int>(z1 * scale) - top, rgb);
  };
  box(-22, -14, 22, 14, 0x707078);               // the road
  box(0, 13.1f, 18, 14, 0xA0A0A8);               // the pavement
  box(-18, -10, 18, 10, 0x2C7030);               // the infield
  box(-22.2f, -14.2f, 22.2f, -13.8f, 0xF0F0F0);  // walls
  box(-22.2f, 13.8f, 22.2f, 14.2f, 0xF0F0F0);
  box(-22.2f, -14.2f, -21.8f, 14.2f, 0xF0F0F0);
  box(21.8f, -14.2f, 22.2f, 14.2f, 0xF0F0F0);
  box(-18.2f, -10.2f, 18.2f, -9.8f, 0xF0F0F0);
  box(-18.2f, 9.8f, 18.2f, 10.2f, 0xF0F0F0);
  box(-18.2f, -10.2f, -17.8f, 10.2f, 0xF0F0F0);
  box(17.8f, -10.2f, 18.2f, 10.2f, 0xF0F0F0);
  return pm;
}

// The checkpoint numbers 1..8, one 12-pixel row each, on a transparent ground.
qv_pixelmap* CheckpointNumbers() {
  constexpr int w = 12, row = 12;
  qv_pixelmap* pm = Allocate(QV_PMT_RGB_565, w, row * 8, "CPNUMB");
  if (!pm) return nullptr;
  pm->origin_x = pm->origin_y = 0;
  QvPixelmapFill(pm, 0);
  for (int r = 0; r < 8; ++r) {
    const char digit[2] = {static_cast<char>('1' + r), 0};
    FillBox(pm, 1, r * row + 1, w - 2, row - 2, 0x202020);
    QvPixelmapText(pm, 3, r * row + 3, QvColourToRgb565(0xF0E040), &qv_font_proportional_4x6, digit);
  }
  return pm;
}

// The cars' icons: one 16-pixel row for each entry of the car list (the
// opponents of OPPONENT.TXT, whose index a network player's car choice and a
// car's index are), a car seen from above in the paint of that entry's car
// file: KRUNCHER's and VELVETINE's EAGLE3, Rusty's and Pinky's RIVAL1,
// Grim's RIVAL2; rows for further entries in other colours.
qv_pixelmap* CarIcons() {
  constexpr uint32_t kColours[] = {kEagle3_paint, kEagle3_paint, kRival1_paint, kRival1_paint,
                                   kRival2_paint, 0x40C0C0,      0xE08020,      0xA0A0A0};
  constexpr int w = 24, row = 16, rows = 8;
  qv_pixelmap* pm = Allocate(QV_PMT_RGB_565, w, row * rows, "CARICONS");
  if (!pm) return nullptr;
  pm->origin_x = pm->origin_y = 0;
  QvPixelmapFill(pm, 0);
  for (int r = 0; r < rows; ++r) {
    FillBox(pm, 2, r * row + 4, 20, 8, kColours[r]);
    FillBox(pm, 8, r * row + 5, 6, 6, 0x203040);  // the windscreen
    FillBox(pm, 4, r * row + 2, 4, 2, 0x101010);  // wheels
    FillBox(pm, 16, r * row + 2, 4, 2, 0x101010);
    FillBox(pm, 4, r * row + 12, 4, 2, 0x101010);
    FillBox(pm, 16, r * row + 12, 4, 2, 0x101010);
  }
  return pm;
}

}  // namespace

bool WriteMapImages(const Target& target) {
  qv_pixelmap* meter = Canvas("ALTMETER", 8, 32, 0x303840);
  if (meter) FillBox(meter, 2, 2, 4, 28, 0x60A0E0);
  qv_pixelmap* block = Canvas("LITOPSTAT", 4, 6, 0x40E040);
  return SaveImage(target, "TRK1MAP", TrackMap()) && SaveImage(target, "CPNUMB", CheckpointNumbers()) &&
         SaveImage(target, "ALTMETER", meter) && SaveImage(target, "CARICONS", CarIcons()) &&
         SaveImage(target, "LITOPSTAT", block);
}

}  // namespace sample_data
