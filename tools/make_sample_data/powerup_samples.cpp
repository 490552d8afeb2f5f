// The power-ups' and oil spills' pictures for the race's 640x480 mode
// (64X48X8\PIXELMAP\PIX16): the repulsion ring's texture, the three strips of
// four frames an icon fades in and out with, the sample timed power-up's icon
// and the oil texture.
#include <string>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "sample_data.h"

namespace sample_data {
namespace {

// Four frames of size x size side by side, each a shape of the strip's kind
// grown by a quarter more than the last (0 circles, 1 squares, 2 diamonds).
qv_pixelmap* FadeStrip(const char* name, int kind, int size, uint32_t rgb) {
  qv_pixelmap* pm = Allocate(QV_PMT_RGB_565, 4 * size, size, name);
  if (!pm) return nullptr;
  pm->origin_x = pm->origin_y = 0;
  QvPixelmapFill(pm, 0);
  const uint16_t colour = QvColourToRgb565(rgb);
  const int c = size / 2;
  for (int frame = 0; frame < 4; ++frame) {
    const int r = c * (frame + 1) / 4;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const int dx = x - c, dy = y - c;
        const bool inside = kind == 0   ? dx * dx + dy * dy <= r * r
                            : kind == 1 ? dx >= -r && dx < r && dy >= -r && dy < r
                                        : (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) <= r;
        if (inside) QvPixelmapPixelSet(pm, frame * size + x, y, colour);
      }
    }
  }
  return pm;
}

// The repulsion ring's texture: bright bands across a pale ground, so that
// the ring it wraps shows as rings.
qv_pixelmap* RepulsionTexture() {
  qv_pixelmap* pm = Canvas("REPULSE", 16, 16, 0x3090C0);
  if (!pm) return nullptr;
  for (int y = 0; y < 16; y += 4) FillBox(pm, 0, y, 16, 2, 0xC0F0FF);
  return pm;
}

// Oil: a dark ground with the sheen of a slick in streaks across it.
qv_pixelmap* OilTexture() {
  qv_pixelmap* pm = Canvas("OIL", 16, 16, 0x101018);
  if (!pm) return nullptr;
  constexpr uint32_t kSheen[] = {0x283048, 0x302840, 0x203830};
  for (int i = 0; i < 16; ++i) {
    FillBox(pm, i, (i * 5 + 3) % 16, 2, 1, kSheen[i % 3]);
    FillBox(pm, (i * 7 + 2) % 16, i, 1, 1, kSheen[(i + 1) % 3]);
  }
  return pm;
}

}  // namespace

bool WritePowerupImages(const Target& target) {
  return SavePicture(target, "REPULSE", RepulsionTexture()) &&
         SavePicture(target, "CIRCLES", FadeStrip("CIRCLES", 0, 16, 0xF0F0F0)) &&
         SavePicture(target, "SQUARES", FadeStrip("SQUARES", 1, 16, 0xF0D040)) &&
         SavePicture(target, "DIAMONDS", FadeStrip("DIAMONDS", 2, 16, 0x60F060)) &&
         SavePicture(target, "INVULN", FlatPicture("INVULN", 16, 16, 0xC02020)) &&
         SavePicture(target, "OIL", OilTexture());
}

}  // namespace sample_data
