// The render-detail, depth-cue, sky, shadow, smoke and draw-distance options
// the options file reads and writes. The setters store the option; those of
// the sky, the depth cue, the car texturing, the accessories and the yon also
// apply it to the race on show through the data hooks (data_hooks.h), which
// the world effects answer (nothing when no track or car is loaded).
#pragma once

// On a change the sky in force is exchanged with the stashed one.
int GetSkyTextureOn();
void SetSkyTextureOn(int on);
// On a change the depth-cue set in force is exchanged with the stashed one.
int GetDepthCueingOn();
void SetDepthCueingOn(int on);
// On a change the loaded cars go from the stored level to the new one.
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
// Shows or hides the loaded track's accessories ('&' actors) and stores the option.
int GetAccessoryRendering();
void SetAccessoryRendering(int on);
int GetSmokeOn();
void SetSmokeOn(int on);
// The draw distance is the camera yon of the general parameters; below 5
// becomes 5, and every view camera takes it.
float GetYon();
void SetYon(float yon);

// Puts every option back to its starting value (for tests).
void ResetRenderOptions();
