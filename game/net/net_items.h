// The frame every item of a game message begins with: its size byte, its
// type byte and two unused bytes; the item's fields follow, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/binary_io.h"

constexpr size_t kNet_item_header_size = 4;

// Writes the size and type bytes and the two unused ones.
inline void WriteNetItemHeader(tByte_writer* w, uint8_t size, uint8_t type) {
  WriteU8(w, size);
  WriteU8(w, type);
  WriteU16(w, 0);
}

// Reads the frame of an item expected to be size bytes of type: false when
// fewer bytes came or the frame says otherwise.
inline bool ReadNetItemHeader(tByte_reader* r, uint8_t size, uint8_t type) {
  if (ReaderRemaining(*r) < size || ReadU8(r) != size || ReadU8(r) != type) return false;
  return SkipBytes(r, 2);
}
