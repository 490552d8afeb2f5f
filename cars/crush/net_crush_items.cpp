// The network crush items, the part-event queues and the crush blocks of a
// car state.
#include "cars/crush/net_crush_items.h"

#include <algorithm>
#include <cstring>

#include "cars/car_animation.h"
#include "cars/crush/crush_impacts.h"
#include "cars/crush/crush_processing.h"
#include "cars/crush/impact_crush.h"
#include "cars/crush/jointed_parts.h"
#include "cars/crush/part_net_items.h"
#include "cars/crush/split_car.h"
#include "cars/crush/twisting.h"
#include "cars/crush/welding.h"
#include "cars/crush_data.h"
#include "cars/crush_set_up.h"
#include "engine/scene/qv_actor.h"
#include "game/net/net_body_packing.h"
#include "game/net/net_items.h"
#include "game/net/net_messages.h"
#include "game/net/net_player_list.h"
#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "game/roster/race_cars.h"
#include "physics/zolt/zolt.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/vector_helpers.h"

// Turns network items about car damage into changes on this machine's cars, and local damage into
// items and car-state blocks. Part events wait in gNet_part_queues until the physics clock reaches
// their due time, when ProcessNetPartEventsDueBy runs the flaps and detachments. Entries hold raw
// pointers, so a car's events must be dropped before the car is freed. Packing and applying
// functions share fixed byte offsets and point order, so a layout change has to be made on both
// sides. Received crush points are checked as a set before being stored, and a twist or split
// plane the car already has is left alone.
tNet_part_queues gNet_part_queues;

