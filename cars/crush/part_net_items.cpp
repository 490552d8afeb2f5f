// Packing and unpacking the loose-part items 35, 36 and 37.
#include "cars/crush/part_net_items.h"

#include <algorithm>

#include "game/net/net_items.h"
#include "services/binary_io.h"

namespace {

// Where the part id and the due time sit in each item.
constexpr size_t kPart_id_offset = 8;

// The due time fills the last four bytes: offset 40 in the 44-byte item 35, offset 12 in the
// 16-byte items 36 and 37. Call it only with one of these types; for another the size is 0 and the
// unsigned subtraction wraps.
size_t DueTimeOffset(uint8_t type) { return PartItemSize(type) - sizeof(uint32_t); }

}  // namespace

size_t PartItemSize(uint8_t type) {
  switch (type) {
    case kNet_item_part_loose:
      return kPart_loose_item_size;
    case kNet_item_part_off:
      return kPart_off_item_size;
    case kNet_item_part_event:
      return kPart_event_item_size;
    default:
      return 0;
  }
}

size_t PackPartItem(uint8_t type, const tNet_part_item& item, std::span<uint8_t> out) {
  const size_t size = PartItemSize(type);
  if (size == 0 || out.size() < size) return 0;
  // The gap between part id and due time is never written below, so without this it would send
  // whatever the buffer held.
  std::fill_n(out.begin(), size, uint8_t{0});
  tByte_writer w = WriterToMemory(out.first(size));
  WriteNetItemHeader(&w, static_cast<uint8_t>(size), type);
  WriteU32(&w, item.player_id);
  WriteU8(&w, item.part_id);
  w.at = DueTimeOffset(type);
  WriteU32(&w, item.due_time);
  return w.overflowed ? 0 : size;
}

int UnpackPartItem(uint8_t type, std::span<const uint8_t> bytes, tNet_part_item* out) {
  const size_t size = PartItemSize(type);
  if (size == 0) return 0;
  tByte_reader r = ReaderFromMemory(bytes, "loose part item");
  if (!ReadNetItemHeader(&r, static_cast<uint8_t>(size), type)) return 0;
  out->player_id = ReadU32(&r);
  out->part_id = ReadU8(&r);
  // Reading the part id leaves the reader at byte 9, so this skips 31 bytes in item 35 and 3 in
  // items 36 and 37.
  SkipBytes(&r, DueTimeOffset(type) - kPart_id_offset - 1);
  out->due_time = ReadU32(&r);
  return !r.overflowed;
}
