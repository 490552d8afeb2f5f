// The front end's files: the race, opponent, car, character-panel, sky and
// track-screen animations and the screens' marks and buttons (ANIM), the
// interface cursors (INTRFACE), the screens' marks, the race pop-up images
// and the full-screen pictures of the introduction, the loading screens and
// the close (PIXELMAP).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "sample_data.h"
#include "tools/flic_writer/flic_writer.h"

namespace sample_data {
namespace {

// A palette of black and a ramp of one tint, and pictures of bands that move
// down one row a frame: an animation whose frames all differ (the default
// picture; the game's own animations paint their own).
std::vector<uint32_t> TintRamp(uint32_t tint) {
  std::vector<uint32_t> colours(256);
  for (uint32_t i = 1; i < 256; ++i)
    colours[i] = (i * (tint >> 16 & 0xFF) / 255) << 16 | (i * (tint >> 8 & 0xFF) / 255) << 8 | i * (tint & 0xFF) / 255;
  return colours;
}

std::vector<uint8_t> Bands(int width, int height, int frame) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(32 + ((y + frame) / 8 % 6) * 40 + x % 8);
  return pixels;
}

// The sky: pale at the horizon (the bottom rows), deeper blue towards the
// top, with lighter bands of haze that move down a row each frame.
std::vector<uint8_t> SkyRows(int width, int height, int frame) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    const int haze = (y + frame) / 4 % 2 == 0 ? 24 : 0;
    const auto index = static_cast<uint8_t>(std::min(255, 150 + y * 80 / height + haze));
    for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y * width + x)] = index;
  }
  return pixels;
}

// The menus show their animations in the front-end palette: black, then
// eight hues (white, red, green, blue, yellow, cyan, magenta, orange) of 32
// levels each. Index of a hue's level 1..32, and the palette itself, which the
// animations carry too so that they look the same wherever they play.
constexpr uint8_t Hue(int hue, int level) { return static_cast<uint8_t>(std::min(32 * hue + level, 255)); }
enum { kWhite, kRed, kGreen, kBlue, kYellow, kCyan, kMagenta, kOrange };

std::vector<uint32_t> HueRamps(uint32_t) {
  constexpr uint32_t kHues[8] = {kHue_white,  kHue_red,  kHue_green,   kHue_blue,
                                 kHue_yellow, kHue_cyan, kHue_magenta, kHue_orange};
  std::vector<uint32_t> colours(256);
  for (int i = 1; i < 256; ++i) colours[static_cast<size_t>(i)] = Ramp(kHues[(i - 1) / 32 % 8], (i - 1) % 32 + 1);
  return colours;
}

// A driver's portrait: head and shoulders against a dark blue studio
// ground, the driver's jacket in its hue and hair at its level of orange
// (brown to fair), eyes and a mouth; a light sweeps the ground across the
// frames and the driver blinks in the last one.
template <int kJacket, int kHair>
std::vector<uint8_t> Portrait(int width, int height, int frame) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
  const int cx = width / 2, cy = height * 9 / 20;
  const int rx = width / 7, ry = height * 11 / 40;
  const int sweep = frame * width / 4;
  auto inside = [](int dx, int dy, int a, int b) { return dx * dx * b * b + dy * dy * a * a <= a * a * b * b; };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int lit = std::max(0, 6 - std::abs(x - sweep) / 3);
      uint8_t index = Hue(kBlue, 3 + y * 4 / height + lit);  // the ground
      if (y > cy + ry - 2 && inside(x - cx, y - height, width * 3 / 8, height / 2)) index = Hue(kJacket, 18);
      if (std::abs(x - cx) <= rx / 3 && y > cy + ry - 4 && y < cy + ry + 3) index = Hue(kOrange, 20);  // neck
      if (inside(x - cx, y - cy, rx, ry)) index = y < cy - ry / 3 ? Hue(kOrange, kHair) : Hue(kOrange, 26);
      pixels[static_cast<size_t>(y * width + x)] = index;
    }
  const bool blink = frame == 3;
  for (int side = -1; side <= 1; side += 2) {
    const int ex = cx + side * rx / 2, ey = cy;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = blink ? 0 : -1; dy <= (blink ? 0 : 1); ++dy)
        pixels[static_cast<size_t>((ey + dy) * width + ex + dx)] = blink ? Hue(kOrange, 18) : Hue(kWhite, 3);
  }
  for (int dx = -rx / 3; dx <= rx / 3; ++dx)
    pixels[static_cast<size_t>((cy + ry / 2) * width + cx + dx)] = Hue(kRed, 14);
  return pixels;
}

// The race's picture: the sample circuit from above, grass round a grey loop
// of road with a white line, the sun's glint moving along it.
std::vector<uint8_t> CircuitView(int width, int height, int frame) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
  const int mx = width / 10, mz = height / 8;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool outer = x >= mx && x < width - mx && y >= mz && y < height - mz;
      const bool inner = x >= 2 * mx && x < width - 2 * mx && y >= 2 * mz && y < height - 2 * mz;
      const bool line =
          outer && !inner &&
          (x == mx * 3 / 2 || x == width - mx * 3 / 2 - 1 || y == mz * 3 / 2 || y == height - mz * 3 / 2 - 1);
      uint8_t index = Hue(kGreen, 10 + (x + y) % 3);  // grass
      if (outer && !inner) index = line ? Hue(kWhite, 30) : Hue(kWhite, 14);
      if (outer && !inner && std::abs(x - (mx + frame * (width - 2 * mx) / 4)) < 2) index = Hue(kYellow, 30);
      pixels[static_cast<size_t>(y * width + x)] = index;
    }
  return pixels;
}