namespace {

// Bytes WritePackedVector takes for one vector; the split plane's 8-byte block is one such vector
// plus a 16-bit distance.
constexpr int kPacked_point_size = 6;
constexpr uint16_t kAt_rest = 2;
constexpr uint16_t kTwist_far_side = 32760;                    // an angle from here on turns the other way
constexpr uint8_t kPending_split_half = kNet_item_split_half;  // the pending mark of a half's stored state

// Starts behind the item header, so the first value read is the player id in the items handled
// here.
tByte_reader ItemReader(const tNet_received_item& item, const char* name) {
  return ReaderFromMemory(item.bytes.subspan(kNet_item_header_size), name);
}

// The actor of the car's model tree whose part has part_id, first in pre-order.
qv_actor* FindPartActor(qv_actor* actor, uint8_t part_id) {
  if (!actor) return nullptr;
  const tCrush_data* part = CrushPartOf(actor);
  if (part && part->part_id == part_id) return actor;
  for (qv_actor* child = actor->children; child; child = child->next)
    if (qv_actor* found = FindPartActor(child, part_id)) return found;
  return nullptr;
}

// An actor without crush data gives 0, and the packing functions then send that 0 as the part id.
uint8_t PartIdOf(const qv_actor* actor) {
  const tCrush_data* part = CrushPartOf(actor);
  return part ? part->part_id : 0;
}

// The first of the car's detached parts whose part has part_id, or NULL.
const tLoose_part* DetachedPartOf(const tCar_crush* crush, uint8_t part_id) {
  // The count is clamped to the array's size, so a count above kMax_detached_parts cannot take the
  // scan past the end.
  for (int i = 0; i < std::min(crush->detached_count, kMax_detached_parts); ++i)
    if (crush->detached[i].actor && PartIdOf(crush->detached[i].actor) == part_id) return &crush->detached[i];
  return nullptr;
}

// The car of a part item (35, 36 or 37) while its queue has room.
tCar_spec* QueuedEventCar(const tNet_received_item& item, int queued, uint8_t* part_id, int32_t* due) {
  // A full queue drops the new event and keeps the older ones. part_id and due are written only
  // after the item unpacks, so callers may read them only when a car comes back.
  if (queued >= kNet_part_queue_size) return nullptr;
  tNet_part_item e{};
  if (!UnpackPartItem(item.bytes[1], item.bytes, &e)) return nullptr;
  *part_id = e.part_id;
  *due = static_cast<int32_t>(e.due_time);
  return NetFindCarOfPlayerID(e.player_id);
}

// Runs the due entries in queue order and closes the gaps in the same pass; kept never passes i,
// so no unread entry is overwritten. With due times 100, 300, 200 and clock 250, the first and
// third run, 300 moves to slot 0 and the count becomes 1. run must not add to or remove from this
// queue, because the count is overwritten at the end.
template <typename T, typename Fn>
void RunDue(T* entries, int* count, int32_t clock, Fn run) {
  int kept = 0;
  for (int i = 0; i < *count; ++i) {
    if (entries[i].due <= clock)
      run(entries[i]);
    else
      entries[kept++] = entries[i];
  }
  *count = kept;
}

// Keeps in order the entries not of car.
template <typename T>
void DropCarEntries(T* entries, int* count, const tCar_spec* car) {
  *count =
      static_cast<int>(std::remove_if(entries, entries + *count, [car](const T& e) { return e.car == car; }) - entries);
}

// The samples of all shapes laid end to end; this is the count a whole car sends and the one it
// demands of a received block.
int SampleTotal(const tCar_crush* crush) {
  int total = 0;
  for (int s = 0; s < crush->shape_count; ++s) total += crush->shapes[s].point_count;
  return total;
}

// A split car's first crush shape: the wheel lines the cut put in front of
// its body's shapes are wire frames, which have no hull of points to send.
tCollision_shape* SplitFirstShape(const tCar_spec* car) {
  tCollision_object* body = car->collision_object;
  tCollision_shape* shape = body ? body->shapes : nullptr;
  while (shape && shape->kind != kZolt_shape_polyhedron) shape = shape->next;
  return shape;
}

// The block's point count for car: every sample, or the split body's first shape's points; -1 none.
int CrushBlockCount(const tCar_spec* car) {
  // -1 covers a car without crush data and a split car without a polyhedron shape; callers that
  // size or write a block treat 0 the same way.
  const tCar_crush* crush = car->crush_data;
  if (!crush) return -1;
  if (!crush->split) return SampleTotal(crush);
  const tCollision_shape* shape = SplitFirstShape(car);
  return shape ? shape->hull.point_count : -1;
}

// All four rows make 4 x 3 floats, 48 bytes; leaving out row 2 makes 36.
void WriteMatrixRows(tByte_writer* w, const qv_matrix34& m, bool all_rows) {
  for (int row = 0; row < 4; ++row) {
    if (!all_rows && row == 2) continue;
    for (int k = 0; k < 3; ++k) WriteF32(w, m.m[row][k]);
  }
}

// Has to follow a change of hull points, or the body's bounds and the car's lowest point still
// describe the old shape.
void RefreshBody(tCar_spec* car) {
  if (car->collision_object) ZoltCalcBodyBounds(car->collision_object);
  car->lowest_point = GetCarLowestPoint(car);
}

}  // namespace

void ClearNetPartQueues() { gNet_part_queues = {}; }

// Clears the car from all three queues; other cars' events keep their order and move up, which
// frees room for new ones.
void ForgetCarNetPartEvents(const tCar_spec* car) {
  tNet_part_queues& q = gNet_part_queues;
  DropCarEntries(q.flaps, &q.flap_count, car);
  DropCarEntries(q.detaches, &q.detach_count, car);
  DropCarEntries(q.events, &q.event_count, car);
}

// ---------------------------------------------------------------- received items

void NetApplyCrushImpact(const tNet_received_item& item) {
  tByte_reader r = ItemReader(item, "crush impact");
  tCar_spec* car = NetFindCarOfPlayerID(ReadU32(&r));
  // The host takes no impacts from the network, and a car that is not simulated here is left as it
  // is.
  if (!car || gNet_mode == eNet_mode_host || car->not_simulated) return;
  tCar_crush* crush = car->crush_data;
  if (!crush || crush->split) return;
  tPacked_impact packed;
  // The packed impact begins at byte 8, behind the 4-byte header and the 4-byte player id, as
  // PackCrushImpactItem writes it.
  memcpy(packed.bytes, item.bytes.data() + 8, sizeof packed.bytes);
  tCrush_impact impact{};
  if (!UnpackCrushImpact(&impact, &packed)) return NetLogDroppedItem(item, "no contact points");
  ApplyCrushImpact(car, car->car_master_actor, &impact);
}

