// The track's atmosphere as the track loader hands it over: the depth-cue
// sets (the race's defaults and the ones in force), the sky pixelmap and the
// horizon angles of the sky picture.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_pixelmap;

struct tDepth_cue_set {
  int32_t mode;  // -1 off, 0 dark, 1 fog, 2 colour
  int32_t start;
  int32_t end;
  int32_t red, green, blue;
  qv_pixelmap* sky;
};

// The race's defaults and the set in force.
extern tDepth_cue_set gDepth_cue_default;
extern tDepth_cue_set gDepth_cue_current;
// The track's horizon: the turn one width of the sky picture covers, the
// vertical angle it covers and how far its bottom lies below the horizon.
extern qv_angle gSky_horizontal_angle;
extern qv_angle gSky_vertical_angle;
extern qv_angle gSky_horizon_angle;

// At race start: the track's values become the defaults and the set in
// force; mode -1 forces start and end to 3.
void InitRaceDepthEffects(int mode, qv_pixelmap* sky, int start, int end, int red, int green, int blue);
// The set in force takes the defaults' mode, start, end and sky (not the colour).
void ResetDepthEffects();
// Hooks for a change of the camera's yon or view; nothing to do yet.
void AdjustSkyToCamera();
void AdjustDepthCueToYon();
// Clears every value (for tests).
void ResetDepthEffectState();
