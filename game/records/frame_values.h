// The values the race's frame loop sets each frame for the others to read.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct tFrame_values {
  uint32_t view_change_time;        // system-clock ms at which the running view transition began
  int32_t paused;                   // the game is paused: cars are silent, generators idle
  int32_t halted;                   // a second halt: cars are silent
  qv_matrix34 camera_world_matrix;  // the camera actor's world matrix (row 0 right, row 3 position)
};
