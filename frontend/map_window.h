// The head-up map's mode in the race, its full-map window and the opponent
// marked on the map.
#pragma once

#include "game/records/race_progress.h"  // gMap_mode

// The full-map window: left, top, width and height in screen pixels.
struct tMap_window {
  int x, y, width, height;
};
extern tMap_window gMap_window;
// The width of the dimmed frame round the full-map window; the window keeps
// this far from the screen's edges.
constexpr int kMap_window_frame = 4;
// Places the full-map window at the map render rectangle's corner, x down to
// a multiple of 4 and y to a multiple of 2, 128 x 80.
void PlaceMapWindow();

// The chosen opponent is marked on the map while this is set.
extern int gTracking_opponent;
void StopTrackingOpponent();
