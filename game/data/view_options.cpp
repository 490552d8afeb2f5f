// The view settings and their starting values.
#include "game/data/view_options.h"

namespace {

// Private to this source, so other code goes through GetYonFactor and SetYonFactor; the three
// settings below can also be written directly.
float gYon_factor = 0.25f;

}  // namespace

int32_t gView_size = 0;
int gRace_camera_type = 0;
int gReplay_camera_type = 2;

float GetYonFactor() { return gYon_factor; }
void SetYonFactor(float factor) { gYon_factor = factor; }
int GetScreenSize() { return gView_size; }
void SetScreenSize(int size) { gView_size = size; }

// Repeats the initial values given above, so a changed default must be changed in both places.
void ResetViewOptions() {
  gYon_factor = 0.25f;
  gView_size = 0;
  gRace_camera_type = 0;
  gReplay_camera_type = 2;
}
