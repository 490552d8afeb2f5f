// The effects' pictures and models: the frames of the wrecked-car explosion
// that the general settings name (COMMON\EXPLODE), the 20 flame frames
// (COMMON\FLAMES), the splash images (COMMON\SPLSHBLU), the smoke texture
// (PIXELMAP\SMOKE.PIX) and the two shapes of flying shrapnel (MODELS\FRAG4.DAT
// and FRAG5.DAT).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "sample_data.h"

namespace sample_data {
namespace {

// A fragment: points of a small solid and its faces (counter-clockwise from
// outside). The faces take the piece actor's material.
qv_model* Fragment(const char* name, const float (*points)[3], int point_count, const uint16_t (*faces)[3],
                   int face_count) {
  qv_model* m = QvModelAllocate(name, point_count, face_count);
  for (int i = 0; i < point_count; ++i) m->vertices[i].p = {{points[i][0], points[i][1], points[i][2]}};
  for (int f = 0; f < face_count; ++f) {
    for (int k = 0; k < 3; ++k) m->faces[f].vertices[k] = faces[f][k];
    m->faces[f].smoothing = 1;
  }
  return m;
}

// A soft grey-white disc, see-through outside: the pixelmap folder's
// SMOKE.PIX, which the smoke and dust tint with their colours.
qv_pixelmap* SmokeTexture() {
  constexpr int kSize = 32;
  qv_pixelmap* pm = Allocate(kQvPmtArgb1555, kSize, kSize, "SMOKE");
  if (!pm) return nullptr;
  pm->origin_x = pm->origin_y = 0;
  QvPixelmapFill(pm, 0);
  const float c = (kSize - 1) / 2.0f;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const float d = std::sqrt((x - c) * (x - c) + (y - c) * (y - c)) / c;
      if (d >= 1) continue;
      const auto level = static_cast<uint32_t>(31 - 15 * d);  // 5 bits a channel
      QvPixelmapPixelSet(pm, x, y, 0x8000u | level << 10 | level << 5 | level);
    }
  return pm;
}

// The 20 frames of a flame's life, a file each in the image folder
// COMMON\FLAMES (in frame order by name): a tongue of fire, see-through
// around it, that rises, flickers and dies down.
bool SaveFlames(const Target& target) {
  constexpr int kFrames = 20, kWidth = 16, kHeight = 32;
  for (int f = 0; f < kFrames; ++f) {
    char name[16], file[20];
    snprintf(name, sizeof name, "FLAME%02d", f);
    snprintf(file, sizeof file, "%s.PIX", name);
    qv_pixelmap* pm = Allocate(kQvPmtArgb1555, kWidth, kHeight, name);
    if (!pm) return false;
    pm->origin_x = pm->origin_y = 0;
    QvPixelmapFill(pm, 0);
    // The tongue grows over the first half of its life and shrinks over the second.
    const float life = f < kFrames / 2 ? (f + 1) / (kFrames / 2.0f) : (kFrames - f) / (kFrames / 2.0f);
    const float top = kHeight * (1 - 0.9f * life);
    for (int y = 0; y < kHeight; ++y) {
      if (y < top) continue;
      const float t = (y - top) / (kHeight - top);  // 0 at the tip, 1 at the base
      const float half = (kWidth / 2 - 1) * std::sqrt(t) * (1 - 0.3f * t);
      for (int x = 0; x < kWidth; ++x) {
        const float dx = std::fabs(x + 0.5f - kWidth / 2.0f);
        if (dx > half) continue;
        const float core = 1 - dx / (half + 1);
        const auto g = static_cast<uint32_t>(10 + 21 * core * t);  // 5 bits a channel
        const auto b = static_cast<uint32_t>(8 * core * t);
        QvPixelmapPixelSet(pm, x, y, 0x8000u | 31u << 10 | g << 5 | b);
      }
    }
    const bool saved = Save(target, "COMMON/FLAMES/PIX16", file, pm);
    QvPixelmapFree(pm);
    if (!saved) return false;
  }
  return true;
}

// The splash images, a file each in the image folder COMMON\SPLSHBLU: four
// plumes of white water rising from their bottom edge, see-through around
// them, each with its own ragged crest.
bool SaveSplashes(const Target& target) {
  constexpr int kImages = 4, kSize = 32;
  for (int i = 0; i < kImages; ++i) {
    char name[16], file[20];
    snprintf(name, sizeof name, "SPLASH%d", i);
    snprintf(file, sizeof file, "%s.PIX", name);
    qv_pixelmap* pm = Allocate(kQvPmtArgb1555, kSize, kSize, name);
    if (!pm) return false;
    pm->origin_x = pm->origin_y = 0;
    QvPixelmapFill(pm, 0);
    for (int x = 0; x < kSize; ++x) {
      // A dome over the bottom edge with three to six spikes on it.
      const float u = (x + 0.5f) / kSize * 2 - 1;
      const float dome = std::sqrt(std::max(0.0f, 1 - u * u));
      const float spikes = 0.25f * std::fabs(std::sin((x + 3 * i) * (0.6f + 0.15f * i)));
      const int height = static_cast<int>(kSize * std::min(1.0f, 0.75f * dome + spikes * dome));
      for (int y = kSize - height; y < kSize; ++y) {
        const float depth = static_cast<float>(y - (kSize - height)) / std::max(1, height);
        const auto level = static_cast<uint32_t>(31 - 10 * depth);  // white at the crest, bluer below
        QvPixelmapPixelSet(pm, x, y, 0x8000u | (level - 4) << 10 | (level - 2) << 5 | level);
      }
    }
    const bool saved = Save(target, "COMMON/SPLSHBLU/PIX16", file, pm);
    QvPixelmapFree(pm);
    if (!saved) return false;
  }
  return true;
}

bool SaveModel(const Target& target, const char* file, qv_model* model) {
  const std::string path = target.Path("MODELS", file);
  const bool ok = Saved(QvModelSave(path.c_str(), model), 1, path);
  QvModelFree(model);
  return ok;
}

}  // namespace

