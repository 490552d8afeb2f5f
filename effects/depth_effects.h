// The track's atmosphere as the track loader hands it over: the depth-cue
// sets (the race's defaults, the ones in force and the stashed ones the
// options switch to), the sky pixelmap and the horizon angles of the sky picture.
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
// Exchange the set in force (not its sky) with the stashed one, a stashed
// mode -1 bringing start and end 3; or the sky in force with the stashed sky.
// Race start stashes mode -1 and no sky; the options switch with them.
void SwapDepthCueing();
void SwapSkyTexture();
// The set in force takes the defaults' mode, start, end and sky (not the colour).
void ResetDepthEffects();
// Hooks for a change of the camera's yon or view; nothing to do yet.
void AdjustSkyToCamera();
void AdjustDepthCueToYon();
// Clears every value (for tests).
void ResetDepthEffectState();
