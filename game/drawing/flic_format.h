// The FLIC file format as the player reads it and the project's writer writes
// it: magic numbers, header and chunk sizes and the sub-chunk kinds.
#pragma once

#include <cstdint>

constexpr uint16_t kFli_magic = 0xAF11;  // speed in 1/70 s
constexpr uint16_t kFlc_magic = 0xAF12;  // speed in ms
constexpr uint16_t kFlic_frame_type = 0xF1FA;
constexpr uint32_t kFlic_header_size = 128;  // frames start here
constexpr uint32_t kFlic_frame_header_size = 16;
constexpr uint32_t kFlic_sub_chunk_header_size = 6;
// No screen or texture the game plays an animation into comes near this; a
// file declaring more is damaged.
constexpr int kFlic_max_side = 2048;

enum eFlic_chunk : uint16_t {
  kFlic_colour_256 = 4,
  kFlic_delta_flc = 7,
  kFlic_colour_64 = 11,
  kFlic_delta_fli = 12,
  kFlic_black = 13,
  kFlic_byte_run = 15,
  kFlic_copy = 16,
};
