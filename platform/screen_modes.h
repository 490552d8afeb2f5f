// The graphics modes the game knows (one row each: size and the data folder of
// the mode's fonts and pictures) and which of them the game uses.
#pragma once

#include <array>

struct tGraf_spec {
  int width;
  int height;
  const char* data_dir_name;
};

inline constexpr std::array<tGraf_spec, 2> kGraf_specs = {{
    {320, 200, "32X20X8"},
    {640, 480, "64X48X8"},
}};

// Rows of kGraf_specs for the menus and for the race, chosen at start-up from
// the hi-res flag, and the screen mode in use.
extern int gGraf_spec_index;
extern int gRace_graf_spec_index;
extern int gScreen_mode;

// Puts the three indices back to 0, as the program starts (for tests).
void ResetScreenModeState();
