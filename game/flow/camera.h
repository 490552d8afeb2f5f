// The camera's mode as race set-up chooses it.
#pragma once

// The camera mode in force (0..8).
extern int gCamera_mode;
// Makes mode the camera mode in force.
void SetCameraMode(int mode);
