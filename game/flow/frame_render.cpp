// The frame renderer's set-up, as far as start-up and race set-up need it.
#include "game/flow/frame_render.h"

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/render/qv_renderer.h"
#include "engine/scene/qv_scene.h"
#include "frontend/graf_data.h"
#include "game/data/registries.h"
#include "game/flow/game.h"
#include "game/records/program_state.h"
#include "game/world/scene_set_up.h"
#include "platform/screen.h"
#include "services/fatal_errors.h"

qv_pixelmap* gRender_window = nullptr;

namespace {

constexpr uint32_t kPrimitive_heap_bytes32 = 300000;

qv_pixelmap* gShake_picture = nullptr;

}  // namespace

// The order matters: the window takes its size from the back screen, so the screen is allocated
// and put in race mode first, and the depth buffer is matched to the finished window.
void SetUpRenderWindow() {
  PDAllocateScreenAndBack();
  UseRaceScreenMode();
  gRender_window = QvPixelmapAllocateSub(gReal_back_screen, 0, 0, gReal_back_screen->width, gReal_back_screen->height);
  if (!gRender_window) FatalError(1);
  // Half the size puts the origin at the centre: a 640 by 480 window gets (320, 240).
  gRender_window->origin_x = static_cast<int16_t>(gRender_window->width / 2);
  gRender_window->origin_y = static_cast<int16_t>(gRender_window->height / 2);
  gRace_depth_buffer = QvPixelmapMatch(gRender_window, 1);
  if (!gRace_depth_buffer) FatalError(2);
  gRender_screen = gRender_window;
  const uint32_t heap_size = QvPrimitiveHeapBytes(kPrimitive_heap_bytes32);
  void* heap = QvResAllocate(QvDbAnchor(), heap_size, QV_MEMORY_APPLICATION);
  if (!heap) FatalError(kFatal_out_of_memory, "");
  QvZbsBegin(QV_PMT_RGB_565, QV_PMT_DEPTH_16, heap, heap_size);
  // Set last, so a fatal error above leaves it unset.
  gHybrid_begun = 1;
}

// A non-zero result from UseRaceScreenMode means this call changed the mode, so the menu mode is
// put back; a caller already in race mode stays there.
void ApplyViewSize() {
  const int switched = UseRaceScreenMode();
  ComputeRenderWindow();
  SetCameraProjection();
  if (switched) UseMenuScreenMode();
}

void InitScreenShakes() { gShake_picture = LoadPixelmapByName("Evalu01.PIX"); }

void ClearScreenShakes() {}
