// The key map: for each of the 76 command slots, the key-state slot (0..122)
// that drives it, read from KEYMAP_n.TXT with n the key-map index and handed
// to the key-state slots (services/key_state.h).
#pragma once

#include <array>
#include <cstdio>

#include "services/key_state.h"

constexpr int kKey_map_count = 4;  // KEYMAP_0.TXT .. KEYMAP_3.TXT

using tKey_mapping = std::array<int, kKey_map_size>;

// The key-map index (options file).
extern int gKey_map_index;

// Reads 76 integers separated by any white space, in command-slot order.
// Fewer numbers, something that is not a number, or a value outside 0..122
// (-2, a command without a key, aside)
// is fatal error 115 naming the file (path) and the line, or where it ended.
void ReadKeyMapFile(FILE* f, const char* path, tKey_mapping* mapping);
// Reads KEYMAP_<index>.TXT from the data directory and installs it; a
// missing file is fatal error 9.
void LoadKeyMap();
// The key map index back to 0 (for tests).
void ResetKeyMap();

// The command slots the race's modules poll (the key map's rows).
enum : int {
  kCommand_quit = 1,
  kCommand_ctrl = 7,
  kCommand_map_key = 8,
  kCommand_fly_down = 12,
  kCommand_steer_hold = 13,
  kCommand_fly_up = 14,
  kCommand_camera_first = 31,  // 31 to 34: camera and map keys
  kCommand_repair = 45,
  kCommand_steer_left = 47,
  kCommand_steer_right = 48,
  kCommand_accelerate = 49,
  kCommand_brake = 50,
  kCommand_handbrake = 54,
  kCommand_change_down = 56,
  kCommand_action_replay = 58,
  kCommand_horn = 59,
  kCommand_recover = 60,
  kCommand_use_powerup = 61,
};
