// Painting the sample pictures: flat grounds, gradients, lettering blown up
// from the engine's built-in font, a road running to the horizon, a car seen
// from behind and a frame, on RGB 5-6-5 pixelmaps drawn from the top left.
#include <algorithm>
#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "sample_data.h"

namespace sample_data {
namespace {

// Paints pictures by reducing their shapes to clipped fills one row high. Colours are mixed as
// 24-bit RGB and turned into 5-6-5 just before filling. Boxes, gradients, lettering, the road and
// the car all end in Span, so they may run past the picture's edges. Later fills cover earlier
// ones, which makes the order of drawing part of each picture.
uint16_t Colour(uint32_t rgb) { return QvColourToRgb565(rgb); }

// Blends each channel separately, k = 0 giving a and k = n giving b; n below 1 counts as 1. Keep k
// within 0..n, or a channel can spill into its neighbours. Mix(0x205020, 0, 1, 2) halves each
// channel to 0x102810.
uint32_t Mix(uint32_t a, uint32_t b, int k, int n) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const int ca = static_cast<int>(a >> shift & 0xFF), cb = static_cast<int>(b >> shift & 0xFF);
    out |= static_cast<uint32_t>(ca + (cb - ca) * k / std::max(n, 1)) << shift;
  }
  return out;
}

// x1 is exclusive. A span from -5 to 10 becomes 10 pixels from x = 0, and one that is empty or
// wholly outside draws nothing.
void Span(qv_pixelmap* pm, int x0, int x1, int y, uint16_t colour) {
  x0 = std::max(x0, 0);
  x1 = std::min(x1, static_cast<int>(pm->width));
  if (y >= 0 && y < pm->height && x1 > x0) QvPixelmapRectangleFill(pm, x0, y, x1 - x0, 1, colour);
}

}  // namespace

qv_pixelmap* Canvas(const char* name, int w, int h, uint32_t rgb) {
  qv_pixelmap* pm = Allocate(QV_PMT_RGB_565, w, h, name);
  if (!pm) return nullptr;
  pm->origin_x = pm->origin_y = 0;
  // kTransparent is a marker, so it is tested before conversion and becomes pixel value 0.
  QvPixelmapFill(pm, rgb == kTransparent ? 0 : Colour(rgb));
  return pm;
}

// Unlike Canvas, this leaves the origin as Allocate set it.
qv_pixelmap* FlatPicture(const char* name, int w, int h, uint32_t rgb) {
  qv_pixelmap* pm = Allocate(QV_PMT_RGB_565, w, h, name);
  if (pm) QvPixelmapFill(pm, Colour(rgb));
  return pm;
}

void FillBox(qv_pixelmap* pm, int x, int y, int w, int h, uint32_t rgb) {
  for (int row = y; row < y + h; ++row) Span(pm, x, x + w, row, Colour(rgb));
}

void Gradient(qv_pixelmap* pm, int y0, int y1, uint32_t top, uint32_t bottom) {
  // y1 is exclusive, so dividing by the row count less one lets the last row reach the bottom
  // colour exactly.
  for (int y = y0; y < y1; ++y) Span(pm, 0, pm->width, y, Colour(Mix(top, bottom, y - y0, y1 - y0 - 1)));
}

// The text is measured against a throwaway 1 x 1 pixelmap; if that cannot be allocated the width
// is 0.
int LetteringWidth(const char* text, int scale) {
  qv_pixelmap* probe = Allocate(QV_PMT_RGB_565, 1, 1, "probe");
  const int w = probe ? QvPixelmapTextWidth(probe, &qv_font_proportional_7x9, text) : 0;
  if (probe) QvPixelmapFree(probe);
  return w * scale;
}

void Lettering(qv_pixelmap* pm, int x, int y, int scale, uint32_t rgb, uint32_t shadow, const char* text) {
  const int w = LetteringWidth(text, 1) + 2, h = 12;
  qv_pixelmap* glyphs = Allocate(QV_PMT_RGB_565, w, h, "lettering");
  if (!glyphs) return;
  glyphs->origin_x = glyphs->origin_y = 0;
  QvPixelmapFill(glyphs, 0);
  // Any nonzero pixel here marks a letter, so this small picture serves as a mask for both passes,
  // each set pixel becoming a scale x scale block.
  QvPixelmapText(glyphs, 0, 0, 0xFFFF, &qv_font_proportional_7x9, text);
  // The shadow first, one block down and right, then the letters over it.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0 && shadow == kTransparent) continue;
    // Half a block, but at least one pixel: scale 4 shifts the shadow by 2, scale 1 by 1.
    const int offset = pass == 0 ? std::max(1, scale / 2) : 0;
    const uint16_t colour = Colour(pass == 0 ? shadow : rgb);
    for (int gy = 0; gy < h; ++gy)
      for (int gx = 0; gx < w; ++gx)
        if (QvPixelmapPixelQuery(glyphs, gx, gy))
          for (int r = 0; r < scale; ++r)
            Span(pm, x + gx * scale + offset, x + (gx + 1) * scale + offset, y + gy * scale + r + offset, colour);
  }
  QvPixelmapFree(glyphs);
}

