// The crush a network game shares: impacts (item 31), the queued part events
// every machine carries out at the same physics moment (35, 36, 37), the
// states and positions of detached parts (38, 39), and the crush blocks a car
// state carries: the crush samples, the twist and the split plane. Every item
// a peer sends is checked against its own size and our cars' capacities and
// dropped, logged, when it does not fit.
#pragma once

#include <cstdint>
#include <span>

#include "game/net/net_items.h"
#include "services/binary_io.h"

struct qv_actor;
struct tCar_spec;
struct tCollision_object;
struct tCrush_ack;
struct tLoose_part;
struct tNet_received_item;
struct tNon_car_spec;
struct tPacked_impact;

constexpr int kNet_part_queue_size = 8;
// Item 40: its head (player id, time, flags, split plane), then the half's
// packed body tree of at most kNet_max_object_tree_size bytes.
constexpr size_t kNet_split_half_head_size = 22;
constexpr int kNet_twist_block_size = 3;
constexpr int kNet_split_plane_block_size = 8;
constexpr float kNet_crush_range = 10.0f;  // packed points and plane distances lie in -10..10

// The queues of part events waiting for their physics-clock moment.
struct tNet_flap_event {
  qv_actor* actor;
  tCar_spec* car;
  int32_t due;
};
struct tNet_detach_event {
  tCar_spec* car;
  tCollision_object* body;
  int32_t due;
};
struct tNet_part_event {
  tCar_spec* car;
  qv_actor* actor;
  int32_t due;
};
struct tNet_part_queues {
  tNet_flap_event flaps[kNet_part_queue_size];
  int flap_count;
  tNet_detach_event detaches[kNet_part_queue_size];
  int detach_count;
  tNet_part_event events[kNet_part_queue_size];  // kept, never carried out
  int event_count;
};
extern tNet_part_queues gNet_part_queues;
// Empties the queues (race start).
void ClearNetPartQueues();
// Drops car's queued events: a car freed mid-race (a network player gone)
// would have its parts moved at their moment.
void ForgetCarNetPartEvents(const tCar_spec* car);

// Handlers: 31 crushes a car as its own impact would (not on the host); 35,
// 36 and 37 queue their event once; 38 does nothing; 39 (not on the host)
// moves a detached part and its body, taking the part off the car first when
// it is still on here (a player who joined after it came off);
// 40 (not on the host) cuts the car by the item's plane when it is whole and
// gives its half the item's physics: at once when the half is at rest, else
// as the half's pending state for the sub-step stamped with the item's time.
// A 40 whose tree is not one whole root body's tree, or longer than the
// half's room, is dropped and changes nothing.
void NetApplyCrushImpact(const tNet_received_item& item);
void NetQueueFlapPart(const tNet_received_item& item);
void NetQueueDetachPart(const tNet_received_item& item);
void NetQueueCrushPartEvent(const tNet_received_item& item);
void NetReceiveDetachedPart(const tNet_received_item& item);
void NetApplyDetachedPartPosition(const tNet_received_item& item);
void NetApplySplitHalf(const tNet_received_item& item);
// After each physics step: the flap and detach events whose moment has come
// are carried out and leave their queue; the others keep their order.
void ProcessDueNetPartEvents();
// The same for the physics clock's ms.
void ProcessNetPartEventsDueBy(int32_t clock);

// Item 38 of one of car's detached parts into the pending broadcast message.
void NetSendDetachedPart(const tCar_spec* car, const tLoose_part& part, uint32_t time);
// Host: one item 39 for every detached part of every network player's car,
// into the pending broadcast message.
void NetSendDetachedPartPositions();
// Item 31 of an impact on the car of player_id: its 48 bytes from the size byte on.
void PackCrushImpactItem(std::span<uint8_t> item, uint32_t player_id, const tPacked_impact& packed);
// The bytes of items 38 and 39 (item.size() the item's size).
void PackDetachedPartItem(std::span<uint8_t> item, uint32_t player_id, const tLoose_part& part, uint32_t time);
void PackPartPositionItem(std::span<uint8_t> item, uint32_t player_id, const tLoose_part& part);
// Item 40 of a car's split half into the pending broadcast message; nothing
// when the half's body tree would not fit the item (logged).
void NetSendSplitHalf(const tNon_car_spec* half, uint32_t time);
// Its bytes from the size byte on (item.size(): SplitHalfItemSize's).
void PackSplitHalfItem(std::span<uint8_t> item, uint32_t player_id, const tNon_car_spec& half, uint32_t time);
// The size of item 40 for half; 0 when its tree is beyond the item's room.
uint32_t SplitHalfItemSize(const tNon_car_spec& half);
// Host: the item a loose piece of a car sends with the car states, 38 for a
// detached part and 40 for a split half; false (nothing sent) for any other object.
bool NetSendCarPieceState(const tNon_car_spec* object, uint32_t time);

// The crush-sample block: one count byte c, then c packed points. A whole
// car sends every sample's current point, shape after shape; a split car the
// points of its body's first crush shape (behind the wheel lines). Its size for car, 0 when the car has none or
// the block would not fit a car state.
int CalcCrushStateNetSize(const tCar_spec* car);
void PackCrushState(tByte_writer* w, const tCar_spec* car);
// The size of the block at the start of rest: 1 + 6 x its count; -1 when
// that is more than rest or a car state can hold.
int GetCrushStateBlockSize(std::span<const uint8_t> rest);
// Puts a received block into the car (samples and shapes, bounds, lowest
// point; both crush sequences take the one stored with the car's state).
// false, changing nothing, when the count is not the car's sample total
// (whole) or beyond its first crush shape's room (split), or the block is short.
bool UnpackCrushState(tCar_spec* car, std::span<const uint8_t> block);

// The twist block: the case (bit 0 pivot on the low plane, bit 1 no y
// angle) and the angle.
void PackTwistState(tByte_writer* w, const tCar_spec* car);
// The twist of the car's stored state applied (the same twist is left
// alone; another replaces it). A case outside 0..3 is dropped.
void ApplyNetCarTwist(tCar_spec* car);

// The split-plane block: the normal packed over -1..1, the distance over -10..10.
void PackSplitPlane(tByte_writer* w, const float plane[4]);
void UnpackSplitPlane(float plane[4], std::span<const uint8_t> block);
// The car split by the plane of its stored state: welded first when it is
// split by another plane; the same plane leaves it alone.
void ApplyNetSplitPlane(tCar_spec* car);

// Host: every used acknowledgement entry waits for its player's acknowledgement.
void MarkCrushStatePending(tCrush_ack* acks);
