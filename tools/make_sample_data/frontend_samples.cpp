// The front end's files: the race, opponent, character-panel and sky
// animations (ANIM), the interface cursors (INTRFACE), the race pop-up images
// and the full-screen pictures of the introduction, the loading screens and
// the close (PIXELMAP).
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
// down one row a frame: an animation whose frames all differ.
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

struct tSample_flic {
  const char* file;
  uint32_t tint;
  int width, height, frames;
  bool flc;  // FLC with pixel-pair deltas, else FLI with line deltas and a copied first frame
};

// An animation through the project's FLIC writer: the first frame sets the
// palette and the whole picture, the others the changes.
bool WriteFlic(const Target& target, const tSample_flic& f) {
  tFlic_writer w;
  FlicBegin(&w, f.width, f.height, f.flc ? 66 : 5, f.flc);
  std::vector<uint8_t> previous = Bands(f.width, f.height, 0);
  FlicBeginFrame(&w);
  FlicColour256(&w, 0, TintRamp(f.tint));
  f.flc ? FlicByteRun(&w, previous) : FlicCopy(&w, previous);
  FlicEndFrame(&w);
  for (int frame = 1; frame < f.frames; ++frame) {
    std::vector<uint8_t> next = Bands(f.width, f.height, frame);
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

// An image folder of n frames NAMEk.PIX (k from 0, two digits from 10 frames).
bool WriteFrames(const Target& target, const char* name, int n, uint32_t rgb) {
  std::string folder = std::string("INTRFACE/") + name + "/PIX16";
  for (int k = 0; k < n; ++k) {
    char frame[24], file[28];
    snprintf(frame, sizeof frame, n > 9 ? "%s%02d" : "%s%d", name, k);
    snprintf(file, sizeof file, "%s.PIX", frame);
    if (!Save(target, folder.c_str(), file, LabelledPicture(frame, 24, 24, rgb + 0x101010u * static_cast<uint32_t>(k))))
      return false;
  }
  return true;
}

constexpr const char* kPopups[] = {"LADY",     "GENT",    "CODGER",   "SPROG",    "GO",       "NUMBER1",  "NUMBER2",
                                   "NUMBER3",  "NUMBER4", "NUMBER5",  "SPLATTER", "PILEDRIV", "EXTRASTY", "ARTISTIC",
                                   "PLAYWITH", "PUNT",    "DROP",     "POLITE",   "2XCOMBO",  "3XCOMBO",  "4XCOMBO",
                                   "5XCOMBO",  "6XCOMBO", "7XCOMBO",  "8XCOMBO",  "9XCOMBO",  "10XCOMBO", "BILLIARD",
                                   "HEADON",   "DESTROY", "CHECKPNT", "TIMEUP",   "RACEOVER", "UWASTED",  "MAD",
                                   "GAMEOVER", "UBROKE",  "ULOST",    "UWON",     "DTIMEOUT"};

// The full-screen pictures, 640 x 480 as the race screen: their names and colours.
constexpr struct {
  const char* name;
  uint32_t rgb;
} kFull_screen_pictures[] = {
    {"intro6", 0x203060}, {"LOADSCRN", 0x303030}, {"intro5", 0x204020}, {"outro1", 0x602020}, {"outro2", 0x603020},
    {"outro3", 0x604020}, {"outro4", 0x605020},   {"outro5", 0x606020}, {"outro6", 0x506020},
};

// A picture of one colour with a lighter frame and its name in the middle.
qv_pixelmap* FullScreenPicture(const char* name, uint32_t rgb) {
  qv_pixelmap* pm = LabelledPicture(name, 640, 480, rgb);
  if (!pm) return nullptr;
  const uint32_t frame = QvColourToRgb565(0xC0C0C0);
  QvPixelmapRectangleFill(pm, 16 - pm->origin_x, 16 - pm->origin_y, 608, 4, frame);
  QvPixelmapRectangleFill(pm, 16 - pm->origin_x, 460 - pm->origin_y, 608, 4, frame);
  QvPixelmapText(pm, 300 - pm->origin_x, 236 - pm->origin_y, 0xFFFF, &qv_font_proportional_7x9, name);
  return pm;
}

}  // namespace

bool WriteFrontEndFiles(const Target& target) {
  // The race's pictures, two mug shots, the character panels and the sky.
  constexpr tSample_flic flics[] = {
      {"RACE1.FLI", 0x80FF80, 64, 40, 2, true}, {"MUG1.FLI", 0xFF8080, 64, 40, 2, true},
      {"MUG2.FLI", 0x8080FF, 64, 40, 3, false}, {"KRUNK.FLI", 0xFFFF80, 64, 40, 4, true},
      {"VELVA.FLI", 0xFF80FF, 64, 40, 4, true}, {"SKY.FLI", 0x80C0FF, 128, 32, 8, true},
  };
  for (const tSample_flic& flic : flics)
    if (!WriteFlic(target, flic)) return false;
  if (!WriteFrames(target, "HANDX", 4, 0x206020) || !WriteFrames(target, "HANDPX", 4, 0x602020) ||
      !WriteFrames(target, "CURSGIBX", 18, 0x400000))
    return false;
  for (const char* name : kPopups) {
    std::string file = std::string(name) + ".PIX";
    if (!Save(target, "PIXELMAP/PIX16", file.c_str(), LabelledPicture(name, 64, 16, 0x303060))) return false;
  }
  // Texture sources, so that every run converts them (and caches them once).
  for (const auto& picture : kFull_screen_pictures) {
    std::string file = std::string(picture.name) + ".TIF";
    if (!SaveTrueColour(target, file.c_str(), FullScreenPicture(picture.name, picture.rgb), true)) return false;
  }
  return true;
}

}  // namespace sample_data
