// The loose-part items 35, 36 and 37: their bytes exactly, and refusals of
// anything that is not a whole item of the type asked for.
#include "cars/crush/part_net_items.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks PackPartItem and UnpackPartItem against fixed bytes and against input they must refuse.
// The first test packs one item as three types, compares each result with a written-out image and
// unpacks that image again; the second starts from a valid 16-byte item and varies its length, its
// type or the room given, expecting 0.
TEST(PartNetItems, PackByteExactAndUnpackAlike) {
  // The four bytes of the id differ, as do those of the time, so a wrong byte order shows:
  // 0x04030201 must come out as 1, 2, 3, 4.
  const tNet_part_item item{0x04030201u, 0x2A, 0xD4C3B2A1u};
  struct Case {
    uint8_t type;
    std::vector<uint8_t> bytes;
  } const cases[] = {
      {kNet_item_part_loose, {44, 35, 0, 0, 1, 2, 3, 4, 0x2A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0,
                              0,  0,  0, 0, 0, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4}},
      {kNet_item_part_off, {16, 36, 0, 0, 1, 2, 3, 4, 0x2A, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4}},
      {kNet_item_part_event, {16, 37, 0, 0, 1, 2, 3, 4, 0x2A, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    // The 0xEE filling shows an overrun: the byte just after the item must still hold it.
    std::vector<uint8_t> out(64, 0xEE);
    ASSERT_EQ(PackPartItem(c.type, item, out), c.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + long(c.bytes.size())), c.bytes);
    EXPECT_EQ(out[c.bytes.size()], 0xEE);
    tNet_part_item back{};
    ASSERT_EQ(UnpackPartItem(c.type, c.bytes, &back), 1);
    EXPECT_EQ(back.player_id, item.player_id);
    EXPECT_EQ(back.part_id, item.part_id);
    EXPECT_EQ(back.due_time, item.due_time);
  }
}

TEST(PartNetItems, RefuseShortWrongAndUnknownItems) {
  std::vector<uint8_t> off(kPart_off_item_size);
  ASSERT_EQ(PackPartItem(kNet_item_part_off, {1, 2, 3}, off), kPart_off_item_size);
  tNet_part_item out{};
  EXPECT_EQ(UnpackPartItem(kNet_item_part_off, std::span(off).first(15), &out), 0);
  EXPECT_EQ(UnpackPartItem(kNet_item_part_loose, off, &out), 0);
  EXPECT_EQ(UnpackPartItem(34, off, &out), 0);
  std::vector<uint8_t> wrong_size = off;
  // The length byte and the buffer agree on 17, so the refusal comes from the type's own size of
  // 16.
  wrong_size[0] = 17;
  wrong_size.push_back(0);
  EXPECT_EQ(UnpackPartItem(kNet_item_part_off, wrong_size, &out), 0);
  std::vector<uint8_t> small(kPart_loose_item_size - 1);
  EXPECT_EQ(PackPartItem(kNet_item_part_loose, {1, 2, 3}, small), 0u);
  EXPECT_EQ(PackPartItem(kNet_item_detached_part, {1, 2, 3}, off), 0u);
}

}  // namespace
