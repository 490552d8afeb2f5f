// The movie recorder's settings, kept by the options file (the recorder is
// frontend/movie/movie_recorder.h).
#pragma once

#include <cstddef>

constexpr size_t kMovie_text_size = 256;

struct tMovie_settings {
  char quality[kMovie_text_size];
  char compressor[kMovie_text_size];
  int banner_on;
  char banner[kMovie_text_size];
  char temp_path[kMovie_text_size];
  char path_stub[kMovie_text_size];
};

extern tMovie_settings gMovie_settings;

// At start-up: clears the paths and the banner name.
void StartUpMovieRecorder();
// Fills empty settings: quality "normal", compressor "animation", banner
// "LOADSCRN.PIX", temporary path "QTTMP" and stub "MOVIE" in the data directory.
void DefaultMovieSettings();
// The settings back to their start (for tests).
void ResetMovieSettings();
