// The head-up map's mode, full-map window and tracked opponent.
#include "frontend/map_window.h"

#include "engine/math/qv_convert.h"
#include "game/data/headup_map.h"

tMap_window gMap_window{};
int gTracking_opponent = 0;

void PlaceMapWindow() {
  gMap_window = {.x = ClampToInt32(gHeadup_map.render_x) & ~3,
                 .y = ClampToInt32(gHeadup_map.render_y) & ~1,
                 .width = 128,
                 .height = 80};
}

void StopTrackingOpponent() { gTracking_opponent = 0; }
