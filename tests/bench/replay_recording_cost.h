// The measuring loop the replay recording benchmarks share: the bytes one
// frame takes on an empty buffer, then five runs of recorded frames timed
// around the recording alone, with the allocations they made.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "game/replay/replay_local.h"
#include "support/count_allocations.h"

struct tRecording_cost {
  double median_us = 0;  // per frame, the median of the five runs
  long frame_bytes = 0;  // one frame on an empty buffer
  long allocations = 0;  // over every run's frames
};

// The frames of the oldest kept to the newest in the buffer.
inline uint32_t FramesHeld() {
  const tPipe_view v = GetPipeView();
  uint32_t frames = 0;
  for (const uint8_t* g = v.oldest; g && g != v.newest; g = NextPipeGroup(g)) frames += PipeGroupKind(g) == 0;
  return frames;
}

// move(frame) sets the cars for a frame (not timed); record(frame) records it.
template <typename Move, typename Record>
tRecording_cost MeasureRecording(uint32_t frames, Move move, Record record) {
  tRecording_cost cost;
  move(0);
  record(0);
  const tPipe_view v = GetPipeView();
  cost.frame_bytes = v.newest - v.oldest;

  std::vector<double> runs;
  uint32_t frame = 1;
  for (int run = 0; run < 5; ++run) {
    CountEngineAllocations engine_blocks;
    const long before = gAllocations;
    double total = 0;
    for (uint32_t f = 0; f < frames; ++f, ++frame) {
      move(frame);
      const auto t0 = std::chrono::steady_clock::now();
      record(frame);
      total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    }
    cost.allocations += gAllocations - before;
    runs.push_back(total / frames);
  }
  std::sort(runs.begin(), runs.end());
  cost.median_us = runs[runs.size() / 2];
  return cost;
}

// The second line both benchmarks print: the frame's bytes, what the buffer holds, the allocations.
inline void PrintRecordingFootprint(const tRecording_cost& cost) {
  const tPipe_view v = GetPipeView();
  printf("%ld bytes per frame; the buffer of %ld bytes holds %u frames; %ld allocations while recording\n",
         cost.frame_bytes, static_cast<long>(v.end - v.start), FramesHeld(), cost.allocations);
}
