// The network crush items on a small crushable car: the exact bytes of the
// detached-part items and the crush blocks, received impacts, the part-event
// queues, twists from a car state, and hostile items and blocks that must
// change nothing.
#include "cars/crush/net_crush_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cars/crush/crush_impacts.h"
#include "cars/crush/crush_processing.h"
#include "cars/crush/part_net_items.h"
#include "cars/crush/twisting.h"
#include "crush_test_car.h"
#include "engine/core/qv_core.h"
#include "game/net/net_body_packing.h"
#include "game/net/net_messages.h"
#include "game/net/network.h"
#include "game/records/net_mode.h"
#include "physics/zolt/zolt.h"
#include "platform/net_wire.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

class NetCrushItems : public CrushCarTest {
 protected:
  void SetUp() override {
    CrushCarTest::SetUp();
    gNet_mode = eNet_mode_client;
    gNumber_of_net_players = 2;
    for (int i = 0; i < 2; ++i) {
      gNet_players[i].address = PDNetMakeAddress(0, 0x7F000001, uint16_t(32001 + i), kPD_default_socket);
      gNet_players[i].id = PDNetAddressID(gNet_players[i].address);
    }
    gNet_players[1].car = &car_;
    ClearNetPartQueues();
    // Room for the hull a received state builds of the shape's 16 points.
    tables_ = ZoltNewConvexHull(16);
    hull_.hull.edges = tables_->edges;
    hull_.hull.faces = tables_->faces;
  }
  void TearDown() override {
    QvMemFree(tables_);
    ClearNetPartQueues();
    for (tNet_player& p : gNet_players) p = {};
    gNumber_of_net_players = 0;
    gNet_mode = eNet_mode_none;
    CrushCarTest::TearDown();
  }
  tConvex_hull* tables_ = nullptr;
  static uint32_t CarId() { return PDNetAddressID(gNet_players[1].address); }
  // An item of type and size for our car, other fields zero.
  static std::vector<uint8_t> Item(uint8_t type, size_t size, uint8_t part_id = 0, int32_t due = 0, size_t due_at = 0) {
    std::vector<uint8_t> b(size);
    b[0] = uint8_t(size);
    b[1] = type;
    PutU32(b, 4, CarId());
    b[8] = part_id;
    if (due_at) PutU32(b, due_at, uint32_t(due));
    return b;
  }
  static void Receive(void (*handler)(const tNet_received_item&), const std::vector<uint8_t>& b) {
    handler({b, 0x1234, 1, nullptr, nullptr, 0});
  }
  // A block of count points all at one place (0x8080: just above 0).
  static std::vector<uint8_t> Block(int count) {
    std::vector<uint8_t> b(size_t(1 + 6 * count), 0x80);
    b[0] = uint8_t(count);
    return b;
  }
  // A block of count corners of the body's box, each round of eight smaller.
  static std::vector<uint8_t> BoxBlock(int count, float scale = 1) {
    std::vector<uint8_t> b(size_t(1 + 6 * count));
    b[0] = uint8_t(count);
    tByte_writer w = WriterToMemory(std::span(b).subspan(1));
    for (int i = 0; i < count; ++i) {
      const float s = scale * (1 - 0.1f * float(i / 8));
      const qv_vector3 p{{i & 1 ? s : -s, i & 2 ? s / 2 : -s / 2, i & 4 ? 2 * s : -2 * s}};
      tPacked_vector3 packed;
      PackVectorTo16Bit(&packed, &p, -10, 10);
      for (uint16_t v : {packed.x, packed.y, packed.z}) WriteU16(&w, v);
    }
    return b;
  }
};

TEST_F(NetCrushItems, CrushSampleBlockPacksEveryCurrentPointExactly) {
  EXPECT_EQ(CalcCrushStateNetSize(&car_), 1 + 6 * 8);
  std::vector<uint8_t> out(64);
  tByte_writer w = WriterToMemory(out);
  PackCrushState(&w, &car_);
  ASSERT_EQ(w.at, 49u);
  EXPECT_EQ(out[0], 8);
  // Point 0 is (-1, -0.5, -2), point 7 (1, 0.5, 2), packed over -10..10.
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 1, out.begin() + 7), Bytes({0x33, 0x73, 0x99, 0x79, 0x66, 0x66}));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 43, out.begin() + 49), Bytes({0xCC, 0x8C, 0x66, 0x86, 0x99, 0x99}));

  // A split car sends its body's first shape, the points of that shape.
  crush_.split = 1;
  body_.shapes = &hull_;
  hull_.hull.point_count = 5;
  EXPECT_EQ(CalcCrushStateNetSize(&car_), 31);
  // More points than a car state has room for: no block at all.
  hull_.hull.point_count = 34;
  EXPECT_EQ(CalcCrushStateNetSize(&car_), 0);
}

