// The head-up map's settings.
#include "frontend/headup_map.h"

tHeadup_map_settings gHeadup_map = kDefault_headup_map;
