// Films decoded through libavformat and libavcodec: the container is probed
// from the content, so any film those libraries read plays. Each frame comes
// out as 8-bit pixels with its 256-entry palette: palettised films as they
// are, others converted to a fixed 3-3-2 palette.
#pragma once

#include <cstddef>
#include <cstdint>

struct tFilm;

constexpr int kMax_film_width = 2048;
constexpr int kMax_film_height = 2048;

struct tFilm_frame {
  int width, height;
  const uint8_t* pixels;  // width x height indices, row_bytes apart
  int row_bytes;
  const uint8_t* palette;  // 256 x (blue, green, red, alpha)
  int palette_changed;     // its 1024 bytes differ from the last frame's
  uint32_t duration_ms;    // the stream's frame period, 10..1000
};

// The film at path, or NULL when it cannot be opened, has no video stream
// the libraries decode, or frames outside 1..2048 pixels a side.
tFilm* OpenFilm(const char* path);
// The same for a film held in memory (bytes must outlive the film).
tFilm* OpenFilmInMemory(const uint8_t* bytes, size_t size);
// The next frame into *frame (valid until the next call): 1, or 0 at the end
// of the film or when it cannot be decoded further.
int NextFilmFrame(tFilm* film, tFilm_frame* frame);
void CloseFilm(tFilm* film);
