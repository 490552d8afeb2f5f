// The stored render options and their starting values.
#include "game/data/render_options.h"

#include "game/data/data_hooks.h"
#include "game/data/general_parameters.h"

namespace {

// Keeps the render options in one record and passes changes to the race on show through optional
// hooks. Where a hook is absent, a setter only stores its value. Option hooks run before the new
// value is stored, so a getter called from one still gives the old value; SetYon stores first.
struct tRender_options {
  int sky_texture_on = 1;
  int depth_cueing_on = 1;
  int car_texturing_level = 2;
  int road_texturing_level = 1;
  int wall_texturing_level = 2;
  int shadow_level = 1;
  int car_simplification_level = 0;
  int accessory_rendering = 1;
  int smoke_on = 1;
};
tRender_options gOptions;

constexpr float kMin_yon = 5.0f;

}  // namespace

int GetSkyTextureOn() { return gOptions.sky_texture_on; }
void SetSkyTextureOn(int on) {
  // Both sides are reduced to on or off, so going from 1 to 2 is stored but is no change for the
  // hook.
  if (!on != !gOptions.sky_texture_on && gData_hooks.sky_texture_switched) gData_hooks.sky_texture_switched();
  gOptions.sky_texture_on = on;
}
int GetDepthCueingOn() { return gOptions.depth_cueing_on; }
void SetDepthCueingOn(int on) {
  if (!on != !gOptions.depth_cueing_on && gData_hooks.depth_cueing_switched) gData_hooks.depth_cueing_switched();
  gOptions.depth_cueing_on = on;
}
int GetCarTexturingLevel() { return gOptions.car_texturing_level; }
void SetCarTexturingLevel(int level) {
  if (level != gOptions.car_texturing_level && gData_hooks.car_texturing_changed)
    gData_hooks.car_texturing_changed(level, gOptions.car_texturing_level);
  gOptions.car_texturing_level = level;
}
int GetRoadTexturingLevel() { return gOptions.road_texturing_level; }
void SetRoadTexturingLevel(int level) { gOptions.road_texturing_level = level; }
int GetWallTexturingLevel() { return gOptions.wall_texturing_level; }
void SetWallTexturingLevel(int level) { gOptions.wall_texturing_level = level; }
int GetShadowLevel() { return gOptions.shadow_level; }
void SetShadowLevel(int level) { gOptions.shadow_level = level; }
int GetCarSimplificationLevel() { return gOptions.car_simplification_level; }
void SetCarSimplificationLevel(int level) { gOptions.car_simplification_level = level; }
int GetAccessoryRendering() { return gOptions.accessory_rendering; }
void SetAccessoryRendering(int on) {
  // Called even when the option stays the same, unlike the switches above.
  if (gData_hooks.show_accessories) gData_hooks.show_accessories(on);
  gOptions.accessory_rendering = on;
}
int GetSmokeOn() { return gOptions.smoke_on; }
void SetSmokeOn(int on) { gOptions.smoke_on = on; }

float GetYon() { return gGeneral.camera_yon; }
void SetYon(float yon) {
  // A yon of 3 becomes 5. It is stored before the hook runs, because apply_yon gets no argument.
  gGeneral.camera_yon = yon >= kMin_yon ? yon : kMin_yon;
  if (gData_hooks.apply_yon) gData_hooks.apply_yon();
}

// No hooks are called, and the yon keeps its value because it lives in gGeneral.
void ResetRenderOptions() { gOptions = {}; }
