// The camera's mode until the camera moves.
#include "game/flow/camera.h"

int gCamera_mode = 0;

void SetCameraMode(int mode) { gCamera_mode = mode; }
