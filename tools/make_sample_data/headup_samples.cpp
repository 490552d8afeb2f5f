// The head-up display's pictures for the race's 640x480 mode
// (64X48X8\PIXELMAP\PIX16): the rev counter's 13 steps, the gauge texture
// with its icons and blocks, the frame's curves, the timer panels and the grey
// top, and the network scoreboard's position digits.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "sample_data.h"

namespace sample_data {
namespace {

// A w x h picture filled with one colour, with a lighter edge along its top
// and a darker one along its bottom.
qv_pixelmap* Panel(const char* name, int w, int h, uint32_t rgb) {
  qv_pixelmap* pm = Allocate(QV_PMT_RGB_565, w, h, name);
  if (!pm) return nullptr;
  pm->origin_x = pm->origin_y = 0;  // drawn from the top left
  QvPixelmapFill(pm, QvColourToRgb565(rgb));
  QvPixelmapRectangleFill(pm, 0, 0, w, 1, QvColourToRgb565(rgb | 0x404040));
  QvPixelmapRectangleFill(pm, 0, h - 1, w, 1, QvColourToRgb565(rgb >> 1 & 0x7F7F7F));
  return pm;
}

// Rev counter step k of 13: a bar filled k / 13 of its length, green to red.
qv_pixelmap* RevStep(const char* name, int k) {
  constexpr int w = 96, h = 16;
  qv_pixelmap* pm = Panel(name, w, h, 0x202830);
  if (!pm) return nullptr;
  const int filled = (w - 4) * k / 13;
  for (int x = 0; x < filled; ++x) {
    const uint32_t red = static_cast<uint32_t>(x * 255 / (w - 4)), green = 255 - red;
    QvPixelmapRectangleFill(pm, 2 + x, 3, 1, h - 6, QvColourToRgb565(red << 16 | green << 8 | 0x20));
  }
  return pm;
}

// A piece of the head-up frame: a rounded rim along the top and the ends, the
// rest transparent so that the instruments under it show.
qv_pixelmap* Curve(const char* name, int w, int h) {
  qv_pixelmap* pm = Allocate(QV_PMT_RGB_565, w, h, name);
  if (!pm) return nullptr;
  pm->origin_x = pm->origin_y = 0;
  QvPixelmapFill(pm, 0);
  const uint16_t rim = QvColourToRgb565(0x6080B0), shade = QvColourToRgb565(0x304060);
  for (int x = 0; x < w; ++x) {
    // The rim drops towards both ends in a quarter circle of radius h.
    const int end = std::min(x, w - 1 - x);
    const int top = end >= h ? 0 : h - static_cast<int>(std::sqrt(static_cast<double>(h * h - (h - end) * (h - end))));
    for (int t = 0; t < 3 && top + t < h; ++t) QvPixelmapPixelSet(pm, x, top + t, t == 0 ? rim : shade);
  }
  return pm;
}

// A timer panel: the panel's ground in a bezel with a stopwatch's crown on top.
qv_pixelmap* TimerPanel(const char* name) {
  qv_pixelmap* pm = Panel(name, 64, 64, 0x283040);
  if (!pm) return nullptr;
  PictureFrame(pm, 2, 2, 0x90A0C0);
  FillBox(pm, 28, 0, 8, 4, 0x90A0C0);
  return pm;
}

// A gauge icon: the letter on a coloured square.
qv_pixelmap* Icon(const char* name, const char* letter, uint32_t rgb) {
  qv_pixelmap* pm = Panel(name, 12, 15, rgb);
  if (pm) QvPixelmapText(pm, 3, 4, 0xFFFF, &qv_font_proportional_4x6, letter);
  return pm;
}

// The network scoreboard's position digits 1..6, one 16-pixel row each, on
// a transparent ground.
qv_pixelmap* PositionDigits() {
  constexpr int w = 12, row = 16, rows = 6;
  qv_pixelmap* pm = Allocate(QV_PMT_RGB_565, w, row * rows, "HDIGITS");
  if (!pm) return nullptr;
  pm->origin_x = pm->origin_y = 0;
  QvPixelmapFill(pm, 0);
  for (int r = 0; r < rows; ++r) {
    const char digit[2] = {static_cast<char>('1' + r), 0};
    QvPixelmapText(pm, 2, r * row + 3, QvColourToRgb565(0xF0E040), &qv_font_proportional_7x9, digit);
  }
  return pm;
}

}  // namespace

bool WriteHeadupImages(const Target& target) {
  if (!SavePicture(target, "HDIGITS", PositionDigits())) return false;
  for (int k = 1; k <= 13; ++k) {
    char name[8];
    snprintf(name, sizeof name, "REV%d", k);
    if (!SavePicture(target, name, RevStep(name, k))) return false;
  }
  const struct {
    const char* name;
    int w, h;
    uint32_t rgb;
  } panels[] = {
      {"POWERBAR", 128, 16, 0x182028}, {"ICONTEST", 16, 16, 0x606060}, {"GREYTOP5", 64, 128, 0x505860},
      {"GREYBLOC1", 4, 4, 0x707070},   {"LITBLOC1", 4, 4, 0xF0E040},   {"GRNBLOCK1", 4, 4, 0x30A030},
  };
  for (const auto& p : panels)
    if (!SavePicture(target, p.name, Panel(p.name, p.w, p.h, p.rgb))) return false;
  if (!SavePicture(target, "TIMERLHS", TimerPanel("TIMERLHS")) ||
      !SavePicture(target, "TIMERRHS", TimerPanel("TIMERRHS")) ||
      !SavePicture(target, "HUDCURVE1", Curve("HUDCURVE1", 256, 58)) ||
      !SavePicture(target, "HUDCURVE2", Curve("HUDCURVE2", 216, 58)) ||
      !SavePicture(target, "HUDCURVE3", Curve("HUDCURVE3", 164, 35)))
    return false;
  return SavePicture(target, "ICONARMOUR", Icon("ICONARMOUR", "A", 0x2060C0)) &&
         SavePicture(target, "ICONPOWER", Icon("ICONPOWER", "P", 0xC04020)) &&
         SavePicture(target, "ICONOFFENSE", Icon("ICONOFFENSE", "O", 0x20A040));
}

}  // namespace sample_data
