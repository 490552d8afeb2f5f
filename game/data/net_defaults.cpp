// Reading the network defaults.
#include "game/data/net_defaults.h"

#include <cstdio>

#include "game/data/options.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/helpers.h"

// Reads network settings records from NETDEFLT.TXT, either all into the shared table or one for a
// caller. The full load reads the first record into the current settings, then rewinds, so that
// game type 0 gets the same record. ReadNetSettings leaves target_value alone.
int LoadNetDefaults() {
  char path[kMax_path_length];
  PathJoin(path, DataDirectory(), "NETDEFLT.TXT");
  FILE* f = VXfopen(path, "rt");
  if (!f) return 0;
  ReadNetSettings(f, path, &gNet_settings[kCurrent_net_settings]);
  rewind(f);
  for (int type = 0; type < kCurrent_net_settings; ++type) ReadNetSettings(f, path, &gNet_settings[type]);
  fclose(f);
  return 1;
}

int LoadNetDefaultsOfType(int type, tNet_options* options) {
  if (type < 0 || type >= kCurrent_net_settings) return 0;
  char path[kMax_path_length];
  PathJoin(path, DataDirectory(), "NETDEFLT.TXT");
  FILE* f = VXfopen(path, "rt");
  if (!f) return 0;
  tNet_options record{};
  // Records are found by position only, so earlier ones are read and overwritten: type 2 takes
  // three reads.
  for (int t = 0; t <= type; ++t) ReadNetSettings(f, path, &record);
  fclose(f);
  // The target value comes from the general parameters, not from the file.
  record.target_value = options->target_value;
  *options = record;
  return 1;
}