TEST_F(NetCrushItems, ABlockIsSizedByItsCountAndMustFitTheItem) {
  struct Case {
    std::vector<uint8_t> rest;
    int size;
  } cases[] = {
      {{}, -1},
      {Bytes({0}), 1},
      {std::vector<uint8_t>(13, 2), 13},
      {std::vector<uint8_t>(12, 2), -1},    // one byte short
      {std::vector<uint8_t>(255, 34), -1},  // 205 bytes: beyond a car state's room
      {std::vector<uint8_t>(203, 33), 199},
  };
  for (const Case& c : cases) EXPECT_EQ(GetCrushStateBlockSize(c.rest), c.size) << c.rest.size();
}

TEST_F(NetCrushItems, ReceivedSamplesMoveTheShapeOnlyWhenTheCountMatchesTheCar) {
  const tCrush_sample before = samples_[3];
  EXPECT_FALSE(UnpackCrushState(&car_, BoxBlock(7)));  // the car has 8
  EXPECT_FALSE(UnpackCrushState(&car_, BoxBlock(9)));
  std::vector<uint8_t> short_block = BoxBlock(8);
  short_block.pop_back();
  EXPECT_FALSE(UnpackCrushState(&car_, short_block));
  EXPECT_FALSE(UnpackCrushState(&car_, Block(8)));  // all at one point: no shape, never a fatal error
  EXPECT_EQ(memcmp(&samples_[3], &before, sizeof before), 0);

  car_.net_state_crush_sequence = 7;
  crush_.changed = 3;
  ASSERT_TRUE(UnpackCrushState(&car_, BoxBlock(8, 0.5f)));
  EXPECT_NEAR(samples_[3].current.v[0], 0.5f, 0.0002f);
  EXPECT_EQ(samples_[3].target.v[1], samples_[3].current.v[1]);
  EXPECT_NEAR(hull_.bounds.max.v[2], 1, 0.0002f);
  EXPECT_EQ(crush_.received_crush_sequence, 7);
  EXPECT_EQ(crush_.crush_sequence, 7);
  EXPECT_EQ(crush_.changed, 0);

  // A split car takes up to its first shape's room.
  crush_.split = 1;
  body_.shapes = &hull_;
  EXPECT_FALSE(UnpackCrushState(&car_, BoxBlock(17)));
  EXPECT_FALSE(UnpackCrushState(&car_, BoxBlock(3)));
  ASSERT_TRUE(UnpackCrushState(&car_, BoxBlock(16, 2)));
  EXPECT_NEAR(hull_.bounds.max.v[2], 4, 0.0002f);
}

TEST_F(NetCrushItems, TwistAndSplitPlaneBlocksAreExact) {
  crush_.twisted = 1;
  crush_.twist.pivot = {{0, 0, -1}};  // twist_low
  crush_.twist.angles[0] = 0;
  crush_.twist.angles[1] = 0x1234;
  std::vector<uint8_t> out(16);
  tByte_writer w = WriterToMemory(out);
  PackTwistState(&w, &car_);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3), Bytes({1, 0x34, 0x12}));
  crush_.twisted = 0;

  const float plane[4] = {1, 0, -1, 5};
  w = WriterToMemory(out);
  PackSplitPlane(&w, plane);
  ASSERT_EQ(w.at, 8u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8),
            Bytes({0xFF, 0xFF, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xBF}));
  float back[4];
  UnpackSplitPlane(back, std::span<const uint8_t>(out.data(), 8));
  EXPECT_FLOAT_EQ(back[0], 1);
  EXPECT_NEAR(back[1], 0, 0.0001f);
  EXPECT_FLOAT_EQ(back[2], -1);
  EXPECT_NEAR(back[3], 5, 0.0002f);
}