// The track's screen: a chequered flag waving, red and white, in a dark
// frame; the cloth's folds travel across it from frame to frame.
std::vector<uint8_t> WavingFlag(int width, int height, int frame) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
  constexpr int kBorder = 4, kSquare = 8;
  const double pi = 3.14159265358979;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t index = 1;  // the frame
      if (x >= kBorder && x < width - kBorder && y >= kBorder && y < height - kBorder) {
        const double phase = x * 2 * pi / width * 1.5 - frame * pi / 4;
        const int lift = static_cast<int>(std::lround(3 * std::sin(phase)));
        const int shade = static_cast<int>(std::lround(96 + 31 * std::cos(phase)));  // 65 .. 127
        const bool white = ((x / kSquare) + (y + lift + kSquare * 8) / kSquare) % 2 == 0;
        index = static_cast<uint8_t>(white ? 128 + shade : shade);
      }
      pixels[static_cast<size_t>(y * width + x)] = index;
    }
  return pixels;
}

// The flag's palette: 1 the dark frame, 2-127 red by brightness, 129-255
// white (grey) by brightness.
std::vector<uint32_t> FlagColours(uint32_t) {
  std::vector<uint32_t> colours(256);
  colours[1] = 0x202020;
  for (uint32_t i = 2; i < 128; ++i) {
    const uint32_t red = i * 2, white = i * 2;
    colours[i] = red << 16 | (red / 8) << 8 | red / 10;
    colours[128 + i] = white << 16 | white << 8 | white;
  }
  return colours;
}

struct tSample_flic {
  const char* file;
  uint32_t tint;
  int width, height, frames;
  bool flc;  // FLC with pixel-pair deltas, else FLI with line deltas and a copied first frame
  std::vector<uint8_t> (*pixels)(int width, int height, int frame) = Bands;
  std::vector<uint32_t> (*palette)(uint32_t tint) = TintRamp;
  uint16_t speed = 0;  // ms a frame (FLC) or 1/70 s (FLI); 0: 66 ms, or 5 for an FLI
};

// An animation through the project's FLIC writer: the first frame sets the
// palette and the whole picture, the others the changes.
bool WriteFlic(const Target& target, const tSample_flic& f) {
  tFlic_writer w;
  FlicBegin(&w, f.width, f.height, f.speed ? f.speed : f.flc ? 66 : 5, f.flc);
  auto pixels = f.pixels;
  std::vector<uint8_t> previous = pixels(f.width, f.height, 0);
  FlicBeginFrame(&w);
  FlicColour256(&w, 0, f.palette(f.tint));
  f.flc ? FlicByteRun(&w, previous) : FlicCopy(&w, previous);
  FlicEndFrame(&w);
  for (int frame = 1; frame < f.frames; ++frame) {
    std::vector<uint8_t> next = pixels(f.width, f.height, frame);
    FlicBeginFrame(&w);
    f.flc ? FlicDeltaFlc(&w, previous, next) : FlicDeltaFli(&w, previous, next);
    FlicEndFrame(&w);
    previous = next;
  }
  std::string path = target.Path("ANIM", f.file);
  if (FlicSave(path.c_str(), FlicFinish(&w))) return true;
  QvFailure("%s could not be written", path.c_str());
  return false;
}

// An image folder of n frames NAMEk.PIX (k from 0, two digits from 10
// frames), frame k painted by paint(frame name, k).
template <typename Paint>
bool WriteFrames(const Target& target, const char* name, int n, Paint paint) {
  std::string folder = std::string("INTRFACE/") + name + "/PIX16";
  for (int k = 0; k < n; ++k) {
    char frame[24], file[28];
    snprintf(frame, sizeof frame, n > 9 ? "%s%02d" : "%s%d", name, k);
    snprintf(file, sizeof file, "%s.PIX", frame);
    if (!Save(target, folder.c_str(), file, paint(frame, k))) return false;
  }
  return true;
}

// A frame of the mouse pointer: an arrow on a see-through ground, its tip
// where the cursor's drawing puts the mouse for the frame's tilt (half the
// tilt's x offset, 200/480 of its y offset), leaning with the tilt.
qv_pixelmap* PointerFrame(const char* frame, int tilt, uint32_t rgb) {
  constexpr int kX_offsets[] = {6, 8, 16, 36}, kY_offsets[] = {26, 19, 12, 5};
  const int x = kX_offsets[tilt] / 2, y = kY_offsets[tilt] * 200 / 480;
  qv_pixelmap* pm = Canvas(frame, 24, 24, kTransparent);
  for (int row = 0; pm && row < 12; ++row) FillBox(pm, x + (tilt - 2) * row / 4, y + row, 1 + row * 2 / 3, 1, rgb);
  return pm;
}

