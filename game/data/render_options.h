// The render-detail, depth-cue, sky, shadow, smoke and draw-distance options
// the options file reads and writes. The setters store the option; applying
// it to a loaded track and its cars belongs to the effects that use it.
#pragma once

int GetSkyTextureOn();
void SetSkyTextureOn(int on);
int GetDepthCueingOn();
void SetDepthCueingOn(int on);
int GetCarTexturingLevel();
void SetCarTexturingLevel(int level);
int GetRoadTexturingLevel();
void SetRoadTexturingLevel(int level);
int GetWallTexturingLevel();
void SetWallTexturingLevel(int level);
// 0 no shadows, 1 the player's car, 2 every racing car, 3 the traffic too.
constexpr int kShadow_levels = 4;
int GetShadowLevel();
void SetShadowLevel(int level);
int GetCarSimplificationLevel();
void SetCarSimplificationLevel(int level);
int GetAccessoryRendering();
void SetAccessoryRendering(int on);
int GetSmokeOn();
void SetSmokeOn(int on);
// The draw distance is the camera yon of the general parameters; below 5 becomes 5.
float GetYon();
void SetYon(float yon);

// Puts every option back to its starting value (for tests).
void ResetRenderOptions();