TEST_F(NetCrushItems, AReceivedTwistIsAppliedOnceAndABadCaseIsDropped) {
  const auto before = Vertices(body_model_);
  memcpy(car_.net_state_twist, Bytes({4, 0x38, 0x0E}).data(), 3);  // case 4: no such row
  ApplyNetCarTwist(&car_);
  EXPECT_EQ(crush_.twisted, 0);
  EXPECT_EQ(Vertices(body_model_)[0].v[0], before[0].v[0]);

  memcpy(car_.net_state_twist, Bytes({0, 0x38, 0x0E}).data(), 3);  // about y by 3640 at the high plane
  ApplyNetCarTwist(&car_);
  ASSERT_EQ(crush_.twisted, 1);
  EXPECT_EQ(crush_.twist.angles[1], 3640);
  EXPECT_EQ(crush_.twist.angles[0], 0);
  EXPECT_FLOAT_EQ(crush_.twist.pivot.v[0], -1);  // box min x for a small angle
  EXPECT_FLOAT_EQ(crush_.twist.pivot.v[2], crush_.twist_high);
  const auto twisted = Vertices(body_model_);
  ApplyNetCarTwist(&car_);  // the same twist again: nothing moves
  EXPECT_EQ(Vertices(body_model_)[7].v[0], twisted[7].v[0]);
  EXPECT_EQ(crush_.twist.angles[1], 3640);
}

TEST_F(NetCrushItems, ATwistReplacesAReceivedOneTooLargeToUndoInOneStep) {
  const auto before = Vertices(body_model_);
  memcpy(car_.net_state_twist, Bytes({2, 0x30, 0x75}).data(), 3);  // about x by 30000
  ApplyNetCarTwist(&car_);
  ASSERT_EQ(crush_.twist.angles[0], 30000);
  memcpy(car_.net_state_twist, Bytes({0, 0x38, 0x0E}).data(), 3);  // about y by 3640
  ApplyNetCarTwist(&car_);
  EXPECT_EQ(crush_.twist.angles[0], 0);
  EXPECT_EQ(crush_.twist.angles[1], 3640);
  // Undone, the car is where it started: the first twist did not become its shape.
  UntwistCar(&car_);
  EXPECT_EQ(crush_.twisted, 0);
  for (int v = 0; v < kBody_vertices; ++v) EXPECT_NEAR(Distance(body_model_->vertices[v].p, before[v]), 0, 1e-3f) << v;
  for (int s = 0; s < 8; ++s) EXPECT_NEAR(Distance(samples_[s].target, hull_points_[s]), 0, 1e-5f) << s;
}

TEST_F(NetCrushItems, DetachedPartItemsAreExact) {
  door_actor_->t.t.mat.m[3][0] = 2.0f;
  body_.velocity = {{1, 0, 0}};
  body_.asleep = 1;
  tLoose_part part{door_actor_, body_actor_, &body_, nullptr, 0};
  std::vector<uint8_t> item(80);
  item[0] = 80;
  item[1] = kNet_item_detached_part;
  PackDetachedPartItem(item, 0xA1B2C3D4, part, 0x01020304);
  EXPECT_EQ(std::vector<uint8_t>(item.begin(), item.begin() + 16),
            Bytes({80, 38, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 0, 0, 4, 3, 2, 1}));
  EXPECT_EQ(std::vector<uint8_t>(item.begin() + 16, item.begin() + 20), Bytes({0, 0, 0x80, 0x3F}));  // row 0 x: 1
  EXPECT_EQ(std::vector<uint8_t>(item.begin() + 40, item.begin() + 44), Bytes({0, 0, 0, 0x40}));     // translation x: 2
  EXPECT_EQ(std::vector<uint8_t>(item.begin() + 52, item.begin() + 56), Bytes({0, 0, 0x80, 0x3F}));  // velocity x
  EXPECT_EQ(std::vector<uint8_t>(item.begin() + 76, item.end()), Bytes({2, 0, 0, 0}));               // at rest

  std::vector<uint8_t> position(60);
  PackPartPositionItem(position, 0xA1B2C3D4, part);
  EXPECT_EQ(position[8], 2);
  EXPECT_EQ(std::vector<uint8_t>(position.begin() + 12, position.begin() + 16), Bytes({0, 0, 0x80, 0x3F}));
  EXPECT_EQ(std::vector<uint8_t>(position.begin() + 56, position.end()), Bytes({0, 0, 0, 0}));  // translation z

  // A client moves its detached part with the host's item; unknown parts and the host itself ignore it.
  crush_.detached_count = 1;
  crush_.detached[0] = part;
  PutU32(position, 4, CarId());
  PutU32(position, 48, 0x40400000);  // translation x: 3
  Receive(NetApplyDetachedPartPosition, position);
  EXPECT_FLOAT_EQ(door_actor_->t.t.mat.m[3][0], 3);
  position[8] = 9;
  PutU32(position, 48, 0x40800000);
  Receive(NetApplyDetachedPartPosition, position);
  EXPECT_FLOAT_EQ(door_actor_->t.t.mat.m[3][0], 3);
  // Nor does a position holding infinity or NaN reach the part.
  position[8] = 2;
  for (uint32_t bad : {0x7F800000u, 0x7FC00000u}) {
    PutU32(position, 48, bad);
    Receive(NetApplyDetachedPartPosition, position);
    EXPECT_FLOAT_EQ(door_actor_->t.t.mat.m[3][0], 3) << bad;
  }
}