// A frame of the pointer's trail: a small blob on a see-through ground.
qv_pixelmap* GibletFrame(const char* frame, uint32_t rgb) {
  qv_pixelmap* pm = Canvas(frame, 8, 8, kTransparent);
  if (pm) {
    FillBox(pm, 2, 1, 4, 6, rgb);
    FillBox(pm, 1, 2, 6, 4, rgb);
  }
  return pm;
}

// The race's pop-up pictures: each name and what it says over the track (the
// countdown's numbers as big digits), lettering on a see-through ground.
constexpr struct {
  const char* name;
  const char* caption;
  uint32_t rgb;
} kPopups[] = {
    {"LADY", "LADY!", 0xF080C0},
    {"GENT", "GENT!", 0x80C0F0},
    {"CODGER", "OLD-TIMER!", 0xC0C080},
    {"SPROG", "YOUNGSTER!", 0x80F080},
    {"GO", "GO!", 0x40F040},
    {"NUMBER1", "1", 0xF0D020},
    {"NUMBER2", "2", 0xF0D020},
    {"NUMBER3", "3", 0xF0D020},
    {"NUMBER4", "4", 0xF0D020},
    {"NUMBER5", "5", 0xF0D020},
    {"SPLATTER", "SPLAT!", 0xF04040},
    {"PILEDRIV", "PILE DRIVER!", 0xF08040},
    {"EXTRASTY", "WITH STYLE!", 0xF0C040},
    {"ARTISTIC", "ART ON WHEELS!", 0xC080F0},
    {"PLAYWITH", "NO MERCY!", 0xF04040},
    {"PUNT", "LONG KICK!", 0xF0C040},
    {"DROP", "DROPPED!", 0xF0C040},
    {"POLITE", "POLITE BONUS", 0x80F0F0},
    {"2XCOMBO", "2X COMBO", 0xF0F040},
    {"3XCOMBO", "3X COMBO", 0xF0F040},
    {"4XCOMBO", "4X COMBO", 0xF0F040},
    {"5XCOMBO", "5X COMBO", 0xF0F040},
    {"6XCOMBO", "6X COMBO", 0xF0F040},
    {"7XCOMBO", "7X COMBO", 0xF0F040},
    {"8XCOMBO", "8X COMBO", 0xF0F040},
    {"9XCOMBO", "9X COMBO", 0xF0F040},
    {"10XCOMBO", "10X COMBO", 0xF0F040},
    {"BILLIARD", "BANK SHOT!", 0x80F080},
    {"HEADON", "HEAD-ON!", 0xF06030},
    {"DESTROY", "DESTROYED!", 0xF04040},
    {"CHECKPNT", "CHECKPOINT", 0x40F0F0},
    {"TIMEUP", "TIME UP", 0xF04040},
    {"RACEOVER", "RACE OVER", 0xF0F0F0},
    {"UWASTED", "WASTED!", 0xF04040},
    {"MAD", "MAD DRIVING!", 0xF08040},
    {"GAMEOVER", "GAME OVER", 0xF04040},
    {"UBROKE", "YOU'RE BROKE", 0xF08040},
    {"ULOST", "YOU LOST", 0xF04040},
    {"UWON", "YOU WON!", 0x40F040},
    {"DTIMEOUT", "TIME OUT", 0xF04040},
};

qv_pixelmap* Popup(const char* name, const char* caption, uint32_t rgb) {
  const int scale = caption[1] ? 3 : 8;  // single digits count down large
  const int w = (LetteringWidth(caption, scale) + scale + 7) / 4 * 4, h = 10 * scale + scale;
  qv_pixelmap* pm = Canvas(name, w, h, kTransparent);
  if (pm) Lettering(pm, 2, 2, scale, rgb, 0x080808, caption);
  return pm;
}

// The full-screen pictures of the front end: the game's name over
// a road running to the horizon with a car on it, in a frame, and a line that
// says what the picture is for; the light changes from one to the next.
constexpr struct {
  const char* name;
  const char* caption;
  uint32_t sky, ground, car;  // hues: the sky darkens upwards, the ground towards the horizon
} kFull_screen_pictures[] = {
    {"intro6", "Mangle the road. Win the race.", kHue_orange, kHue_green, kHue_red},
    {"LOADSCRN", "Loading...", kHue_blue, kHue_green, kHue_yellow},
    {"intro5", "Get ready to race", kHue_cyan, kHue_green, kHue_blue},
    {"outro1", "Thanks for playing", kHue_magenta, kHue_green, kHue_red},
    {"outro2", "The road will be waiting", kHue_blue, kHue_green, kHue_orange},
    {"outro3", "Drive safely out there", kHue_cyan, kHue_green, kHue_magenta},
    {"outro4", "Every wreck was a lesson", kHue_orange, kHue_yellow, kHue_blue},
    {"outro5", "See you at the start line", kHue_red, kHue_green, kHue_yellow},
    {"outro6", "Until the next race", kHue_blue, kHue_cyan, kHue_red},
};

