// The sample-data generator: each subsystem writes its binary sample files
// through the engine's own writers in a source file of its own, and lists its
// writer in the table of make_sample_data_main.cpp, in load order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/math/qv_math.h"

struct qv_material;
struct qv_model;
struct qv_pixelmap;

namespace sample_data {

// The data directory being written.
struct Target {
  std::string data_dir;
  // folder/file under the data directory, making the folder.
  std::string Path(const char* folder, const char* file) const;
};

// A writer answers false after reporting what it could not write.
struct Writer {
  const char* what;
  bool (*write)(const Target& target);
};

bool WriteTextures(const Target& target);      // PIXELMAP, PALETTES, SHADETAB
bool WriteSceneFiles(const Target& target);    // MATERIAL, MODELS, ACTORS
bool WriteSounds(const Target& target);        // SOUND\*.WAV
bool WriteRegistries(const Target& target);    // REG: palettes, shade tables, pixelmaps (game)
bool WriteEffectsFiles(const Target& target);  // COMMON: the wrecked-car explosion; MODELS: shrapnel (effects)
// SHADETAB depth tables, HORIZON, SHADOW and the mark materials (effects)
bool WriteAtmosphereFiles(const Target& target);
bool WriteFrontEndFiles(const Target& target);  // ANIM, INTRFACE cursors, race pop-ups (front end)
bool WriteFonts(const Target& target);          // mode folders' FONTS: strip and binary fonts (front end)
bool WriteHeadupImages(const Target& target);   // 64X48X8\PIXELMAP: the head-up display's pictures (front end)
bool WriteReplayImages(const Target& target);   // 64X48X8\PIXELMAP: the replay overlay's pictures (front end)
bool WriteMapImages(const Target& target);      // 64X48X8\PIXELMAP: the race maps' pictures (front end)
bool WritePowerupImages(const Target& target);  // 64X48X8\PIXELMAP: the power-ups' and oil spills' pictures (cars)
bool WriteTrackFiles(const Target& target);     // RACES\TRACK1: textures, materials, models, world (game)
bool WriteCarFiles(const Target& target);       // CARS, DRONES: the cars' and the van's models and actors
bool WritePedFiles(const Target& target);       // PEDS: the sample pedestrian's moves and models (ai)
bool WriteFilms(const Target& target);          // CUTSCENE: the cut-scene films (front end)
bool WriteEditorFiles(const Target& target);    // REG and ACTORS: the placement editor's pieces (effects)

// Helpers the writers share (texture_samples.cpp).
qv_pixelmap* Allocate(uint8_t type, int w, int h, const char* name);
// 256 entries, one a row: black, then ramps of eight hues, 31 levels each.
qv_pixelmap* RampPalette(const char* name);
// 256 x 32 INDEX_8: row j shows every palette colour at brightness j / 31.
qv_pixelmap* ShadeTable(qv_pixelmap* palette, const char* name);
// An RGB 5-6-5 picture of one colour (0xRRGGBB).
qv_pixelmap* FlatPicture(const char* name, int w, int h, uint32_t rgb);
// Whether a saver wrote all expected items of path; reported when not.
bool Saved(int written, int expected, const std::string& path);
// Writes pm, RGB 5-6-5 or ARGB 1-5-5-5, as the texture source
// folder/TIFFRGB/file (compressed: LZW); false (reported) when it cannot.
bool SaveTrueColour(const Target& target, const char* file, qv_pixelmap* pm, bool compressed = false,
                    const char* folder = "PIXELMAP");
// Writes pm as folder/file; false (reported) when it cannot.
bool Save(const Target& target, const char* folder, const char* file, qv_pixelmap* pm);
// Writes pm as 64X48X8/PIXELMAP/PIX16/name.PIX and frees it; false when pm is
// NULL or (reported) cannot be written.
bool SavePicture(const Target& target, const char* name, qv_pixelmap* pm);

// The hues of the sample palettes (RampPalette): a colour at a level 1..32 of
// one hue is also a colour of the 8-bit palette, so a picture painted in
// these survives the menu mode's conversion unchanged.
enum : uint32_t {
  kHue_white = 0xFFFFFF,
  kHue_red = 0xFF4040,
  kHue_green = 0x40FF40,
  kHue_blue = 0x4060FF,
  kHue_yellow = 0xFFFF40,
  kHue_cyan = 0x40FFFF,
  kHue_magenta = 0xFF40FF,
  kHue_orange = 0xFF9040,
};
// The sample cars' paint, which every picture of a car shows in its own
// way: the model in the race, the grid image, the portrait in the car
// chooser (the hue nearest it) and the map's and scoreboard's icons.
constexpr uint32_t kEagle3_paint = 0xD02020, kRival1_paint = 0x2060D0, kRival2_paint = 0xE0C020;

constexpr uint32_t Ramp(uint32_t hue, int level) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) out |= ((hue >> shift & 0xFF) * static_cast<uint32_t>(level) / 32) << shift;
  return out;
}

// Painting pictures (picture_painting.cpp) on RGB 5-6-5 pixelmaps drawn from
// the top left; colours are 0xRRGGBB, kTransparent the head-up display's
// see-through black (pixel 0).
constexpr uint32_t kTransparent = 0xFF000000u;
// A w x h picture of one colour (or transparent), origin at the top left.
qv_pixelmap* Canvas(const char* name, int w, int h, uint32_t rgb);
void FillBox(qv_pixelmap* pm, int x, int y, int w, int h, uint32_t rgb);
// Rows y0..y1-1 blend from top to bottom.
void Gradient(qv_pixelmap* pm, int y0, int y1, uint32_t top, uint32_t bottom);
// Lettering in the built-in 7x9 font, each dot a scale x scale block, with a
// shadow (or none: kTransparent); its width in pixels.
void Lettering(qv_pixelmap* pm, int x, int y, int scale, uint32_t rgb, uint32_t shadow, const char* text);
void CentredLettering(qv_pixelmap* pm, int y, int scale, uint32_t rgb, uint32_t shadow, const char* text);
int LetteringWidth(const char* text, int scale);
// Ground from the horizon row down with a road running from the middle of the
// horizon to the bottom edge, white verges and centre dashes.
void RoadToHorizon(qv_pixelmap* pm, int horizon, uint32_t ground, uint32_t road, uint32_t line);
// A car seen from behind standing on row bottom, width pixels wide.
void CarFromBehind(qv_pixelmap* pm, int cx, int bottom, int width, uint32_t body);
// A frame of the given thickness, inset from the edges.
void PictureFrame(qv_pixelmap* pm, int inset, int thickness, uint32_t rgb);

// Model building (track_samples.cpp): quads of one material, each drawn
// from the side its corners run counter-clockwise.
struct Quad {
  qv_vector3 corners[4];
  qv_material* material;
  float u_scale;  // texture repeats per unit along the first edge and the second
  float v_scale;
};
// A registered model of two faces per quad.
qv_model* QuadModel(const char* name, const std::vector<Quad>& quads);
// The faces of the box lo..hi seen from outside (the bottom only when asked).
void AddBoxQuads(std::vector<Quad>* q, const qv_vector3& lo, const qv_vector3& hi, qv_material* material, bool bottom);
// A box of the given half sizes standing on the ground.
qv_model* BoxModel(const char* name, float hx, float hy, float hz, qv_material* material);

}  // namespace sample_data
