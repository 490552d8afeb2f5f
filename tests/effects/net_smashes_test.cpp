// Items 32 and 33 byte for byte, and received items that must be dropped.
#include "effects/smash/net_smashes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "effects/smash/smash_hooks.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/world/track_columns.h"

namespace {

// This machine's key of the sending machine's car, in the tests below.
constexpr uint32_t kSender_car_key = 0x101;

// Little-endian helpers for writing the expected bytes by hand.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  // Bytes go out low first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The bit pattern is copied, not converted, so 1500.0f goes out as its four float bytes and not as
// the integer 1500.
void PutF(std::vector<uint8_t>& b, float f) {
  uint32_t v;
  memcpy(&v, &f, 4);
  Put32(b, v);
}

// The tests below patch this item by offset: size at 0, type at 1, apply time at 4, striker key at
// 8, column, row and model flag at 12 to 14, name at 15, energy at 36, point at 40 and the
// by-object word at 76. Moving a field here shifts those patches onto the wrong bytes.
std::vector<uint8_t> HandMadeSmash() {
  std::vector<uint8_t> b = {80, 32, 0, 0};
  Put32(b, 0x01020304);             // apply time
  Put32(b, 0x80000005);             // an object's number
  b.insert(b.end(), {3, 2, 0x80});  // column, row, model flag
  const char name[17] = "&07CONE";  // zero-filled to 17 bytes
  b.insert(b.end(), name, name + 17);
  b.insert(b.end(), {0xFE, 0xFF, 9, 0});  // face group -2, face index 9
  PutF(b, 1500.0f);
  for (float f : {1.0f, 2.0f, 3.0f, -4.0f, 0.5f, 6.0f, 0.0f, -1.0f, 2.5f}) PutF(b, f);
  Put32(b, 1);  // by object
  return b;
}

// Must hold the same values as HandMadeSmash. Starting from s{} leaves the name zero after its
// terminator, which the memcmp of whole structs relies on.
tNet_smash SmashOfHandMadeBytes() {
  tNet_smash s{};
  s.apply_time = 0x01020304;
  s.striker_key = 0x80000005;
  s.column = 3;
  s.row = 2;
  s.model_flag = 0x80;
  strcpy(s.name, "&07CONE");
  s.face_group = -2;
  s.face_index = 9;
  s.energy = 1500;
  s.point = {{1, 2, 3}};
  s.velocity = {{-4, 0.5f, 6}};
  s.vector = {{0, -1, 2.5f}};
  s.by_object = 1;
  return s;
}

std::vector<uint8_t> HandMadeActor() {
  std::vector<uint8_t> b = {100, 33, 0, 0};
  Put32(b, 0xCAFEF00D);                 // seed
  b.insert(b.end(), {7, 0, '0', '1'});  // actor number 7, type "01"
  // Float i sits at byte 12 + 4i and holds i / 2, so a misplaced field shows by its value: float 3
  // is 1.5 in angular_velocity.v[0], float 6 is 3.0 in matrix.m[0][0], and float 17 is 8.5 in
  // matrix.m[3][2].
  for (int i = 0; i < 18; ++i) PutF(b, static_cast<float>(i) * 0.5f);
  for (uint32_t v : {25u, 3u, 1u, 4u}) Put32(b, v);
  return b;
}

// The queue, the grid size and the actor capacity are globals, so the fixture saves the sizes,
// sets small ones and clears the queue on both sides of a test.
class NetSmashes : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_columns_ = gProgram_state.track.columns;
    saved_rows_ = gProgram_state.track.rows;
    saved_capacity_ = gNon_car_capacity;
    // These sizes are the limits the refused items overstep: column 4 and row 200 on a grid of 4
    // by 3, actor number 20 in a table of 20. The hand-made column 3, row 2 and number 7 fit.
    gProgram_state.track.columns = 4;
    gProgram_state.track.rows = 3;
    gNon_car_capacity = 20;
    ClearNetSmashes();
  }
  void TearDown() override {
    gProgram_state.track.columns = saved_columns_;
    gProgram_state.track.rows = saved_rows_;
    gNon_car_capacity = saved_capacity_;
    ClearNetSmashes();
  }
  uint8_t saved_columns_ = 0, saved_rows_ = 0;
  int32_t saved_capacity_ = 0;
};