// Every colour lies on one of the palette's hues (see Ramp), so the picture
// looks the same in the menu mode's 8 bits as in the race mode's 16. The
// sizes follow the picture: the lettering as large as fits.
qv_pixelmap* FullScreenPicture(const char* name, int w, int h, const char* caption, uint32_t sky, uint32_t ground,
                               uint32_t car) {
  const int horizon = h * 52 / 100, title = w / 107, edge = w / 100;
  qv_pixelmap* pm = Canvas(name, w, h, Ramp(sky, 24));
  if (!pm) return nullptr;
  Gradient(pm, 0, horizon, Ramp(sky, 6), Ramp(sky, 30));
  RoadToHorizon(pm, horizon, Ramp(ground, 20), Ramp(kHue_white, 9), Ramp(kHue_yellow, 30));
  CarFromBehind(pm, w / 2, h * 93 / 100, w * 34 / 100, Ramp(car, 26));
  CentredLettering(pm, h / 10, title, Ramp(kHue_yellow, 32), Ramp(kHue_orange, 6), "ROADMANGLER 2");
  int scale = std::max(title / 2, 1);
  while (scale > 1 && LetteringWidth(caption, scale) > w - 8 * edge) --scale;
  CentredLettering(pm, h * 29 / 100, scale, Ramp(kHue_white, 32), Ramp(kHue_white, 2), caption);
  PictureFrame(pm, edge, edge, Ramp(kHue_white, 4));
  PictureFrame(pm, 2 * edge, std::max(edge / 3, 1), Ramp(kHue_white, 24));
  return pm;
}

// The volume dial of the sound options: 25 frames of 64 x 64 one above the
// other, a needle over a half-disc turning from the left (value 0) to the
// right (value 24).
qv_pixelmap* DialFrames() {
  constexpr int kSize = 64, kFrames = 25, kRadius = 28;
  qv_pixelmap* pm = Canvas("DIALSTCK", kSize, kSize * kFrames, kTransparent);
  if (!pm) return nullptr;
  for (int f = 0; f < kFrames; ++f) {
    const int cx = kSize / 2, cy = f * kSize + 50;
    for (int y = -kRadius; y <= 0; ++y)
      for (int x = -kRadius; x <= kRadius; ++x)
        if (x * x + y * y <= kRadius * kRadius)
          QvPixelmapPixelSet(pm, cx + x, cy + y,
                             QvColourToRgb565(x * x + y * y >= (kRadius - 2) * (kRadius - 2) ? 0xC0C0C0 : 0x303848));
    const double angle = (170.0 - f * 160.0 / (kFrames - 1)) * 3.14159265358979 / 180.0;
    const int nx = cx + static_cast<int>(std::lround(std::cos(angle) * (kRadius - 4)));
    const int ny = cy - static_cast<int>(std::lround(std::sin(angle) * (kRadius - 4)));
    for (int w = -1; w <= 1; ++w) QvPixelmapLine(pm, cx + w, cy, nx + w, ny, QvColourToRgb565(0xFF4020));
  }
  return pm;
}

// The mark beside a race already run: a small yellow disc.
qv_pixelmap* Bullet() {
  qv_pixelmap* pm = Canvas("BULLET", 8, 8, kTransparent);
  for (int y = 0; pm && y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((2 * x - 7) * (2 * x - 7) + (2 * y - 7) * (2 * y - 7) <= 49)
        QvPixelmapPixelSet(pm, x, y, QvColourToRgb565(0xFFE040));
  return pm;
}

// ---------------------------------------------------------------- the screens' panels

// A car from the side on a road, the dashes of its middle line sliding back
// and the wheels' spokes turning from frame to frame, its body in its hue.
template <int kBody>
std::vector<uint8_t> CarFromTheSide(int width, int height, int frame) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
  const int road = height * 3 / 4, body_top = height * 45 / 100, sill = height * 66 / 100;
  const int cabin_top = height * 26 / 100, front = width * 7 / 8, back = width / 8;
  const int radius = height / 7, axle_y = sill;
  const int axles[2] = {width * 27 / 100, width * 74 / 100};
  const double turn = frame * 3.14159265358979 / 4;
  auto put = [&](int x, int y, uint8_t index) {
    if (x >= 0 && x < width && y >= 0 && y < height) pixels[static_cast<size_t>(y * width + x)] = index;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t index = Hue(kBlue, 3 + y * 5 / height);  // the ground
      if (y >= road) index = Hue(kWhite, 7);
      if (y == road + (height - road) / 2 && (x + frame * 8) % 24 < 12) index = Hue(kWhite, 24);
      const int slope = (body_top - y) / 2;  // the cabin narrows upwards
      if (y >= cabin_top && y < body_top && x >= width * 3 / 10 + slope && x < width * 66 / 100 - slope)
        index = x % 24 < 2 ? Hue(kBody, 14) : Hue(kCyan, 12);  // windows and pillars
      if (y >= body_top && y < sill + 2 && x >= back && x < front) index = Hue(kBody, y == body_top ? 28 : 20);
      if (y >= body_top + 2 && y < body_top + 6 && x >= front - 4 && x < front) index = Hue(kYellow, 32);
      pixels[static_cast<size_t>(y * width + x)] = index;
    }
  for (int cx : axles) {
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx) {
        const int d2 = dx * dx + dy * dy;
        if (d2 <= radius * radius)
          put(cx + dx, axle_y + dy, d2 * 4 <= radius * radius ? Hue(kWhite, 18) : Hue(kWhite, 3));
      }
    for (int r = 0; r < radius; ++r)
      put(cx + static_cast<int>(std::lround(std::cos(turn) * r)),
          axle_y + static_cast<int>(std::lround(std::sin(turn) * r)), Hue(kWhite, 28));
  }
  return pixels;
}