void NetQueueFlapPart(const tNet_received_item& item) {
  tNet_part_queues& q = gNet_part_queues;
  uint8_t part_id;
  int32_t due;
  tCar_spec* car = QueuedEventCar(item, q.flap_count, &part_id, &due);
  if (!car) return;
  qv_actor* actor = FindPartActor(car->car_model_actor, part_id);
  if (!actor) return;
  // One flap per part: a repeated item is ignored even if its due time differs, so the first
  // moment received stands.
  for (int i = 0; i < q.flap_count; ++i)
    if (q.flaps[i].actor == actor) return;
  q.flaps[q.flap_count++] = {actor, car, due};
}

void NetQueueDetachPart(const tNet_received_item& item) {
  tNet_part_queues& q = gNet_part_queues;
  uint8_t part_id;
  int32_t due;
  tCar_spec* car = QueuedEventCar(item, q.detach_count, &part_id, &due);
  if (!car || !car->crush_data) return;
  // The jointed parts are the bodies a detachment can take off the car.
  const tCar_crush* crush = car->crush_data;
  // The search stops at the first jointed part with this id that has a body. A part without one
  // cannot be queued, since DetachPart is given the body and not the actor.
  tCollision_object* body = nullptr;
  for (int i = 0; i < std::min(crush->jointed_count, kMax_jointed_parts) && !body; ++i)
    if (crush->jointed[i].body && PartIdOf(crush->jointed[i].actor) == part_id) body = crush->jointed[i].body;
  if (!body) return;
  // Compared by body, so the same part cannot be detached twice from two queued items.
  for (int i = 0; i < q.detach_count; ++i)
    if (q.detaches[i].body == body) return;
  q.detaches[q.detach_count++] = {car, body, due};
}

void NetQueueCrushPartEvent(const tNet_received_item& item) {
  tNet_part_queues& q = gNet_part_queues;
  uint8_t part_id;
  int32_t due;
  tCar_spec* car = QueuedEventCar(item, q.event_count, &part_id, &due);
  if (!car) return;
  q.events[q.event_count++] = {car, FindPartActor(car->car_model_actor, part_id), due};
}

void ProcessDueNetPartEvents() {
  // The clock is cast to the signed 32-bit type of the due times so the two compare directly.
  // Without a physics world the events simply stay queued.
  if (const tZolt_world* world = ZoltGetWorld()) ProcessNetPartEventsDueBy(static_cast<int32_t>(world->clock));
}

// An event that arrives after its moment runs on the next call, since anything at or before clock
// counts as due. Flaps go first, so a part with both events due flaps before it is detached.
void ProcessNetPartEventsDueBy(int32_t clock) {
  tNet_part_queues& q = gNet_part_queues;
  RunDue(q.flaps, &q.flap_count, clock, [](const tNet_flap_event& e) { MakePartFlap(e.car, e.actor, 0, nullptr); });
  RunDue(q.detaches, &q.detach_count, clock, [](const tNet_detach_event& e) { DetachPart(e.car, e.body); });
}

void NetReceiveDetachedPart(const tNet_received_item&) {}