// Packing and unpacking are both held against hand-written bytes and not only against each other,
// so a mistake made alike in both would still show.
TEST_F(NetSmashes, ASmashItemIsEightyBytesInItsOrder) {
  const std::vector<uint8_t> expected = HandMadeSmash();
  ASSERT_EQ(expected.size(), 80u);
  std::array<uint8_t, kNet_smash_size> packed{};
  PackNetSmash(SmashOfHandMadeBytes(), packed);
  EXPECT_EQ(std::vector<uint8_t>(packed.begin(), packed.end()), expected);
  tNet_smash read{};
  ASSERT_TRUE(UnpackNetSmash(expected, &read));
  const tNet_smash made = SmashOfHandMadeBytes();
  EXPECT_EQ(memcmp(&read, &made, sizeof read), 0);
}

TEST_F(NetSmashes, ARemoteActorItemIsAHundredBytesInItsOrder) {
  const std::vector<uint8_t> bytes = HandMadeActor();
  ASSERT_EQ(bytes.size(), 100u);
  tRemote_smash_actor a{};
  ASSERT_TRUE(UnpackRemoteSmashActor(bytes, &a));
  EXPECT_EQ(a.seed, 0xCAFEF00Du);
  EXPECT_EQ(a.actor_number, 7);
  EXPECT_EQ(a.type[0], '0');
  EXPECT_EQ(a.type[1], '1');
  EXPECT_EQ(a.velocity.v[2], 1.0f);
  EXPECT_EQ(a.angular_velocity.v[0], 1.5f);
  EXPECT_EQ(a.matrix.m[0][0], 3.0f);
  EXPECT_EQ(a.matrix.m[3][2], 8.5f);
  EXPECT_EQ(a.fire_chance, 25);
  EXPECT_EQ(a.smoke_max, 4);
  std::array<uint8_t, kNet_smash_actor_size> packed{};
  PackRemoteSmashActor(a, packed);
  EXPECT_EQ(std::vector<uint8_t>(packed.begin(), packed.end()), bytes);
}

