// The head-up map's settings that the options file keeps: its render
// rectangle, mode, transparency and its place on the race screen.
#pragma once

struct tHeadup_map_settings {
  float render_x, render_y, render_width, render_height;
  int mode;  // 0 off, 1 head-up, 2 full screen
  int transparent;
  int x, y, width, height;
};

// The settings before the options file is read.
constexpr tHeadup_map_settings kDefault_headup_map = {6.0f, 6.0f, 64.0f, 40.0f, 1, 0, 228, 150, 48, 48};

extern tHeadup_map_settings gHeadup_map;
// Set while the player has switched the head-up map off with its key
// (cleared when it comes on again), for the head-up display.
extern int gHeadup_map_hidden;

// The settings back to their defaults (for tests).
void ResetHeadupMap();
