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
    if (!Save(target, folder.c_str(), file, FlatPicture(frame, 24, 24, rgb + 0x101010u * static_cast<uint32_t>(k))))
      return false;
  }
  return true;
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

// The full-screen pictures, 640 x 480 as the race screen: the game's name over
// a road running to the horizon with a car on it, in a frame, and a line that
// says what the picture is for; the light changes from one to the next.
constexpr struct {
  const char* name;
  const char* caption;
  uint32_t sky_top, sky_bottom, ground, car;
} kFull_screen_pictures[] = {
    {"intro6", "Mangle the road. Win the race.", 0x102060, 0xF09040, 0x305020, 0xC02020},
    {"LOADSCRN", "Loading...", 0x101830, 0x405080, 0x203018, 0x2050C0},
    {"intro5", "Get ready to race", 0x2060C0, 0xA0D0F0, 0x408030, 0xE0C020},
    {"outro1", "Thanks for playing", 0x200830, 0xF06030, 0x283818, 0xC02020},
    {"outro2", "The road will be waiting", 0x080818, 0x303860, 0x101810, 0x2050C0},
    {"outro3", "Drive safely out there", 0x2060C0, 0xA0D0F0, 0x408030, 0x20A040},
    {"outro4", "Every wreck was a lesson", 0x402010, 0xE0A060, 0x504020, 0xE0C020},
    {"outro5", "See you at the start line", 0x102060, 0xF09040, 0x305020, 0x8040C0},
    {"outro6", "Roadmangler 2", 0x000008, 0x101840, 0x080C08, 0xC02020},
};

qv_pixelmap* FullScreenPicture(const char* name, const char* caption, uint32_t sky_top, uint32_t sky_bottom,
                               uint32_t ground, uint32_t car) {
  constexpr int kHorizon = 250;
  qv_pixelmap* pm = Canvas(name, 640, 480, sky_bottom);
  if (!pm) return nullptr;
  Gradient(pm, 0, kHorizon, sky_top, sky_bottom);
  RoadToHorizon(pm, kHorizon, ground, 0x484850, 0xF0D040);
  CarFromBehind(pm, 320, 446, 220, car);
  CentredLettering(pm, 48, 6, 0xF0C020, 0x301000, "ROADMANGLER 2");
  CentredLettering(pm, 140, 3, 0xFFFFFF, 0x101010, caption);
  PictureFrame(pm, 6, 6, 0x202020);
  PictureFrame(pm, 12, 2, 0xC0C0C0);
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
  for (const auto& popup : kPopups) {
    std::string file = std::string(popup.name) + ".PIX";
    if (!Save(target, "PIXELMAP/PIX16", file.c_str(), Popup(popup.name, popup.caption, popup.rgb))) return false;
  }
  // Texture sources, so that every run converts them (and caches them once).
  for (const auto& picture : kFull_screen_pictures) {
    std::string file = std::string(picture.name) + ".TIF";
    qv_pixelmap* pm = FullScreenPicture(picture.name, picture.caption, picture.sky_top, picture.sky_bottom,
                                        picture.ground, picture.car);
    if (!pm || !SaveTrueColour(target, file.c_str(), pm, true)) return false;
  }
  return true;
}

}  // namespace sample_data
