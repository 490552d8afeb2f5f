// Reading the network defaults.
#include "game/data/net_defaults.h"

#include <cstdio>

#include "game/data/options.h"
#include "services/data_files.h"
#include "services/helpers.h"

int LoadNetDefaults() {
  char path[kMax_path_length];
  PathJoin(path, DataDirectory(), "NETDEFLT.TXT");
  FILE* f = VXfopen(path, "rt");
  if (!f) return 0;
  ReadNetSettings(f, &gNet_settings[kCurrent_net_settings]);
  rewind(f);
  for (int type = 0; type < kCurrent_net_settings; ++type) ReadNetSettings(f, &gNet_settings[type]);
  fclose(f);
  return 1;
}
