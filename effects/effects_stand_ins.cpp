// The world effects' start-up, race and shutdown steps until their modules
// exist, and the yon of the view cameras.
#include "effects/effects_stand_ins.h"

#include "engine/scene/qv_actor.h"
#include "game/data/render_options.h"
#include "game/world/scene_set_up.h"
#include "game/world/track_loading.h"

void SetUpFlashSprites() {}
void InitialiseSmokeAndBlends() {}
void InitShadows() {}
void InitDepthEffects() {}
void InitDebrisPieces() {}
void SetUpSkidMarks() {}

void ClearSmashRepairs() {}
void ResetExplosions() {}
void HideAllSkidMarks() {}
void ClearSparks() {}
void SnapshotShadeTables() {}

void RemoveAllDebris() {}
void FreeShadeTableSnapshots() {}

void ApplyYonToCameras() {
  for (qv_actor* camera : {gCamera, gRace_camera})
    if (camera) static_cast<qv_camera*>(camera->type_data)->yon_z = gTrack_scale_factor * GetYon();
}
