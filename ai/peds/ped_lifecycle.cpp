// The pedestrians' start-up, race reset and shutdown.
#include "ai/peds/ped_lifecycle.h"

#include "ai/ai_storage.h"
#include "ai/peds/ped_behaviour.h"
#include "ai/peds/ped_callbacks.h"
#include "ai/peds/ped_effects.h"
#include "ai/peds/ped_face_cache.h"
#include "ai/peds/ped_impacts.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_material.h"
#include "game/data/registries.h"
#include "game/records/powerup_effects.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/loader_hooks.h"
#include "services/material_helpers.h"
#include "services/storage_spaces.h"

// Takes the pedestrians through three stages: start-up, the reset before a race, and shutdown.
// ReadPedSettings starts the bone library before it reads the settings file, then looks up or
// builds the shared materials and tables. ClearPedsForRace empties the caches and pools and
// returns the counts, modes and scales to neutral values. The small getters answer from those same
// counters and from the pedestrian array.
qv_material* gPed_smear_material = nullptr;
qv_pixelmap* gPed_bolt_shade_table = nullptr;
int gPed_kill_count = 0;
int gGone_ped_count = 0;

namespace {

qv_material* gGib_slick = nullptr;

// The early return lets this be called again without adding a second material.
void MakeGibSlick() {
  if (gGib_slick) return;
  qv_material* m = QvMaterialAllocate("GIBSLICK");
  if (!m) FatalError(kFatal_out_of_memory, "GIBSLICK");
  m->flags = 0x1 | 0x4 | 0x20;
  m->ka = 0.99f;
  m->kd = m->ks = m->power = 0;
  m->index_base = m->index_range = 0;
  QvMatrix23Identity(&m->map_transform);
  m->index_shade = QvTableFind("IDENTITY.TAB");
  m->colour_map = QvMapFind("GIBSLICK");
  gGib_slick = QvMaterialAdd(m);
  ApplyTextureHintsToMaterials(&gGib_slick, 1);
  QvMaterialUpdate(gGib_slick, QV_MATU_ALL);
}

}  // namespace

void ReadPedSettings() {
  QuilmInit(&gPed_client_callbacks);
  char path[kMax_path_length];
  char dir[kMax_path_length];
  FILE* f = nullptr;
  if (PathJoin(dir, DataDirectory(), "PEDS") == 0 && PathJoin(path, dir, "SETTINGS.TXT") == 0) {
    if (PathJoin(dir, dir, "GIBLETS") == 0) LoadDirectoryIntoStorage(&gGeneral_storage, dir);
    f = VXfopen(path, "rt");
  }
  // A path that can't be joined also leaves f null, so it ends in the same fatal error as a file
  // that won't open.
  if (!f) FatalError(160);
  ReadPedSettingsFile(f, path);
  fclose(f);
  InstallPedGameHooks();
  InitPedFaceCaches();
  MakeGibSlick();
  // Without it the bodies lay no blood trails (LayPedBloodTrails).
  gPed_smear_material = QvMaterialFind("PEDSMEAR");
  const qv_pixelmap* palette = gLoader_hooks.current_palette ? gLoader_hooks.current_palette() : nullptr;
  // With no current palette the shade table keeps its earlier value, null at first.
  if (palette) gPed_bolt_shade_table = BuildShadeTableUnscaled(8, palette, 215, 255, 233, 0.5f, 0.75f, 0.9f);
}

void ClearPedsForRace() {
  // A fixed seed starts each race from the same point in the pedestrians' random sequence.
  SeedPedRandom(1);
  ResetPedFaceCaches();
  ClearPedProcessPool();
  ResetPedImpacts();
  ResetPedEffects();
  gPed_count = 0;
  gPed_kill_count = 0;
  gGone_ped_count = 0;
  gPeds_explode = gPeds_fragile = gPeds_unkillable = gPeds_oblivious = gPeds_drawn_to_cars = 0;
  gPeds_moves_a = gPeds_moves_b = gPeds_moves_c = 0;
  gPed_time_scale = 1.0f;
  gPed_body_value = 1.0f;
}

void ReleasePeds() {
  ReleasePedSpawnMaterials();
  QuilmFreeAll();
  EmptyStorageSpace(&gPed_storage);
  ClearPedProcessPool();
}

int GetPedCount() { return gPed_count; }
int GetPedKillCount() { return gPed_kill_count; }
// With 50 pedestrians and 3 gone, 47 kills are enough.
int GetPedsLeftToKill() { return gPed_count - gGone_ped_count; }
void PedsAtRaceGo() {}

int GetLivePedPosition(int index, qv_vector3* out) {
  // A bad index or a dead pedestrian leaves out untouched.
  if (index < 0 || index >= gPed_count || gPeds[index].hit_points <= 0) return 0;
  *out = gPeds[index].position;
  return 1;
}
