// The network items of loose car parts: item 35 (a part comes loose: it
// hangs on a joint), item 36 (a jointed part comes off), both decided by the
// host and carried out everywhere at the due time, and item 37 (a loose
// part's anchors are back in place), laid out as 36.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "game/net/net_items.h"

constexpr size_t kPart_loose_item_size = 44;
constexpr size_t kPart_off_item_size = 16;
constexpr size_t kPart_event_item_size = 16;
// Parts change 120 ms after the host's decision, by the physics clock.
constexpr uint32_t kPart_item_delay_ms = 120;

struct tNet_part_item {
  uint32_t player_id;  // the network player who drives the car
  uint8_t part_id;     // the part within its car
  uint32_t due_time;   // physics clock, ms
};

// The item's size for type 35, 36 or 37, else 0.
size_t PartItemSize(uint8_t type);
// Writes item of type (35, 36 or 37) into out, which must hold PartItemSize(type)
// bytes: the frame, the fields little-endian, every unused byte 0. Returns the
// bytes written (0 for another type or too small a buffer).
size_t PackPartItem(uint8_t type, const tNet_part_item& item, std::span<uint8_t> out);
// Reads an item of type from bytes (its size byte on): 0 when they are not a
// whole item of that type.
int UnpackPartItem(uint8_t type, std::span<const uint8_t> bytes, tNet_part_item* out);
