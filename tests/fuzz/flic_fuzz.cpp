// Fuzz target: arbitrary bytes as a FLIC file, decoded frame by frame from
// memory and streamed from ANIM, opaque and transparent, into a destination
// smaller than many animations. Nothing may be read or written outside its
// buffer, and the two ways of reading must give the same pixels and the same
// answers frame for frame.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "fuzz_folder.h"
#include "game/drawing/flics.h"
#include "services/data_files.h"

namespace {

constexpr int kMax_frames = 64;

qv_pixelmap* gDestination = nullptr;

// The answers of every frame and the pixels after the last.
struct tRun {
  int open;
  std::vector<int> answers;
  std::vector<uint8_t> pixels;
};

tRun Play(const uint8_t* data, size_t size, bool streamed) {
  tRun run{};
  QvPixelmapFill(gDestination, 7);
  tFlic_playback pb;
  run.open = OpenFlicChecked("F.FLI", -1, &pb, streamed ? nullptr : data, static_cast<uint32_t>(size), gDestination, -1,
                             -1, 0);
  for (int frame = 0; run.open == kFlic_ok && frame < kMax_frames; ++frame) {
    const int answer = DecodeFlicFrameChecked(&pb);
    run.answers.push_back(answer);
    if (answer != 0) break;
  }
  CloseFlic(&pb);
  const uint8_t* pixels = static_cast<const uint8_t*>(gDestination->pixels);
  run.pixels.assign(pixels, pixels + static_cast<size_t>(gDestination->row_bytes) * gDestination->height);
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool first = true;
  if (first) {
    fuzz_folder::BeginInFreshFolder();
    SetDataDirectory("DATA");
    if (mkdir("DATA", 0755) != 0 || mkdir("DATA/ANIM", 0755) != 0) abort();
    gDestination = QvPixelmapAllocate(QV_PMT_INDEX_8, 48, 30, nullptr, 0);
    if (!gDestination) abort();
    gDestination->origin_x = gDestination->origin_y = 0;
    first = false;
  }
  fuzz_folder::Write("DATA/ANIM/F.FLI", data, size);
  for (bool transparent : {false, true}) {
    transparent ? SetFlicTransparent() : ClearFlicTransparent();
    const tRun in_memory = Play(data, size, false);
    const tRun streamed = Play(data, size, true);
    if (in_memory.open != streamed.open || in_memory.answers != streamed.answers || in_memory.pixels != streamed.pixels)
      abort();
  }
  return 0;
}
