// The track's depth-cue sets and horizon angles.
#include "effects/depth_effects.h"

tDepth_cue_set gDepth_cue_default;
tDepth_cue_set gDepth_cue_current;
qv_angle gSky_horizontal_angle;
qv_angle gSky_vertical_angle;
qv_angle gSky_horizon_angle;

namespace {

// The alternatives the two options switch to: a depth set and a sky picture.
constexpr tDepth_cue_set kNo_depth_cue = {-1, 3, 3, 0, 0, 0, nullptr};
tDepth_cue_set gDepth_cue_stash = kNo_depth_cue;
qv_pixelmap* gSky_stash = nullptr;

}  // namespace

void InitRaceDepthEffects(int mode, qv_pixelmap* sky, int start, int end, int red, int green, int blue) {
  if (mode == -1) start = end = 3;
  gDepth_cue_default = {mode, start, end, red, green, blue, sky};
  gDepth_cue_current = gDepth_cue_default;
  gDepth_cue_stash = kNo_depth_cue;
  gSky_stash = nullptr;
}

void SwapDepthCueing() {
  tDepth_cue_set next = gDepth_cue_stash;
  if (next.mode == -1) next.start = next.end = 3;
  next.sky = gDepth_cue_current.sky;
  gDepth_cue_stash = gDepth_cue_current;
  gDepth_cue_current = next;
}

void SwapSkyTexture() {
  qv_pixelmap* sky = gDepth_cue_current.sky;
  gDepth_cue_current.sky = gSky_stash;
  gSky_stash = sky;
}

void ResetDepthEffects() {
  gDepth_cue_current.mode = gDepth_cue_default.mode;
  gDepth_cue_current.start = gDepth_cue_default.start;
  gDepth_cue_current.end = gDepth_cue_default.end;
  gDepth_cue_current.sky = gDepth_cue_default.sky;
}

void AdjustSkyToCamera() {}
void AdjustDepthCueToYon() {}

void ResetDepthEffectState() {
  gDepth_cue_default = {};
  gDepth_cue_current = {};
  gDepth_cue_stash = kNo_depth_cue;
  gSky_stash = nullptr;
  gSky_horizontal_angle = gSky_vertical_angle = gSky_horizon_angle = 0;
}
