// Loading the key map.
#include "game/data/key_map.h"

#include <cstdlib>

#include "services/data_files.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"

int gKey_map_index = 0;

void ReadKeyMapFile(FILE* f, const char* name, tKey_mapping* mapping) {
  for (int& slot : *mapping) {
    char token[16];
    char* end = nullptr;
    long value = fscanf(f, "%15s", token) == 1 ? strtol(token, &end, 10) : -1;
    if (!end || *end != '\0' || (value < 0 && value != kKey_unassigned) || value >= kKey_slot_count)
      FatalError(kFatal_file_corrupted, name);
    slot = static_cast<int>(value);
  }
}

void LoadKeyMap() {
  char name[] = "KEYMAP_0.TXT";
  // The index comes from the options file, which keeps it within 0..3.
  name[7] = static_cast<char>('0' + (gKey_map_index >= 0 && gKey_map_index < kKey_map_count ? gKey_map_index : 0));
  char path[kMax_path_length];
  PathJoin(path, DataDirectory(), name);
  FILE* f = VXfopen(path, "rt");
  if (!f) FatalError(9);
  tKey_mapping mapping{};
  ReadKeyMapFile(f, name, &mapping);
  fclose(f);
  SetKeyMap(mapping);
}

void ResetKeyMap() { gKey_map_index = 0; }