TEST_F(NetCrushItems, ImpactAndSplitHalfItemsAreExact) {
  tCrush_impact impact{};
  impact.count = 2;
  impact.points[0] = {{1, 0.5f, 2}};
  impact.points[1] = {{-1, -0.5f, -2}};
  impact.amount = 5;
  impact.direction = {{0, 0, -1}};
  impact.seed = 0x01020304;
  tPacked_impact packed;
  PackCrushImpact(&impact, &packed);
  std::vector<uint8_t> item(kNet_crush_impact_item_size, 0xEE);
  PackCrushImpactItem(item, 0xA1B2C3D4, packed);
  std::vector<uint8_t> expected = Bytes({48,   31,   0,    0,    0xD4, 0xC3, 0xB2, 0xA1, 2, 0,  // head, id, count
                                         0xCC, 0x8C, 0x66, 0x86, 0x99, 0x99,                    // (1, 0.5, 2)
                                         0x33, 0x73, 0x99, 0x79, 0x66, 0x66});                  // (-1, -0.5, -2)
  expected.resize(34);                                                                          // points 3 and 4 unused
  for (int b : {0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00, 0, 0, 4, 3, 2, 1}) expected.push_back(uint8_t(b));
  EXPECT_EQ(item, expected);  // amount 5 of 10, direction (0, 0, -1), seed

  // A split half at rest at (1, 2, 3), its car cut by (1, 0, -1) at 5.
  tCollision_object body{};
  QvMatrix34Identity(&body.matrix);
  body.matrix.m[3][0] = 1;
  body.matrix.m[3][1] = 2;
  body.matrix.m[3][2] = 3;
  body.asleep = 1;
  tNon_car_spec half{};
  half.collision_object = &body;
  half.owner_car = &car_;
  const float plane[4] = {1, 0, -1, 5};
  std::copy(plane, plane + 4, crush_.split_plane);
  ASSERT_EQ(SplitHalfItemSize(half), kNet_split_half_head_size + kNet_free_record_size);
  std::vector<uint8_t> half_item(SplitHalfItemSize(half), 0xEE);
  PackSplitHalfItem(half_item, 0xA1B2C3D4, half, 0x01020304);
  EXPECT_EQ(std::vector<uint8_t>(half_item.begin(), half_item.begin() + 22),
            Bytes({62,   40,   0,    0,    0xD4, 0xC3, 0xB2, 0xA1, 4, 3, 2, 1, 2, 0,  // head, id, time, at rest
                   0xFF, 0xFF, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xBF}));                 // the plane
  std::vector<uint8_t> tree(kNet_free_record_size);
  ASSERT_EQ(PackBodyTreePhysics(&body, tree), kNet_free_record_size);
  EXPECT_EQ(std::vector<uint8_t>(half_item.begin() + 22, half_item.end()), tree);
  EXPECT_EQ(std::vector<uint8_t>(half_item.begin() + 50, half_item.end()),
            Bytes({0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40}));  // its place

  // A half whose tree is beyond an item's 72 bytes is not sent.
  tCollision_object child{};
  body.child = &child;
  EXPECT_EQ(SplitHalfItemSize(half), 0u);
}

