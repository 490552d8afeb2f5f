// The head-up map's settings.
#include "game/data/headup_map.h"

// Holds the map's settings and hidden flag, and restores their defaults.
tHeadup_map_settings gHeadup_map = kDefault_headup_map;
int gHeadup_map_hidden = 0;

void ResetHeadupMap() {
  gHeadup_map = kDefault_headup_map;
  gHeadup_map_hidden = 0;
}
