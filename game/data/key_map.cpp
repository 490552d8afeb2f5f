// Loading the key map.
#include "game/data/key_map.h"

#include <cstdlib>

#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"

int gKey_map_index = 0;

void ReadKeyMapFile(FILE* f, const char* path, tKey_mapping* mapping) {
  for (int& slot : *mapping) {
    char token[16];
    char* end = nullptr;
    const bool read = fscanf(f, "%15s", token) == 1;
    long value = read ? strtol(token, &end, 10) : -1;
    // A number outside the 123 key slots (below 0 only the mark the key
    // mapping writes for no key) names no key, and the key state would pass
    // over the whole map without a word: refused with the line of the number,
    // or where the file ended before it.
    if (!end || *end != '\0' || (value < 0 && value != kKey_unassigned) || value >= kKey_slot_count)
      FatalErrorInFile(kFatal_file_corrupted, nullptr, path, LineJustRead(f), !read);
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
  ReadKeyMapFile(f, path, &mapping);
  fclose(f);
  SetKeyMap(mapping);
}

void ResetKeyMap() { gKey_map_index = 0; }