void NetApplyDetachedPartPosition(const tNet_received_item& item) {
  if (gNet_mode == eNet_mode_host) return;
  tByte_reader r = ItemReader(item, "part position");
  tCar_spec* car = NetFindCarOfPlayerID(ReadU32(&r));
  const uint8_t part_id = ReadU8(&r);
  if (!car || !car->crush_data) return;
  // The reader restarts at byte 12 to step over the three filler bytes: 4 header, 4 player id, 1
  // part id and 3 filler.
  r = ReaderFromMemory(item.bytes.subspan(12), "part position");
  qv_matrix34 m;
  // The matrix is read before anything is changed, so a rejected one does not leave the part taken
  // off the car.
  if (!ReadFiniteMatrix(&r, &m)) return;
  const tLoose_part* part = DetachedPartOf(car->crush_data, part_id);
  // We joined after the part came off (the host's world state): it comes off here too.
  if (!part) {
    // The model tree is searched first, then the jointed parts' own actors, which covers a jointed
    // part the tree search does not find. After TakePartOff the detached list is searched again,
    // because the position is set through its entry.
    qv_actor* actor = FindPartActor(car->car_model_actor, part_id);
    for (int i = 0; !actor && i < std::min(car->crush_data->jointed_count, kMax_jointed_parts); ++i)
      if (qv_actor* a = car->crush_data->jointed[i].actor; a && PartIdOf(a) == part_id) actor = a;
    if (actor && TakePartOff(car, actor)) part = DetachedPartOf(car->crush_data, part_id);
  }
  if (!part) return;
  part->actor->t.t.mat = m;
  // The body moves with it (else the next step takes the part back), and
  // wakes to settle where it now is.
  if (part->body) {
    ZoltSetBodyAndActorMatrix(part->body, &m);
    // A body in state 0 gets the new matrix but is not woken.
    if (ZoltGetBodyState(part->body) != 0) ZoltWakeBody(part->body);
  }
}

void NetApplySplitHalf(const tNet_received_item& item) {
  // Only the host sends halves; a tree must be one root body's and fit the half's room.
  if (gNet_mode == eNet_mode_host) return NetLogDroppedItem(item, "split half sent to the host");
  // Must come before the subspan below, which needs at least the head's 22 bytes to be there.
  if (item.bytes.size() < kNet_split_half_head_size) return NetLogDroppedItem(item, "short split half");
  const std::span<const uint8_t> tree = item.bytes.subspan(kNet_split_half_head_size);
  // The tree is later copied into the half's net_state_tree, so its length is limited before
  // anything else uses it.
  if (tree.size() > size_t(kNet_max_object_tree_size)) return NetLogDroppedItem(item, "split half beyond 72 bytes");
  if (GetPackedTreeSize(tree) != int(tree.size()) || tree[1] != 0)
    return NetLogDroppedItem(item, "split half tree is not one whole root body's");
  tByte_reader r = ItemReader(item, "split half");
  tCar_spec* car = NetFindCarOfPlayerID(ReadU32(&r));
  const uint32_t time = ReadU32(&r);
  const uint16_t flags = ReadU16(&r);
  if (!car || !car->crush_data) return;
  tCar_crush* crush = car->crush_data;
  // The item's plane is used only to cut a whole car. A car already split keeps the cut it has,
  // and the item then just updates the half's physics.
  if (!crush->split) {
    float plane[4];
    // The plane follows the header, player id, time and flags: 4 + 4 + 4 + 2 = 14, and its 8 bytes
    // end at 22, where the tree begins.
    UnpackSplitPlane(plane, item.bytes.subspan(14, kNet_split_plane_block_size));
    if (!SplitCar(car, plane)) return;
  }
  auto* half = crush->half_actor ? static_cast<tNon_car_spec*>(crush->half_actor->type_data) : nullptr;
  // The record must be in use as a half and belong to this very car before its physics is touched;
  // a half without a body has nothing to receive the state.
  if (!half || half->driver != kHalf_in_use || half->owner_car != car || !half->collision_object) return;
  tCollision_object* body = half->collision_object;
  // A resting half has no motion to line up with a sub-step, so its state goes in directly and the
  // whole tree is put to sleep.
  if (flags == kAt_rest) {
    UnpackBodyTreePhysics(tree, body, kNet_unpack_into_both);
    ZoltSetTreeAsleep(body, 1);
    return;
  }
  // A moving half's state is kept with its time stamp instead of being applied here; a later item
  // overwrites one still waiting. The size fits a byte because the tree's length was limited
  // above.
  std::copy(tree.begin(), tree.end(), half->net_state_tree);
  half->net_state_tree_size = uint8_t(tree.size());
  half->net_state_time = time;
  half->net_state_pending = kPending_split_half;
  ZoltWakeBody(body);
}