TEST_F(NetCrushItems, AFlapEventQueuesOnceAndDueEventsRunInOrder) {
  Receive(NetQueueFlapPart, Item(kNet_item_part_loose, 44, 2, 500, 40));
  Receive(NetQueueFlapPart, Item(kNet_item_part_loose, 44, 2, 500, 40));  // the same part again
  Receive(NetQueueFlapPart, Item(kNet_item_part_loose, 44, 7, 500, 40));  // no such part
  ASSERT_EQ(gNet_part_queues.flap_count, 1);
  EXPECT_EQ(gNet_part_queues.flaps[0].actor, door_actor_);
  Receive(NetQueueFlapPart, Item(kNet_item_part_loose, 44, 1, 300, 40));
  for (int due : {900, 100, 700}) Receive(NetQueueCrushPartEvent, Item(kNet_item_part_event, 16, 2, due, 12));
  EXPECT_EQ(gNet_part_queues.event_count, 3);
  ProcessNetPartEventsDueBy(299);
  EXPECT_EQ(gNet_part_queues.flap_count, 2);
  ProcessNetPartEventsDueBy(300);
  ASSERT_EQ(gNet_part_queues.flap_count, 1);
  EXPECT_EQ(gNet_part_queues.flaps[0].actor, door_actor_);
  EXPECT_EQ(gNet_part_queues.event_count, 3);  // nothing carries the part events out

  for (int i = 0; i < 10; ++i) Receive(NetQueueCrushPartEvent, Item(kNet_item_part_event, 16, 2, i, 12));
  EXPECT_EQ(gNet_part_queues.event_count, kNet_part_queue_size);
  // A player we do not know: nothing queued.
  std::vector<uint8_t> stranger = Item(kNet_item_part_loose, 44, 1, 0, 40);
  PutU32(stranger, 4, 0xDEADBEEF);
  Receive(NetQueueFlapPart, stranger);
  EXPECT_EQ(gNet_part_queues.flap_count, 1);
}

// A player's car freed mid-race takes its queued events along; another
// car's stay in their order.
TEST_F(NetCrushItems, ACarLeavingMidRaceTakesItsQueuedEventsAlong) {
  tNet_part_queues& q = gNet_part_queues;
  tCar_spec other{};
  qv_actor other_door{};
  q.flaps[q.flap_count++] = {&other_door, &other, 100};
  Receive(NetQueueFlapPart, Item(kNet_item_part_loose, 44, 2, 500, 40));
  q.flaps[q.flap_count++] = {&other_door, &other, 200};
  q.detaches[q.detach_count++] = {&car_, nullptr, 100};
  Receive(NetQueueCrushPartEvent, Item(kNet_item_part_event, 16, 2, 100, 12));
  ASSERT_EQ(q.flap_count, 3);
  ASSERT_EQ(q.event_count, 1);
  ForgetCarNetPartEvents(&car_);
  ASSERT_EQ(q.flap_count, 2);
  EXPECT_EQ(q.flaps[0].due, 100);
  EXPECT_EQ(q.flaps[1].due, 200);
  EXPECT_EQ(q.detach_count, 0);
  EXPECT_EQ(q.event_count, 0);
}

TEST_F(NetCrushItems, AReceivedImpactCrushesAClientsCarButNeverTheHostsOrAnEmptyOne) {
  // An impact on the body's rear corner, pushing it forwards.
  std::vector<uint8_t> item = Item(kNet_item_crush_impact, 48);
  tCrush_impact impact{};
  impact.count = 1;
  impact.points[0] = {{1, 0.5f, 2}};
  impact.amount = 1;
  impact.direction = {{0, 0, -1}};
  tPacked_impact packed;
  PackCrushImpact(&impact, &packed);
  memcpy(item.data() + 8, packed.bytes, sizeof packed.bytes);

  std::vector<uint8_t> empty = item;
  empty[8] = 0;  // no contact points
  Receive(NetApplyCrushImpact, empty);
  gNet_mode = eNet_mode_host;
  Receive(NetApplyCrushImpact, item);
  gNet_mode = eNet_mode_client;
  car_.not_simulated = 1;
  Receive(NetApplyCrushImpact, item);
  EXPECT_EQ(car_.pristine, 1);
  EXPECT_EQ(crush_.changed, 0);

  car_.not_simulated = 0;
  Receive(NetApplyCrushImpact, item);
  EXPECT_EQ(car_.pristine, 0);
  EXPECT_EQ(crush_.changed, 7);
}

TEST_F(NetCrushItems, HostMarksEveryListedPlayersCrushStatePending) {
  tCrush_ack acks[kCrush_net_acks] = {{11, 0}, {12, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  MarkCrushStatePending(acks);
  EXPECT_EQ(acks[0].pending, 1);
  EXPECT_EQ(acks[1].pending, 1);
  EXPECT_EQ(acks[2].pending, 0);
}

}  // namespace
