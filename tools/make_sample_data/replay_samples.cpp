// The replay overlay's pictures for the race's 640x480 mode
// (64X48X8\PIXELMAP\PIX16): the title, the strip of eight buttons, each
// button lit for the state it shows, and the lit camera button. They sit
// where the layout record and the viewer's button rectangles put them.
#include <string>

#include "engine/pixelmap/qv_pixelmap.h"
#include "sample_data.h"

namespace sample_data {
namespace {

// The buttons' rectangles on the screen (left, right), all from y 437 to 475,
// and the strip they lie in.
constexpr int kButton_x[8][2] = {{143, 197}, {199, 250}, {252, 301}, {303, 345},
                                 {347, 397}, {399, 450}, {452, 501}, {503, 559}};
constexpr int kButton_top = 437, kButton_bottom = 475;
constexpr int kStrip_x = 141, kStrip_y = 435, kStrip_w = 421, kStrip_h = 42;

void Triangle(qv_pixelmap* pm, int cx, int cy, int size, bool left, uint32_t rgb) {
  for (int i = 0; i < size; ++i) {
    const int x = left ? cx - size / 2 + i : cx + size / 2 - i;
    FillBox(pm, x, cy - i / 2, 1, i + 1, rgb);
  }
}

// The symbol of button b centred at (cx, cy): bars and triangles as a tape
// deck's, the camera as a box with a lens.
void Symbol(qv_pixelmap* pm, int b, int cx, int cy, uint32_t rgb) {
  switch (b) {
    case 0:
      FillBox(pm, cx - 8, cy - 7, 3, 15, rgb);
      Triangle(pm, cx + 1, cy, 14, true, rgb);
      break;
    case 1:
      Triangle(pm, cx - 5, cy, 12, true, rgb);
      Triangle(pm, cx + 6, cy, 12, true, rgb);
      break;
    case 2:
      Triangle(pm, cx, cy, 14, true, rgb);
      break;
    case 3:
      FillBox(pm, cx - 6, cy - 7, 4, 15, rgb);
      FillBox(pm, cx + 2, cy - 7, 4, 15, rgb);
      break;
    case 4:
      Triangle(pm, cx, cy, 14, false, rgb);
      break;
    case 5:
      Triangle(pm, cx - 6, cy, 12, false, rgb);
      Triangle(pm, cx + 5, cy, 12, false, rgb);
      break;
    case 6:
      Triangle(pm, cx - 1, cy, 14, false, rgb);
      FillBox(pm, cx + 6, cy - 7, 3, 15, rgb);
      break;
    default:
      FillBox(pm, cx - 10, cy - 6, 20, 13, rgb);
      FillBox(pm, cx - 4, cy - 3, 8, 7, 0x101010);
      break;
  }
}

// Button b drawn into pm with its top left at (x, y): a bevelled face and
// its symbol, lit or not.
void Button(qv_pixelmap* pm, int b, int x, int y, bool lit) {
  const int w = kButton_x[b][1] - kButton_x[b][0], h = kButton_bottom - kButton_top;
  FillBox(pm, x, y, w, h, lit ? Ramp(kHue_yellow, 20) : Ramp(kHue_blue, 8));
  FillBox(pm, x, y, w, 2, lit ? Ramp(kHue_yellow, 32) : Ramp(kHue_blue, 16));
  FillBox(pm, x, y + h - 2, w, 2, lit ? Ramp(kHue_orange, 12) : Ramp(kHue_blue, 4));
  Symbol(pm, b, x + w / 2, y + h / 2, lit ? Ramp(kHue_red, 24) : Ramp(kHue_white, 28));
}

bool SaveReplayPicture(const Target& target, const char* name, qv_pixelmap* pm) {
  const std::string file = std::string(name) + ".PIX";
  const bool saved = pm && Save(target, "64X48X8/PIXELMAP/PIX16", file.c_str(), pm);
  if (pm) QvPixelmapFree(pm);
  return saved;
}

}  // namespace

bool WriteReplayImages(const Target& target) {
  const char* title_text = "ACTION REPLAY";
  qv_pixelmap* title = Canvas("REPLAY", 128, 24, kTransparent);
  if (title) {
    FillBox(title, 0, 0, 128, 24, Ramp(kHue_red, 14));
    Lettering(title, (128 - LetteringWidth(title_text, 1)) / 2, 7, 1, Ramp(kHue_white, 32), kTransparent, title_text);
  }
  qv_pixelmap* strip = Canvas("RBUTTONS", kStrip_w, kStrip_h, Ramp(kHue_blue, 3));
  if (strip)
    for (int b = 0; b < 8; ++b) Button(strip, b, kButton_x[b][0] - kStrip_x, kButton_top - kStrip_y, false);
  if (!SaveReplayPicture(target, "REPLAY", title) || !SaveReplayPicture(target, "RBUTTONS", strip)) return false;
  constexpr const char* kLit[8] = {"REWSTART", "REW", "REVPLAY", "PAUSE", "PLAY", "FFWD", "FWDEND", "CAMERA"};
  for (int b = 0; b < 8; ++b) {
    qv_pixelmap* pm = Canvas(kLit[b], kButton_x[b][1] - kButton_x[b][0], kButton_bottom - kButton_top, kTransparent);
    if (pm) Button(pm, b, 0, 0, true);
    if (!SaveReplayPicture(target, kLit[b], pm)) return false;
  }
  return true;
}

}  // namespace sample_data