// ---------------------------------------------------------------- sent items

void PackCrushImpactItem(std::span<uint8_t> item, uint32_t player_id, const tPacked_impact& packed) {
  // This one writes its own item header, unlike the two part packers below, which start behind the
  // header and leave its bytes untouched.
  tByte_writer w = WriterToMemory(item);
  WriteNetItemHeader(&w, kNet_crush_impact_item_size, kNet_item_crush_impact);
  WriteU32(&w, player_id);
  WriteBytes(&w, packed.bytes, sizeof packed.bytes);
}

void PackDetachedPartItem(std::span<uint8_t> item, uint32_t player_id, const tLoose_part& part, uint32_t time) {
  // Layout from the start of the item: player id at 4, part id at 8, filler to 12, time at 12,
  // three matrix rows at 16, velocity at 52, angular velocity at 64 and flags at 76, ending at 78.
  tByte_writer w = WriterToMemory(item.subspan(kNet_item_header_size));
  WriteU32(&w, player_id);
  WriteU8(&w, PartIdOf(part.actor));
  WriteBytes(&w, "\0\0\0", 3);
  WriteU32(&w, time);
  WriteMatrixRows(&w, part.actor->t.t.mat, false);
  // A part without a body is sent with zero velocities and no rest flag.
  const tCollision_object* body = part.body;
  const qv_vector3 none{};
  const qv_vector3& v = body ? body->velocity : none;
  const qv_vector3& a = body ? body->angular_velocity : none;
  for (int k = 0; k < 3; ++k) WriteF32(&w, v.v[k]);
  for (int k = 0; k < 3; ++k) WriteF32(&w, a.v[k]);
  WriteU16(&w, body && body->asleep ? kAt_rest : 0);
}

void PackPartPositionItem(std::span<uint8_t> item, uint32_t player_id, const tLoose_part& part) {
  tByte_writer w = WriterToMemory(item.subspan(kNet_item_header_size));
  WriteU32(&w, player_id);
  WriteU8(&w, PartIdOf(part.actor));
  WriteBytes(&w, "\0\0\0", 3);
  // The full matrix starts at byte 12, where NetApplyDetachedPartPosition reads it, and the item
  // ends at 12 + 48 = 60 bytes.
  WriteMatrixRows(&w, part.actor->t.t.mat, true);
}

void NetSendDetachedPart(const tCar_spec* car, const tLoose_part& part, uint32_t time) {
  const int player = NetFindPlayerOfCar(car);
  // A car that belongs to no network player has no id a receiver could look up, so nothing is
  // sent.
  if (player < 0 || !part.actor) return;
  if (uint8_t* item = NetGetBroadcastContents(kNet_item_detached_part, 0))
    PackDetachedPartItem({item, NetContentsSize(kNet_item_detached_part, 0)}, NetPlayerID(player), part, time);
}

void NetSendDetachedPartPositions() {
  // Every player's car, parked ones too: their parts lie where they fell.
  for (int player = 0; player < NetPlayerCount(); ++player) {
    const tCar_spec* car = NetPlayerCar(player);
    const tCar_crush* crush = car ? car->crush_data : nullptr;
    if (!crush) continue;
    for (int i = 0; i < std::min(crush->detached_count, kMax_detached_parts); ++i) {
      const tLoose_part& part = crush->detached[i];
      // Entries without an actor have no matrix to send and are passed over; the scan goes on, as
      // later entries may be filled.
      if (!part.actor) continue;
      if (uint8_t* item = NetGetBroadcastContents(kNet_item_part_position, 0))
        PackPartPositionItem({item, NetContentsSize(kNet_item_part_position, 0)}, NetPlayerID(player), part);
    }
  }
}