// The race's information picture: the circuit's plan on a dark grid, its
// start line chequered and a marker running once round the loop.
std::vector<uint8_t> CircuitPlan(int width, int height, int frame) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
  const int left = width / 10, right = width - width / 10 - 1, top = height / 7, bottom = height - height / 7 - 1;
  const int perimeter = 2 * (right - left + bottom - top);
  const int marker = frame * perimeter / 8;
  // The point of the loop at distance d along it, clockwise from its top left.
  auto along = [&](int d, int* x, int* y) {
    const int w = right - left, h = bottom - top;
    if (d < w)
      *x = left + d, *y = top;
    else if (d < w + h)
      *x = right, *y = top + d - w;
    else if (d < 2 * w + h)
      *x = right - (d - w - h), *y = bottom;
    else
      *x = left, *y = bottom - (d - 2 * w - h);
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t index = x % 10 == 0 || y % 10 == 0 ? Hue(kBlue, 8) : Hue(kBlue, 4);
      const bool on_loop =
          ((x >= left - 1 && x <= right + 1) && (std::abs(y - top) <= 1 || std::abs(y - bottom) <= 1)) ||
          ((y >= top - 1 && y <= bottom + 1) && (std::abs(x - left) <= 1 || std::abs(x - right) <= 1));
      if (on_loop) index = Hue(kYellow, 26);
      const int start = (left + right) / 2;
      if (on_loop && y <= top + 1 && x >= start && x < start + 4)
        index = (x + y) % 2 ? Hue(kWhite, 32) : Hue(kWhite, 2);
      pixels[static_cast<size_t>(y * width + x)] = index;
    }
  int mx = 0, my = 0;
  along(marker, &mx, &my);
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      if (mx + dx >= 0 && mx + dx < width && my + dy >= 0 && my + dy < height)
        pixels[static_cast<size_t>((my + dy) * width + mx + dx)] = Hue(kRed, 30);
  return pixels;
}

// ---------------------------------------------------------------- the screens' marks and buttons
// These play over the drawn screens: pixel 0 lets the screen show through.

// A radio or check mark, 8 x 8 with the mark's 7 x 7 from row 1, in the
// colours the screens draw it with: the lit core grows out of the unlit mark
// (kOn) or shrinks into it over three frames.
template <bool kOn>
std::vector<uint8_t> MarkTurning(int width, int height, int frame) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
  const int half = kOn ? frame + 1 : 1 - frame;  // of the lit core; below 0 none
  for (int y = 1; y < height && y < 8; ++y)
    for (int x = 0; x < width && x < 7; ++x) {
      const bool lit = std::abs(x - 3) <= half && std::abs(y - 4) <= half;
      pixels[static_cast<size_t>(y * width + x)] = lit ? Hue(kYellow, 29) : Hue(kWhite, 10);
    }
  return pixels;
}

// A screen's still: its quiet ground, a dark blue deepening down the screen.
std::vector<uint8_t> ScreenStill(int width, int height, int) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
  for (int y = 0; y < height; ++y) std::fill_n(pixels.begin() + y * width, width, Hue(kBlue, 8 - y * 5 / height));
  return pixels;
}

// A screen opening (kIn: lines of its still's blue close in from the top
// and the bottom edge, a pair more each frame) or closing (they spread out
// from the middle); pixel 0 lets the screen show through.
template <bool kIn>
std::vector<uint8_t> ScreenLines(int width, int height, int frame) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
  const int pitch = height / 8;
  for (int line = kIn ? 0 : 3 - frame; line <= (kIn ? frame : 3); ++line)
    for (int y : {line * pitch, height - 1 - line * pitch})
      std::fill_n(pixels.begin() + y * width, width, Hue(kBlue, 8 - y * 5 / height));
  return pixels;
}

// A button greyed from left to right: a grey stipple over a quarter more of
// it each frame.
std::vector<uint8_t> GreyingVeil(int width, int height, int frame) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < (frame + 1) * width / 4 && x < width; ++x)
      if ((x + y) % 2 == 0) pixels[static_cast<size_t>(y * width + x)] = Hue(kWhite, 8);
  return pixels;
}

// A button pressed: a frame round its edge thickening inwards a pixel a
// frame, bright (kLit) or dark.
template <bool kLit>
std::vector<uint8_t> ButtonFrameClosing(int width, int height, int frame) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int edge = std::min({x, y, width - 1 - x, height - 1 - y});
      if (edge <= frame)
        pixels[static_cast<size_t>(y * width + x)] = kLit ? Hue(kYellow, 32 - 3 * edge) : Hue(kBlue, 6);
    }
  return pixels;
}

// A row lighting up (kLit) or going out: a one-pixel frame round its edge
// that brightens to yellow, or darkens from it to the ground's blue.
template <bool kLit>
std::vector<uint8_t> RowFrameGlowing(int width, int height, int frame) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
  const int level = kLit ? 8 + 8 * frame : 32 - 9 * frame;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (std::min({x, y, width - 1 - x, height - 1 - y}) == 0)
        pixels[static_cast<size_t>(y * width + x)] = kLit || frame < 3 ? Hue(kYellow, level) : Hue(kBlue, 6);
  return pixels;
}

