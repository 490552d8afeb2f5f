// The smoke colours and splash images of a track.
#include "effects/track_effects.h"

#include <algorithm>

#include "effects/particles/flames.h"
#include "effects/particles/sparks.h"
#include "effects/particles/splashes.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_material.h"
#include "game/data/registries.h"
#include "game/drawing/palettes.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/material_helpers.h"

uint32_t gSmoke_colours[kSmoke_colour_count];
qv_pixelmap* gSplash_images[kMax_splash_images];
int gSplash_image_count = 0;
int gTrack_smoke_colour_count = 0;

namespace {

qv_pixelmap* gEffects_shade_table = nullptr;

// Adds the images of COMMON's image folder name (its extension cut); the number added.
int AddSplashImages(const char* name) {
  int room = kMax_splash_images - gSplash_image_count;
  if (room <= 0) return 0;
  int n = LoadFolderPixelmaps("COMMON", name, gSplash_images + gSplash_image_count, room);
  for (int i = 0; i < n; ++i) QvMapAdd(gSplash_images[gSplash_image_count + i]);
  gSplash_image_count += n;
  return n;
}

}  // namespace

void ReadSmokeColours(FILE* f) {
  const int listed = ReadInt(f);
  const int count = std::clamp(listed, 0, kMax_track_smoke_colours);
  gTrack_smoke_colour_count = count;
  for (int i = 0; i < count; ++i) {
    KeepServicesAlive();
    int r = 0, g = 0, b = 0;
    ReadThreeInts(f, &r, &g, &b);
    float unused[3];
    ReadThreeScalars(f, &unused[0], &unused[1], &unused[2]);
    gSmoke_colours[8 + i] = (static_cast<uint32_t>(r & 0xFF) << 16) | (static_cast<uint32_t>(g & 0xFF) << 8) |
                            static_cast<uint32_t>(b & 0xFF);
  }
  // The colours past the eighth are passed over, so that the section after
  // them is read from its own lines.
  char line[kData_line_size];
  for (int i = count; i < listed; ++i)
    if (!GetDataLine(f, line) || !GetDataLine(f, line)) break;
}

void DisposeSmokeColours() { gTrack_smoke_colour_count = 0; }

void LoadTrackEffects(FILE* f) {
  LoadShrapnelAssets();
  KeepServicesAlive();
  LoadFlames();
  KeepServicesAlive();
  gSplash_image_count = 0;
  if (!f) {
    AddSplashImages("SPLSHBLU.PIX");
  } else {
    int count = ReadInt(f);
    for (int i = 0; i < count; ++i) {
      char name[kData_line_size] = "";
      ReadString(f, name, sizeof name);
      // A name after the twentieth image finds no room rather than no file:
      // it is passed over, as every image past the twentieth is.
      if (AddSplashImages(name) == 0 && gSplash_image_count < kMax_splash_images)
        FatalErrorAtLine(f, nullptr, 79, name);
    }
  }
  SetUpSplashSprites();
}

void DisposeTrackEffects() {
  DisposeShrapnelAssets();
  DisposeFlames();
  DisposeSplashAssets();
}

void BuildEffectsShadeTable() {
  if (gEffects_shade_table) return;
  gEffects_shade_table = BuildShadeTable(16, GetCurrentPalette(), 0, 255, 254, 0.25f, 0.5f, 0.75f, 0.6f);
}

void DisposeEffectsShadeTable() {
  if (!gEffects_shade_table) return;
  QvTableRemove(gEffects_shade_table);
  QvPixelmapFree(gEffects_shade_table);
  gEffects_shade_table = nullptr;
}

qv_pixelmap* EffectsShadeTable() { return gEffects_shade_table; }