uint32_t SplitHalfItemSize(const tNon_car_spec& half) {
  const int tree = half.collision_object ? GetBodyTreePhysicsSize(half.collision_object) : -1;
  // A half without a body also gives 0. With the full 72-byte tree the item is 22 + 72 = 94 bytes,
  // so its size fits the header's single byte.
  return tree < 0 || tree > kNet_max_object_tree_size ? 0 : uint32_t(kNet_split_half_head_size) + uint32_t(tree);
}

// Needs a half with a body and an owner car with crush data; NetSendSplitHalf makes sure of both
// before calling, the body through a non-zero SplitHalfItemSize.
void PackSplitHalfItem(std::span<uint8_t> item, uint32_t player_id, const tNon_car_spec& half, uint32_t time) {
  const tCollision_object* body = half.collision_object;
  tByte_writer w = WriterToMemory(item.first(kNet_split_half_head_size));
  WriteNetItemHeader(&w, uint8_t(item.size()), kNet_item_split_half);
  WriteU32(&w, player_id);
  WriteU32(&w, time);
  WriteU16(&w, body->asleep ? kAt_rest : 0);
  PackSplitPlane(&w, half.owner_car->crush_data->split_plane);
  PackBodyTreePhysics(body, item.subspan(kNet_split_half_head_size));
}

void NetSendSplitHalf(const tNon_car_spec* half, uint32_t time) {
  const tCar_spec* car = half->owner_car;
  // The crush data is required here because packing reads the split plane from it.
  const int player = car && car->crush_data ? NetFindPlayerOfCar(car) : -1;
  if (player < 0) return;
  const uint32_t size = SplitHalfItemSize(*half);
  if (size == 0) {
    // A half carrying a jointed part has a tree beyond the item's room: its
    // state is not sent (ending the race over it would help nobody).
    DiagnosticPrintf("Split half of car %s not sent: its body tree does not fit an item", car->name);
    return;
  }
  if (uint8_t* item = NetGetBroadcastContents(kNet_item_split_half, size))
    PackSplitHalfItem({item, size}, NetPlayerID(player), *half, time);
}

// True means the object is a piece of a car and has been dealt with here, even if its item found
// no room or did not fit.
bool NetSendCarPieceState(const tNon_car_spec* object, uint32_t time) {
  if (object->driver == kHalf_in_use) {
    NetSendSplitHalf(object, time);
    return true;
  }
  const tCar_crush* crush = object->owner_car ? object->owner_car->crush_data : nullptr;
  if (object->driver != kPart_slot_detached || !crush) return false;
  // The object and the car's detached-part entry are matched by their shared collision body.
  for (int i = 0; i < std::min(crush->detached_count, kMax_detached_parts); ++i)
    if (crush->detached[i].body == object->collision_object)
      NetSendDetachedPart(object->owner_car, crush->detached[i], time);
  return true;
}

// ---------------------------------------------------------------- crush blocks

int CalcCrushStateNetSize(const tCar_spec* car) {
  // A car with 20 points needs 1 + 6 x 20 = 121 bytes. A block over the limit is not shortened but
  // left out whole, since a whole car's receiver needs the exact sample count.
  const int count = CrushBlockCount(car);
  if (count <= 0) return 0;
  const int size = 1 + kPacked_point_size * count;
  return size <= kNet_max_crush_block_size ? size : 0;
}

void PackCrushState(tByte_writer* w, const tCar_spec* car) {
  const int count = CrushBlockCount(car);
  // Writes nothing in just the cases where CalcCrushStateNetSize gives 0, so the bytes written
  // match the size announced.
  if (count <= 0 || CalcCrushStateNetSize(car) == 0) return;
  const tCar_crush* crush = car->crush_data;
  // The count travels in one byte, so kNet_max_crush_block_size must not exceed 1 + 6 x 255 =
  // 1531.
  WriteU8(w, static_cast<uint8_t>(count));
  if (crush->split) {
    const tConvex_hull& hull = SplitFirstShape(car)->hull;
    for (int p = 0; p < count; ++p) WritePackedVector(w, hull.points[p], kNet_crush_range);
    return;
  }
  for (int s = 0; s < crush->shape_count; ++s)
    for (int p = 0; p < crush->shapes[s].point_count; ++p)
      WritePackedVector(w, crush->shapes[s].samples[p].current, kNet_crush_range);
}