bool WriteEffectsFiles(const Target& target) {
  constexpr uint32_t kColours[] = {0xFFF080, 0xFFC040, 0xFF8020, 0x804010};
  for (int i = 0; i < 4; ++i) {
    char name[16], file[20];
    snprintf(name, sizeof name, "EXPLODE%d", i);
    snprintf(file, sizeof file, "%s.PIX", name);
    if (!Save(target, "COMMON/EXPLODE/PIX16", file, FlatPicture(name, 32, 32, kColours[i]))) return false;
  }
  // A splinter of four corners and a flake of five, about 0.1 units across
  // (loaded at half that size).
  constexpr float kSplinter[4][3] = {
      {0, 0.06f, 0}, {-0.05f, -0.03f, 0.03f}, {0.05f, -0.03f, 0.03f}, {0, -0.02f, -0.05f}};
  constexpr uint16_t kSplinter_faces[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};
  constexpr float kFlake[5][3] = {
      {0, 0.02f, 0}, {-0.06f, 0, -0.04f}, {0.05f, 0, -0.05f}, {0.06f, 0, 0.04f}, {-0.04f, 0, 0.05f}};
  constexpr uint16_t kFlake_faces[6][3] = {{0, 2, 1}, {0, 3, 2}, {0, 4, 3}, {0, 1, 4}, {1, 2, 3}, {1, 3, 4}};
  qv_pixelmap* smoke = SmokeTexture();
  const bool smoke_saved = Save(target, "PIXELMAP/PIX16", "SMOKE.PIX", smoke);
  if (smoke) QvPixelmapFree(smoke);
  return smoke_saved && SaveFlames(target) && SaveSplashes(target) &&
         SaveModel(target, "FRAG4.DAT", Fragment("FRAG4", kSplinter, 4, kSplinter_faces, 4)) &&
         SaveModel(target, "FRAG5.DAT", Fragment("FRAG5", kFlake, 5, kFlake_faces, 6));
}

}  // namespace sample_data
