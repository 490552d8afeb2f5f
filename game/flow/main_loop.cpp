// The race loop as far as it goes before the race itself is built: it shows
// the track and the cars through the race camera from behind the grid's start point,
// reads the input with its quit keys, and ends after ROADMANGLER_FRAMES frames
// when that is set (a bounded run for tests and benchmarks).
#include "game/flow/main_loop.h"

#include <cmath>
#include <cstdlib>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_scene.h"
#include "game/flow/frame_render.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/root_actors.h"
#include "game/world/scene_set_up.h"
#include "game/world/track_loading.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "services/game_clock.h"
#include "services/key_state.h"

namespace {

constexpr float kEye_height = 1.2f;
constexpr float kEye_behind = 3.0f;
constexpr float kDegrees_to_radians = 3.14159265f / 180.0f;

// Heading 0 looks along -z, 90 along +x; the eye stands a little behind and
// above the start point.
void PlaceCameraAtStart() {
  const float h = gRace_info.start_heading * kDegrees_to_radians;
  const float c = std::cos(h), s = std::sin(h);
  const qv_vector3& at = gRace_info.start_point;
  gRace_camera->t.type = QV_TRANSFORM_MATRIX34;
  gRace_camera->t.t.mat = {{{c, 0, s},
                            {0, 1, 0},
                            {-s, 0, c},
                            {at.v[0] - s * kEye_behind, at.v[1] + kEye_height, at.v[2] + c * kEye_behind}}};
}

void RenderFrame() {
  QvPixelmapFill(gRender_window, 0x0008);
  QvPixelmapFill(gRace_depth_buffer, 0xFFFFFFFF);
  QvZbsSceneRenderBegin(gRoot_actor, gRace_camera, gRender_window, gRace_depth_buffer);
  RenderTrackExtras(gRace_camera, &gRace_camera->t.t.mat);
  // The cars and the objects set moving stand outside the grid.
  QvZbsSceneRenderAdd(gMoving_actors_root);
  QvZbsSceneRenderEnd();
}

}  // namespace

int MainLoop() {
  const char* limit_text = getenv("ROADMANGLER_FRAMES");
  const long limit = limit_text ? strtol(limit_text, nullptr, 10) : -1;
  PlaceCameraAtStart();
  if (qv_actor* world = gProgram_state.track.world_actor)
    if (qv_actor* sun = QvActorSearch(world, "sun")) QvLightEnable(sun);
  gProgram_state.race_running = 1;
  gGame_clock.race_running = 1;
  for (long frame = 0; limit < 0 || frame < limit; ++frame) {
    // Reading the input also drains the window's events.
    ResetPollCounter();
    PollInputDevices();
    CheckQuitKeys();
    RenderFrame();
    PDPresentBackScreen(0);
    OsSleepMs(16);
  }
  gProgram_state.race_running = 0;
  gGame_clock.race_running = 0;
  return 0;
}
