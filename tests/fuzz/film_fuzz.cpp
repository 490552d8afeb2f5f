// Fuzz target: arbitrary bytes as a cut-scene film, probed by the container
// readers and decoded frame by frame as the film player does. Every frame
// handed out must lie within its stated size, with a whole palette, and the
// player must end on its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/qv_core.h"
#include "engine/scene/qv_scene.h"
#include "frontend/film_decoder.h"
#include "services/memory_classes.h"

namespace {

constexpr int kMax_frames = 64;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (QvFullBegin() != QV_OK) abort();
  RegisterMemoryClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tFilm* film = OpenFilmInMemory(data, size);
  if (!film) return 0;
  tFilm_frame frame{};
  unsigned sum = 0;
  for (int i = 0; i < kMax_frames && NextFilmFrame(film, &frame); ++i) {
    if (frame.width < 1 || frame.height < 1 || frame.width > kMax_film_width || frame.height > kMax_film_height ||
        frame.row_bytes < frame.width || frame.duration_ms < 10 || frame.duration_ms > 1000)
      __builtin_trap();
    // Every pixel and palette byte is read, as the player reads them.
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x) sum += frame.pixels[static_cast<ptrdiff_t>(y) * frame.row_bytes + x];
    for (int k = 0; k < 1024; ++k) sum += frame.palette[k];
  }
  CloseFilm(film);
  return static_cast<int>(sum & 0);
}