// An arrow pressed (kUp points up): bright, then back to its drawn colour.
template <bool kUp>
std::vector<uint8_t> ArrowPressed(int width, int height, int frame) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
  const uint8_t colours[3] = {Hue(kYellow, 32), Hue(kYellow, 26), Hue(kWhite, 18)};
  for (int y = 0; y < height; ++y) {
    const int row = kUp ? y : height - 1 - y;
    const int half = row * (width / 2) / std::max(height - 1, 1);
    for (int x = width / 2 - 1 - half; x <= width / 2 + half; ++x)
      if (x >= 0 && x < width) pixels[static_cast<size_t>(y * width + x)] = colours[std::min(frame, 2)];
  }
  return pixels;
}

// The choices' glows and flashes the screens' interface records name: NAMEGL lighting a
// frame round the choice, NAMEFL letting it go out, at the choice's size;
// numbered ones NAMEnnGL and NAMEnnFL for nn from first to last.
constexpr struct {
  const char* name;
  int first, last;  // -1: not numbered
  int width, height;
} kChoice_glows[] = {
    // The front-end and in-race menus' buttons.
    {"MAI2N1", -1, -1, 128, 13},
    {"MAI2NN", -1, -1, 128, 13},
    {"MAI2OP", -1, -1, 128, 13},
    {"MAI2LD", -1, -1, 128, 13},
    {"MAI2QT", -1, -1, 128, 13},
    {"MAINCN", -1, -1, 128, 13},
    {"MAINRC", -1, -1, 128, 13},
    {"MAINAR", -1, -1, 128, 13},
    {"MAINOP", -1, -1, 128, 13},
    {"MAINLD", -1, -1, 128, 13},
    {"MAINSV", -1, -1, 128, 13},
    {"MAINAB", -1, -1, 128, 13},
    {"MAINQT", -1, -1, 128, 13},
    // A driver's panel, the difficulties, the game types, the network
    // options' and the graphics' rows, the key mapping's buttons, the volume
    // dials, the panel's and the grid's arrows.
    {"NEWGHL", -1, -1, 128, 100},
    {"SKILL1", -1, -1, 100, 13},
    {"SKILL2", -1, -1, 100, 13},
    {"SKILL3", -1, -1, 100, 13},
    {"NCHO", 0, 6, 154, 11},
    {"NOPT", 0, 4, 291, 11},
    {"NOPT", 6, 11, 291, 11},
    {"GRPH", 0, 11, 305, 12},
    {"CNTLDN", -1, -1, 66, 13},
    {"SNDOOL", -1, -1, 64, 64},
    {"2BUTON", -1, -1, 16, 12},
    {"GRIDLF", -1, -1, 16, 12},
    {"GRIDRT", -1, -1, 16, 12},
};

// The buttons pressed, a bright frame closing in, at their buttons' sizes.
constexpr struct {
  const char* file;
  int width;
} kButton_presses[] = {
    {"MAINCNIN.FLI", 128}, {"SKILLIN.FLI", 100},  {"NEWNSTIN.FLI", 90},  {"NOPTDEIN.FLI", 76},  {"NEWGDNIN.FLI", 100},
    {"NCHOOPIN.FLI", 100}, {"STRTCRIN.FLI", 120}, {"STRTPSIN.FLI", 120}, {"STRTCCIN.FLI", 120}, {"STRTSRIN.FLI", 120},
    {"OPTNSNIN.FLI", 100}, {"OPTNGRIN.FLI", 100}, {"OPTNCNIN.FLI", 100}, {"CNTLMRIN.FLI", 66},  {"CNTLDFIN.FLI", 66},
    {"CNTLCAIN.FLI", 66},  {"NTSHENIN.FLI", 90},  {"NTSHSTIN.FLI", 90},  {"NTSCLVIN.FLI", 90},
};

// The screens' stills, and the animations that open and close them.
constexpr const char* kStills[] = {"MAI2STIL.FLI", "CNTLSTIL.FLI", "STRTSTIL.FLI", "GRIDSTIL.FLI",
                                   "NTSHSTIL.FLI", "NTSXSTIL.FLI", "NTSCSTIL.FLI"};
constexpr const char* kOpenings[] = {"MAI2COME.FLI", "NEWGCOME.FLI", "SKILCOME.FLI", "NEWNCOME.FLI", "NOPTCOME.FLI",
                                     "NCHOCOME.FLI", "OPTNCOME.FLI", "CNTLCOME.FLI", "GRPHCOME.FLI", "SNDOCOME.FLI",
                                     "CHRCCOME.FLI", "NRACCOME.FLI", "CHCRCOME.FLI", "NCARCOME.FLI", "STRTCOME.FLI"};
constexpr const char* kClosings[] = {"NEWGAWAY.FLI", "SKILAWAY.FLI", "NEWNAWAY.FLI",
                                     "NOPTAWAY.FLI", "OPTNAWAY.FLI", "CHRCAWAY.FLI"};

