// The start-up view of the first race's track.
#include "game/flow/track_view.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/render/qv_renderer.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_scene.h"
#include "game/data/races.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/root_actors.h"
#include "game/world/track_loading.h"
#include "services/fatal_errors.h"

namespace {

constexpr float kEye_height = 1.2f;
constexpr float kEye_behind = 3.0f;

// Set by TrackViewBegin and used unchecked by TrackViewRender, so rendering requires a
// TrackViewBegin that returned 1.
qv_actor* gView_camera = nullptr;

}  // namespace

// LoadRaceInfo runs first because both later calls take gRace_info; TrackViewBegin also reads its
// start point and heading from there.
void LoadStartingTrack() {
  LoadRaceInfo(0, &gRace_info);
  CopyRaceTrackName(&gRace_info);
  LoadTrackData(gProgram_state.track_file_name, &gProgram_state.track, &gRace_info);
}

// The match is exact and case-sensitive; an unset variable gives 0.
int TrackViewRequested() {
  const char* view = getenv("ROADMANGLER_VIEW");
  return view && strcmp(view, "track") == 0;
}

int TrackViewBegin(const qv_pixelmap* view) {
  if (!gProgram_state.track.world_actor) {
    DiagnosticPrintf("Track view: no track loaded");
    return 0;
  }
  gView_camera = QvActorAllocate(QV_ACTOR_CAMERA, nullptr);
  if (!gView_camera) return 0;
  QvActorAdd(gRoot_actor, gView_camera);
  auto* camera = static_cast<qv_camera*>(gView_camera->type_data);
  camera->field_of_view = QvDegreesToAngle(60);
  camera->hither_z = 0.1f;
  // The far plane grows with the track's scale: a factor of 2 puts it at 200, while the near plane
  // stays at 0.1.
  camera->yon_z = 100.0f * gTrack_scale_factor;
  camera->aspect = static_cast<float>(view->width) / static_cast<float>(view->height);
  // Heading 0 looks along -z, 90 along +x; the eye stands a little behind and above the start point.
  float h = gRace_info.start_heading * static_cast<float>(M_PI) / 180.0f;
  float c = std::cos(h), s = std::sin(h);
  const qv_vector3& at = gRace_info.start_point;
  gView_camera->t.type = QV_TRANSFORM_MATRIX34;
  // The last row is the eye's position, and the view runs along the negated third row. At heading
  // 90, s is 1 and c is 0: the third row is (-1, 0, 0), so the camera looks along +x from 3 units
  // lower in x and 1.2 higher in y than the start point.
  gView_camera->t.t.mat = {{{c, 0, s},
                            {0, 1, 0},
                            {-s, 0, c},
                            {at.v[0] - s * kEye_behind, at.v[1] + kEye_height, at.v[2] + c * kEye_behind}}};
  if (qv_actor* sun = QvActorSearch(gProgram_state.track.world_actor, "sun")) QvLightEnable(sun);
  if (!QvRendererQuery()) {
    DiagnosticPrintf("Track view: no renderer");
    return 0;
  }
  return 1;
}

void TrackViewRender(qv_pixelmap* colour, qv_pixelmap* depth) {
  // Depth is reset every frame so that values left by the previous one can't hide new faces.
  QvPixelmapFill(depth, 0xFFFFFFFF);
  QvZbsSceneRenderBegin(gRoot_actor, gView_camera, colour, depth);
  // Drawn before the scene render ends, with the same camera and buffers.
  RenderTrackExtras(gView_camera, &gView_camera->t.t.mat);
  QvZbsSceneRenderEnd();
}
