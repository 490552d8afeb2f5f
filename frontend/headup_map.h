// The head-up map's settings that the options file keeps: its render
// rectangle, mode, transparency and its place on the race screen.
#pragma once

struct tHeadup_map_settings {
  float render_x, render_y, render_width, render_height;
  int mode;  // 0 off, 1 head-up, 2 full screen
  int transparent;
  int x, y, width, height;
};

extern tHeadup_map_settings gHeadup_map;