// A case spoils one thing in an otherwise acceptable item, so a refusal can be put down to that
// one change.
TEST_F(NetSmashes, HostileItemsAreDroppedAndQueueNothing) {
  using Change = std::function<void(std::vector<uint8_t>&)>;
  // Written at byte 40, this replaces point's first component.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    bool actor_item;
    Change change;
  } const cases[] = {
      {"short", false, [](auto& b) { b.pop_back(); }},
      {"long", false, [](auto& b) { b.push_back(0); }},
      {"size byte", false, [](auto& b) { b[0] = 79; }},
      {"type byte", false, [](auto& b) { b[1] = 33; }},
      {"apply time 0", false, [](auto& b) { std::fill(b.begin() + 4, b.begin() + 8, 0); }},
      {"column past the grid", false, [](auto& b) { b[12] = 4; }},
      {"row past the grid", false, [](auto& b) { b[13] = 200; }},
      {"model flag", false, [](auto& b) { b[14] = 0x7F; }},
      {"unterminated name", false, [](auto& b) { std::fill(b.begin() + 15, b.begin() + 32, 'A'); }},
      {"name not an actor's", false, [](auto& b) { b[15] = 'X'; }},
      {"not a number", false, [nan](auto& b) { memcpy(&b[40], &nan, 4); }},
      {"by object 2", false, [](auto& b) { b[76] = 2; }},
      {"object and pedestrian", false, [](auto& b) { b[11] = 0xC0; }},
      {"actor: short", true, [](auto& b) { b.resize(99); }},
      {"actor: size byte", true, [](auto& b) { b[0] = 80; }},
      {"actor: number past the table", true, [](auto& b) { b[8] = 20; }},
      {"actor: number far past", true, [](auto& b) { b[9] = 0xFF; }},
      {"actor: type not digits", true, [](auto& b) { b[10] = '&'; }},
      {"actor: infinite matrix", true,
       [](auto& b) {
         // Byte 80 is float 17, since (80 - 12) / 4 = 17: the last one of the matrix.
         const float inf = std::numeric_limits<float>::infinity();
         memcpy(&b[80], &inf, 4);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = c.actor_item ? HandMadeActor() : HandMadeSmash();
    c.change(b);
    if (c.actor_item) {
      tRemote_smash_actor a{};
      // A marker that differs from the item's own number 7, so a refused item that was partly
      // copied out would show.
      a.actor_number = 0xBEEF;
      EXPECT_FALSE(UnpackRemoteSmashActor(b, &a)) << c.what;
      EXPECT_EQ(a.actor_number, 0xBEEF) << c.what << ": untouched";
      CreateRemoteSmashActor(b);  // no track: nothing to make either way
    } else {
      // QueueNetSmash answers with the slot it filled, counted from 0; kMax_net_smashes, one past
      // the last slot, means refused.
      EXPECT_EQ(QueueNetSmash(b, kSender_car_key), kMax_net_smashes) << c.what;
      EXPECT_EQ(QueuedNetSmashCount(), 0) << c.what;
    }
  }
}

TEST_F(NetSmashes, TheQueueHoldsFiftyUntilTheyAreDue) {
  const std::vector<uint8_t> b = HandMadeSmash();
  for (int i = 0; i < kMax_net_smashes; ++i) EXPECT_EQ(QueueNetSmash(b, kSender_car_key), i);
  // A full queue gives the same answer as a malformed item, and the smashes already waiting stay.
  EXPECT_EQ(QueueNetSmash(b, kSender_car_key), kMax_net_smashes);
  EXPECT_EQ(QueuedNetSmashCount(), kMax_net_smashes);
}

// Every machine calls its own car by a key below 256: a smash by the
// sender's car must be made here by the sender's car, not by ours.
TEST_F(NetSmashes, TheSendersOwnCarStrikesAsTheSendersCarHere) {
  struct Case {
    const char* what;
    uint32_t key, sender_car_key;
    bool queued;
    uint32_t struck_by;
  } const cases[] = {
      {"the sender's car", 0x0, kSender_car_key, true, kSender_car_key},
      {"the sender's car, its top key", 0xFF, kSender_car_key, true, kSender_car_key},
      {"an opponent", 0x201, kSender_car_key, true, 0x201},
      {"an object", 0x80000005, kSender_car_key, true, 0x80000005},
      {"a sender without a car here", 0x0, kNet_smash_no_sender_car, false, 0},
      {"an object of a sender without a car", 0x80000005, kNet_smash_no_sender_car, true, 0x80000005},
  };
  // Static, so that the hook below can write to it without capturing anything.
  static std::vector<uint32_t> struck;
  const tSmash_hooks saved_hooks = gSmash_hooks;
  const eNet_mode saved_mode = gNet_mode;
  tTrack_column_cell** const saved_cells = gProgram_state.track.cells;
  // Three rows of four cells match the grid size set in SetUp. The hand-made item's column 3 and
  // row 2 name the last cell.
  std::array<std::array<tTrack_column_cell, 4>, 3> grid{};
  std::array<tTrack_column_cell*, 3> rows{grid[0].data(), grid[1].data(), grid[2].data()};
  gProgram_state.track.cells = rows.data();
  gNet_mode = eNet_mode_client;
  // Records who strikes and supplies no body, so the key can be checked without building a car or
  // an object.
  gSmash_hooks.striker_body = [](uint32_t key) -> tCollision_object* {
    struck.push_back(key);
    return nullptr;
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = HandMadeSmash();
    // The striker key is at bytes 8 to 11, low byte first.
    for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<uint8_t>(c.key >> (8 * i));
    // Only the top byte changes, giving 0x80020304, which is negative as a signed number. It must
    // not be 0, as an apply time of 0 is refused.
    b[7] = 0x80;  // long due on a physics clock at 0
    struck.clear();
    EXPECT_EQ(QueueNetSmash(b, c.sender_car_key) != kMax_net_smashes, c.queued) << c.what;
    ApplyNetSmashes();
    EXPECT_EQ(QueuedNetSmashCount(), 0) << c.what;
    // A queued smash asks for its striker exactly once, and a refused one not at all.
    EXPECT_EQ(struck, c.queued ? std::vector<uint32_t>{c.struck_by} : std::vector<uint32_t>{}) << c.what;
  }
  // The fixture doesn't restore these three. The cells must go back before the local rows they
  // point to disappear; the loop uses EXPECT, not ASSERT, so a failed case still gets here.
  gSmash_hooks = saved_hooks;
  gNet_mode = saved_mode;
  gProgram_state.track.cells = saved_cells;
}

}  // namespace
