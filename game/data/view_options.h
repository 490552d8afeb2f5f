// View settings the options file keeps for the world, frame rendering and
// the camera: the share of the yon within which track columns are drawn, the
// screen size step and the two camera types.
#pragma once

#include <cstdint>

constexpr int kCamera_mode_count = 9;  // camera modes 0..8

float GetYonFactor();
void SetYonFactor(float factor);
// The view-size step 0..8 ("ScreenSize"): the view-size keys step it; the
// render window stays the full screen whatever it is.
extern int32_t gView_size;
int GetScreenSize();
void SetScreenSize(int size);

// The camera type of a race ("CameraType") and of the action replay ("ARCameraType").
extern int gRace_camera_type;
extern int gReplay_camera_type;

// Puts the settings back to their starting values (for tests).
void ResetViewOptions();
