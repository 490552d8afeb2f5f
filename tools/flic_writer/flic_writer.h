// The project's FLIC writer: 8-bit FLC (or FLI) files built frame by frame from
// whole pictures, for the sample data set and for tests that need animations.
// Each chunk kind the player reads can be written, and raw chunks for files a
// test wants to be wrong.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct tFlic_writer {
  std::vector<uint8_t> bytes;
  int width = 0, height = 0;
  int frames = 0;
  size_t frame_at = 0;  // start of the open frame chunk
  int sub_chunks = 0;   // in the open frame
  bool in_frame = false;
};

// A 128-byte header: FLC (or FLI) magic, the size, depth 8 and the speed (ms a
// frame for FLC, 1/70 s for FLI); frames follow it.
void FlicBegin(tFlic_writer* w, int width, int height, uint16_t speed, bool flc = true);
// Frame chunks (type 0xF1FA) hold the sub-chunks written between these.
void FlicBeginFrame(tFlic_writer* w);
void FlicEndFrame(tFlic_writer* w);
// A chunk of another type between frames (an FLC prefix chunk): not a frame.
void FlicPrefixChunk(tFlic_writer* w, uint16_t type, std::span<const uint8_t> body);
// Sub-chunks. A palette packet of count entries (0x00RRGGBB) from first; the
// COLOR_64 form divides the components by 4.
void FlicColour256(tFlic_writer* w, int first, std::span<const uint32_t> colours);
void FlicColour64(tFlic_writer* w, int first, std::span<const uint32_t> colours);
// A whole picture (width x height bytes): run-length rows, or copied.
void FlicByteRun(tFlic_writer* w, std::span<const uint8_t> pixels);
void FlicCopy(tFlic_writer* w, std::span<const uint8_t> pixels);
void FlicBlack(tFlic_writer* w);
// The changes from previous to next: FLC pixel-pair lines or FLI byte lines.
void FlicDeltaFlc(tFlic_writer* w, std::span<const uint8_t> previous, std::span<const uint8_t> next);
void FlicDeltaFli(tFlic_writer* w, std::span<const uint8_t> previous, std::span<const uint8_t> next);
// Any sub-chunk as it stands (its 6-byte header added, padded to even).
void FlicRawSubChunk(tFlic_writer* w, uint16_t type, std::span<const uint8_t> body);
// Finishes the header (size and frame count) and returns the file.
std::vector<uint8_t> FlicFinish(tFlic_writer* w);
// Writes bytes to path; false when that fails.
bool FlicSave(const char* path, const std::vector<uint8_t>& bytes);
