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
// is fatal error 115 naming the file.
void ReadKeyMapFile(FILE* f, const char* name, tKey_mapping* mapping);
// Reads KEYMAP_<index>.TXT from the data directory and installs it; a
// missing file is fatal error 9.
void LoadKeyMap();
// The key map index back to 0 (for tests).
void ResetKeyMap();
