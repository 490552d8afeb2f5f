// The track's depth-cue sets and horizon angles.
#include "effects/depth_effects.h"

tDepth_cue_set gDepth_cue_default;
tDepth_cue_set gDepth_cue_current;
qv_angle gSky_horizontal_angle;
qv_angle gSky_vertical_angle;
qv_angle gSky_horizon_angle;

void InitRaceDepthEffects(int mode, qv_pixelmap* sky, int start, int end, int red, int green, int blue) {
  if (mode == -1) start = end = 3;
  gDepth_cue_default = {mode, start, end, red, green, blue, sky};
  gDepth_cue_current = gDepth_cue_default;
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
  gSky_horizontal_angle = gSky_vertical_angle = gSky_horizon_angle = 0;
}