bool WriteScreenFlics(const Target& target) {
  for (const auto& g : kChoice_glows)
    for (int n = g.first; n <= std::max(g.first, g.last); ++n) {
      char number[12] = "";
      if (n >= 0) snprintf(number, sizeof number, "%02d", n);
      const std::string stem = std::string(g.name) + number;
      const std::string glow = stem + "GL.FLI", flash = stem + "FL.FLI";
      if (!WriteFlic(target, {glow.c_str(), 0, g.width, g.height, 4, true, RowFrameGlowing<true>, HueRamps, 40}) ||
          !WriteFlic(target, {flash.c_str(), 0, g.width, g.height, 4, true, RowFrameGlowing<false>, HueRamps, 40}))
        return false;
    }
  for (const auto& press : kButton_presses)
    if (!WriteFlic(target, {press.file, 0, press.width, 13, 4, true, ButtonFrameClosing<true>, HueRamps, 40}))
      return false;
  for (const char* still : kStills)
    if (!WriteFlic(target, {still, 0, 320, 200, 1, true, ScreenStill, HueRamps})) return false;
  for (const char* opening : kOpenings)
    if (!WriteFlic(target, {opening, 0, 320, 200, 4, true, ScreenLines<true>, HueRamps, 40})) return false;
  for (const char* closing : kClosings)
    if (!WriteFlic(target, {closing, 0, 320, 200, 4, true, ScreenLines<false>, HueRamps, 40})) return false;
  return true;
}

// A disabled choice's face with what is missing written on it.
qv_pixelmap* MissingChoice(const char* name, int w, int h, const char* caption) {
  qv_pixelmap* pm = Canvas(name, w, h, Ramp(kHue_white, 5));
  if (pm)
    Lettering(pm, (w - LetteringWidth(caption, 1)) / 2, (h - 9) / 2, 1, Ramp(kHue_white, 13), kTransparent, caption);
  return pm;
}

}  // namespace

