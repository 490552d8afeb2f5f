// The head-up map's settings.
#include "frontend/headup_map.h"

tHeadup_map_settings gHeadup_map = {6.0f, 6.0f, 64.0f, 40.0f, 1, 0, 228, 150, 48, 48};