int GetCrushStateBlockSize(std::span<const uint8_t> rest) {
  if (rest.empty()) return -1;
  // A count of 10 means 61 bytes: with only 60 left in rest the answer is -1.
  const int size = 1 + kPacked_point_size * rest[0];
  return size <= static_cast<int>(rest.size()) && size <= kNet_max_crush_block_size ? size : -1;
}

bool UnpackCrushState(tCar_spec* car, std::span<const uint8_t> block) {
  tCar_crush* crush = car->crush_data;
  if (!crush || block.empty()) return false;
  // Being one byte, the count is at most 255, which is what sizes the points array below.
  const int count = block[0];
  if (1 + kPacked_point_size * static_cast<size_t>(count) > block.size()) return false;
  // Every point first, and every shape they would make checked, before any is stored.
  qv_vector3 points[255];
  tByte_reader r = ReaderFromMemory(block.subspan(1), "crush samples");
  for (int p = 0; p < count; ++p) points[p] = ReadPackedVector(&r, kNet_crush_range);
  if (crush->split) {
    tCollision_shape* shape = SplitFirstShape(car);
    // A split body may take a different number of points than it has now, as long as they fit the
    // hull's capacity and make a usable shape.
    if (!shape || count > shape->hull.capacity || !ZoltShapePointsUsable(shape, points, count)) return false;
    std::copy(points, points + count, shape->hull.points);
    shape->hull.point_count = count;
    ZoltPrepareShape(shape);
  } else {
    // A whole car's points are matched to samples by position alone, so any other total would put
    // them on the wrong samples.
    if (count != SampleTotal(crush)) return false;
    int first = 0;
    // first is the index of shape s's first point, moved on by that shape's count before s
    // advances: shapes of 8 and 12 points start at 0 and 8. This pass only checks, so a bad later
    // shape cannot leave earlier ones changed. A crush shape without a collision shape has no hull
    // to check.
    for (int s = 0; s < crush->shape_count; first += crush->shapes[s++].point_count) {
      const tCrush_shape& shape = crush->shapes[s];
      if (shape.shape && (shape.point_count > shape.shape->hull.capacity ||
                          !ZoltShapePointsUsable(shape.shape, points + first, shape.point_count)))
        return false;
    }
    first = 0;
    for (int s = 0; s < crush->shape_count; first += crush->shapes[s++].point_count) {
      tCrush_shape& shape = crush->shapes[s];
      for (int p = 0; p < shape.point_count; ++p) {
        // Target is set along with current, so the sample does not keep a target from before the
        // block.
        shape.samples[p].current = shape.samples[p].target = points[first + p];
        if (shape.shape) shape.shape->hull.points[p] = points[first + p];
      }
      if (!shape.shape) continue;
      shape.shape->hull.point_count = shape.point_count;
      // The shape is prepared again once its points and count are in place, as its hull has
      // changed.
      ZoltPrepareShape(shape.shape);
    }
  }
  RefreshBody(car);
  crush->received_crush_sequence = static_cast<int16_t>(car->net_state_crush_sequence);
  crush->crush_sequence = crush->received_crush_sequence;
  crush->changed = 0;
  return true;
}

void PackTwistState(tByte_writer* w, const tCar_spec* car) {
  const tCar_crush* crush = car->crush_data;
  const tTwist& twist = crush->twist;
  // The pivot height is compared exactly, which works for a pivot copied from twist_low, as
  // ApplyNetCarTwist does. A twist of 500 in angles[0] alone about the low plane packs as case 3
  // and angle 500.
  WriteU8(w, static_cast<uint8_t>((twist.pivot.v[2] == crush->twist_low ? 1 : 0) | (twist.angles[1] == 0 ? 2 : 0)));
  WriteU16(w, twist.angles[0] != 0 ? twist.angles[0] : twist.angles[1]);
}

