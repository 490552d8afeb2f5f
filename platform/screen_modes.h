// The graphics modes the game knows (one row each: the picture's size, the
// data folder of the mode's fonts and pictures, and how the picture sits on
// the display) and which of them the game uses.
#pragma once

#include <array>

struct tGraf_spec {
  int width;
  int height;
  const char* data_dir_name;
  int doubled;  // 1: the picture is shown at twice its size
  int display_width;
  int display_height;
};

inline constexpr std::array<tGraf_spec, 2> kGraf_specs = {{
    {320, 200, "32X20X8", 1, 640, 480},
    {640, 480, "64X48X8", 0, 640, 480},
}};

// The front end's mode: its picture is doubled onto the screen.
inline constexpr int kMenu_graf_spec_index = 0;

// The height of the black band above (and below) a mode's picture on its display.
constexpr int BandHeight(const tGraf_spec& spec) {
  return (spec.display_height - spec.height * (spec.doubled ? 2 : 1)) / 2;
}

// Rows of kGraf_specs for the menus and for the race, chosen at start-up from
// the hi-res flag, and the screen mode in use.
extern int gGraf_spec_index;
extern int gRace_graf_spec_index;
extern int gScreen_mode;

// Puts the three indices back to 0, as the program starts (for tests).
void ResetScreenModeState();