void CentredLettering(qv_pixelmap* pm, int y, int scale, uint32_t rgb, uint32_t shadow, const char* text) {
  // Text wider than the picture gets a negative x and is clipped at both sides.
  Lettering(pm, (pm->width - LetteringWidth(text, scale)) / 2, y, scale, rgb, shadow, text);
}

void RoadToHorizon(qv_pixelmap* pm, int horizon, uint32_t ground, uint32_t road, uint32_t line) {
  const int w = pm->width, h = pm->height, cx = w / 2;
  for (int y = horizon; y < h; ++y) {
    // depth runs from 1 to span at the bottom row. In a 320 x 240 picture with the horizon at 120,
    // the bottom row has half = 4 + 128 = 132, so the road covers x 28 to 291.
    const int depth = y - horizon + 1, span = h - horizon;
    // The road widens from a point on the horizon to most of the bottom edge.
    const int half = 4 + (w * 2 / 5) * depth / span, verge = half / 10 + 1;
    Span(pm, 0, w, y, Colour(Mix(Mix(ground, 0, 1, 2), ground, depth, span)));
    Span(pm, cx - half - verge, cx + half + verge, y, Colour(Ramp(kHue_white, 28)));
    Span(pm, cx - half, cx + half, y, Colour(Mix(Mix(road, 0, 1, 2), road, depth, span)));
    // Centre dashes that grow longer as they come nearer.
    const int dash = 6 + 60 * depth / span;
    // Rows whose sum divides by 3 are gaps. With span 120, depth 60 gives 20 + 10 = 30, a gap, and
    // depth 63 gives 21 + 10 = 31, a painted row.
    if ((depth * 40 / span + depth / std::max(dash / 6, 1)) % 3 != 0)
      Span(pm, cx - 1 - half / 60, cx + 1 + half / 60, y, Colour(line));
  }
}

void CarFromBehind(qv_pixelmap* pm, int cx, int bottom, int width, uint32_t body) {
  // All sizes follow from the width: 140 gives h = 84 and wheel = 20. The body then ends 20 rows
  // above the bottom and hides the upper half of the 40-row wheels.
  const int h = width * 3 / 5, wheel = width / 7;
  const uint32_t dark = Mix(body, 0, 1, 2), glass = Ramp(kHue_blue, 5), tyre = Ramp(kHue_white, 3);
  // Shadow, wheels, body, roof and rear window, lights and a number plate.
  for (int r = 0; r < wheel / 2; ++r) Span(pm, cx - width / 2 - wheel / 2, cx + width / 2 + wheel / 2, bottom - r, 0);
  FillBox(pm, cx - width / 2, bottom - wheel * 2, wheel, wheel * 2, tyre);
  FillBox(pm, cx + width / 2 - wheel, bottom - wheel * 2, wheel, wheel * 2, tyre);
  FillBox(pm, cx - width / 2, bottom - h / 2 - wheel, width, h / 2, body);
  for (int row = 0; row < h / 2; ++row) {
    // Rows count upwards, so the growing inset narrows the roof: at width 140 it goes from 17 to
    // 44 a side.
    const int inset = width / 8 + row * width / (5 * std::max(h / 2, 1));
    Span(pm, cx - width / 2 + inset, cx + width / 2 - inset, bottom - h / 2 - wheel - row,
         Colour(row < 3 ? dark : body));
  }
  const int window_top = bottom - h - wheel + h / 8, window_bottom = bottom - h / 2 - wheel - h / 10;
  for (int y = window_top; y < window_bottom; ++y) {
    // Starts from a larger inset than the roof's, which keeps a rim of body colour beside the
    // glass.
    const int inset = width / 5 + (window_bottom - y) * width / (5 * std::max(h / 2, 1));
    Span(pm, cx - width / 2 + inset, cx + width / 2 - inset, y, Colour(glass));
  }
  FillBox(pm, cx - width / 2 + 4, bottom - h / 2 - wheel + 4, width / 6, h / 10 + 2, Ramp(kHue_red, 30));
  FillBox(pm, cx + width / 2 - 4 - width / 6, bottom - h / 2 - wheel + 4, width / 6, h / 10 + 2, Ramp(kHue_red, 30));
  FillBox(pm, cx - width / 10, bottom - wheel - h / 6, width / 5, h / 10 + 1, Ramp(kHue_white, 30));
  FillBox(pm, cx - width / 2, bottom - wheel - 3, width, 3, dark);
}

void PictureFrame(qv_pixelmap* pm, int inset, int thickness, uint32_t rgb) {
  const int w = pm->width, h = pm->height;
  FillBox(pm, inset, inset, w - 2 * inset, thickness, rgb);
  FillBox(pm, inset, h - inset - thickness, w - 2 * inset, thickness, rgb);
  FillBox(pm, inset, inset, thickness, h - 2 * inset, rgb);
  FillBox(pm, w - inset - thickness, inset, thickness, h - 2 * inset, rgb);
}

}  // namespace sample_data