void ApplyNetCarTwist(tCar_spec* car) {
  tCar_crush* crush = car->crush_data;
  const tCollision_object* body = car->collision_object;
  if (!crush || !body) return;
  tByte_reader r = ReaderFromMemory(car->net_state_twist, "twist");
  const uint8_t k = ReadU8(&r);
  const uint16_t g = ReadU16(&r);
  if (k > 3) {
    DiagnosticPrintf("Twist case %d of a car state dropped", k);
    return;
  }
  const qv_bounds3& box = body->local_bounds;
  const bool near = g < kTwist_far_side;
  const bool low = k & 1;
  const bool about_x = k & 2;
  qv_vector3 pivot{};
  // The pivot sits on a side of the body's box chosen by case and direction. Below
  // kTwist_far_side, case 0 takes the least x, 1 the greatest x, 2 the greatest y and 3 the least
  // y; from there on each case takes the opposite side.
  if (!about_x)
    pivot.v[0] = (k == 0) == near ? box.min.v[0] : box.max.v[0];
  else
    pivot.v[1] = (k == 2) == near ? box.max.v[1] : box.min.v[1];
  // The pivot lies on one of the two twist planes, and far_z is always the other one.
  pivot.v[2] = low ? crush->twist_low : crush->twist_high;
  const float far_z = low ? crush->twist_high : crush->twist_low;
  const uint16_t x = about_x ? g : 0, y = about_x ? 0 : g;
  // Angle and pivot height decide whether this is the twist already on the car. A different one is
  // undone first, so the new twist replaces the old instead of adding to it.
  if (crush->twisted) {
    const uint16_t current = about_x ? crush->twist.angles[0] : crush->twist.angles[1];
    if (crush->twist.pivot.v[2] == pivot.v[2] && current == g) return;
    UntwistCar(car);
  }
  TwistCar(car, x, y, 0, &pivot, far_z);
}

void PackSplitPlane(tByte_writer* w, const float plane[4]) {
  const qv_vector3 normal{{plane[0], plane[1], plane[2]}};
  WritePackedVector(w, normal, 1.0f);
  // Sixteen bits over the 20-unit range give steps of about 0.0003, so the distance read back can
  // differ slightly from the one packed.
  WriteU16(w, PackFloatTo16Bit(plane[3], -kNet_crush_range, kNet_crush_range));
}

void UnpackSplitPlane(float plane[4], std::span<const uint8_t> block) {
  tByte_reader r = ReaderFromMemory(block, "split plane");
  const qv_vector3 normal = ReadPackedVector(&r, 1.0f);
  for (int k = 0; k < 3; ++k) plane[k] = normal.v[k];
  plane[3] = UnpackFloatFrom16Bit(ReadU16(&r), -kNet_crush_range, kNet_crush_range);
}

void ApplyNetSplitPlane(tCar_spec* car) {
  tCar_crush* crush = car->crush_data;
  if (!crush) return;
  float plane[4];
  UnpackSplitPlane(plane, car->net_state_split);
  if (crush->split) {
    // Exact comparison is enough for a repeated state, because the same eight bytes unpack to the
    // same four floats. Any other plane, however close, welds the car and cuts it anew.
    if (std::equal(plane, plane + 4, crush->split_plane)) return;
    WeldCarHalves(car);
  }
  SplitCar(car, plane);
}

void MarkCrushStatePending(tCrush_ack* acks) {
  if (!acks) return;
  // A player id of 0 marks an unused entry, which must not wait for an answer nobody will send.
  for (int i = 0; i < kCrush_net_acks; ++i)
    if (acks[i].player_id != 0) acks[i].pending = 1;
}