bool WriteFrontEndFiles(const Target& target) {
  // The race's pictures (the start-race panel's width), the drivers'
  // portraits (mug shots and the character panels), the cars' portraits,
  // the sky and the track's screen.
  constexpr tSample_flic flics[] = {
      {"RACE1.FLI", 0, 140, 72, 4, true, CircuitView, HueRamps},
      {"RACE1INF.FLI", 0, 140, 72, 8, true, CircuitPlan, HueRamps},
      {"MUG1.FLI", 0, 128, 96, 4, true, Portrait<kGreen, 8>, HueRamps},
      {"MUG2.FLI", 0, 128, 96, 4, false, Portrait<kMagenta, 22>, HueRamps},
      {"MUG3.FLI", 0, 128, 96, 4, true, Portrait<kYellow, 4>, HueRamps},
      {"KRUNK.FLI", 0, 128, 96, 4, true, Portrait<kRed, 6>, HueRamps},
      {"VELVA.FLI", 0, 128, 96, 4, true, Portrait<kCyan, 28>, HueRamps},
      {"EAGLECAR.FLI", 0, 128, 72, 4, true, CarFromTheSide<kRed>, HueRamps},
      // The portraits in the hues of the cars' paint (kEagle3_paint and so on).
      {"RIVL1CAR.FLI", 0, 128, 72, 4, true, CarFromTheSide<kBlue>, HueRamps},
      {"RIVL2CAR.FLI", 0, 128, 72, 4, true, CarFromTheSide<kYellow>, HueRamps},
      {"SKY.FLI", 0x80C0FF, 128, 32, 8, true, SkyRows},
      {"SCREEN.FLI", 0, 64, 64, 8, true, WavingFlag, FlagColours},
      // The screens' marks and buttons, played over them: the radio and
      // check marks turning on and off, the in-race menu's recover and
      // abandon buttons greyed, the line-up's view button pressed and let
      // go, the key mapping's accept button pressed and its key-map row
      // lighting up and going out, the start-race panel's arrows pressed.
      {"RADBUTON.FLI", 0, 8, 8, 3, true, MarkTurning<true>, HueRamps, 40},
      {"RADBUTOF.FLI", 0, 8, 8, 3, true, MarkTurning<false>, HueRamps, 40},
      {"CHCKBXON.FLI", 0, 8, 8, 3, true, MarkTurning<true>, HueRamps, 40},
      {"CHCKBXOF.FLI", 0, 8, 8, 3, true, MarkTurning<false>, HueRamps, 40},
      {"MAINRCGY.FLI", 0, 128, 13, 4, true, GreyingVeil, HueRamps, 40},
      {"MAINARGY.FLI", 0, 128, 13, 4, true, GreyingVeil, HueRamps, 40},
      {"BKBUTON.FLI", 0, 70, 13, 4, true, ButtonFrameClosing<true>, HueRamps, 40},
      {"BKBUTOFF.FLI", 0, 70, 13, 4, true, ButtonFrameClosing<false>, HueRamps, 40},
      {"CNTLDNIN.FLI", 0, 66, 13, 4, true, ButtonFrameClosing<true>, HueRamps, 40},
      {"CNTL00GL.FLI", 0, 60, 14, 4, true, RowFrameGlowing<true>, HueRamps, 40},
      {"CNTL00FL.FLI", 0, 60, 14, 4, true, RowFrameGlowing<false>, HueRamps, 40},
      {"VWOPUPIN.FLI", 0, 16, 12, 3, true, ArrowPressed<true>, HueRamps, 50},
      {"VWOPDWIN.FLI", 0, 16, 12, 3, true, ArrowPressed<false>, HueRamps, 50},
      {"GRIDLFIN.FLI", 0, 16, 12, 3, true, ArrowPressed<true>, HueRamps, 50},
      {"GRIDRTIN.FLI", 0, 16, 12, 3, true, ArrowPressed<false>, HueRamps, 50},
      // What the screens' interface records name beside: the quit question's, the
      // line-up's and the summaries' buttons glowing, flashing and pressed,
      // and their stills (the quit question's one of three).
      {"BGBUTTGL.FLI", 0, 70, 13, 4, true, RowFrameGlowing<true>, HueRamps, 40},
      {"BGBUTTFL.FLI", 0, 70, 13, 4, true, RowFrameGlowing<false>, HueRamps, 40},
      {"QUITOKIN.FLI", 0, 70, 13, 4, true, ButtonFrameClosing<true>, HueRamps, 40},
      {"CANBUTIN.FLI", 0, 70, 13, 4, true, ButtonFrameClosing<true>, HueRamps, 40},
      {"DNEBUTIN.FLI", 0, 64, 13, 4, true, ButtonFrameClosing<true>, HueRamps, 40},
      {"BGBUT8GL.FLI", 0, 70, 13, 4, true, RowFrameGlowing<true>, HueRamps, 40},
      {"BGBUT8FL.FLI", 0, 70, 13, 4, true, RowFrameGlowing<false>, HueRamps, 40},
      {"BKBUT8IN.FLI", 0, 70, 13, 4, true, ButtonFrameClosing<true>, HueRamps, 40},
      {"DNBUT8IN.FLI", 0, 64, 13, 4, true, ButtonFrameClosing<true>, HueRamps, 40},
      {"QUT1STIL.FLI", 0, 320, 200, 1, true, ScreenStill, HueRamps},
      {"QUT2STIL.FLI", 0, 320, 200, 1, true, ScreenStill, HueRamps},
      {"QUT3STIL.FLI", 0, 320, 200, 1, true, ScreenStill, HueRamps},
      {"SUM1STIL.FLI", 0, 320, 200, 1, true, ScreenStill, HueRamps},
      {"SUM2STIL.FLI", 0, 320, 200, 1, true, ScreenStill, HueRamps},
      {"NSUMSTIL.FLI", 0, 320, 200, 1, true, ScreenStill, HueRamps},
  };
  for (const tSample_flic& flic : flics)
    if (!WriteFlic(target, flic)) return false;
  if (!WriteScreenFlics(target)) return false;
  // The mouse pointer with its button up and down, and its trail.
  auto pointer = [](uint32_t rgb) {
    return [rgb](const char* frame, int tilt) { return PointerFrame(frame, tilt, rgb); };
  };
  auto giblet = [](const char* frame, int k) {
    return GibletFrame(frame, 0x802020 + 0x080808u * static_cast<uint32_t>(k));
  };
  if (!WriteFrames(target, "HANDX", 4, pointer(0x60E060)) || !WriteFrames(target, "HANDPX", 4, pointer(0xE06060)) ||
      !WriteFrames(target, "CURSGIBX", 18, giblet))
    return false;
  // The marks of the car chooser (a car another player took) and of the
  // start-race panel (an opponent already wasted), and the options menu's
  // sound choice where the game has no sound.
  if (!Save(target, "PIXELMAP/PIX16", "DIALSTCK.PIX", DialFrames()) ||
      !Save(target, "PIXELMAP/PIX16", "BULLET.PIX", Bullet()) ||
      !Save(target, "PIXELMAP/PIX16", "TAKEN.PIX", Popup("TAKEN", "TAKEN", 0xF04040)) ||
      !Save(target, "PIXELMAP/PIX16", "DECEASED.PIX", Popup("DECEASED", "WASTED", 0xF04040)) ||
      !Save(target, "PIXELMAP/PIX16", "NOSNDOPT.PIX", MissingChoice("NOSNDOPT", 100, 13, "No sound")))
    return false;
  for (const auto& popup : kPopups) {
    std::string file = std::string(popup.name) + ".PIX";
    if (!Save(target, "PIXELMAP/PIX16", file.c_str(), Popup(popup.name, popup.caption, popup.rgb))) return false;
  }
  // Texture sources, so that every run converts them (and caches them once).
  // The front end shows them in its mode, 320 x 200 (doubled on the display).
  for (const auto& picture : kFull_screen_pictures) {
    std::string file = std::string(picture.name) + ".TIF";
    qv_pixelmap* pm =
        FullScreenPicture(picture.name, 320, 200, picture.caption, picture.sky, picture.ground, picture.car);
    const bool saved = pm && SaveTrueColour(target, file.c_str(), pm, true, "32X20X8/PIXELMAP");
    if (pm) QvPixelmapFree(pm);
    if (!saved) return false;
  }
  // The loading picture at the race's size too: the movie recorder's banner.
  qv_pixelmap* banner = FullScreenPicture("LOADSCRN", 640, 480, "Action replay", kHue_blue, kHue_green, kHue_yellow);
  const bool saved = banner && Save(target, "64X48X8/PIXELMAP/PIX16", "LOADSCRN.PIX", banner);
  if (banner) QvPixelmapFree(banner);
  return saved;
}

}  // namespace sample_data
