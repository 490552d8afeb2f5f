// Car states, the race clock, recoveries and crush acknowledgements of a
// network race.
#include "game/network/net_car_states.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "cars/car_damage.h"
#include "cars/car_set_up.h"
#include "cars/crush/net_crush_items.h"
#include "cars/crush/repair.h"
#include "cars/crush/twisting.h"
#include "cars/crush/welding.h"
#include "cars/crush_data.h"
#include "cars/non_car_physics.h"
#include "effects/particles/flames.h"
#include "engine/scene/qv_actor.h"
#include "game/net/net_body_packing.h"
#include "game/net/net_messages.h"
#include "game/network/net_players.h"
#include "game/records/car.h"
#include "game/records/program_state.h"
#include "game/roster/non_car_list.h"
#include "game/roster/race_cars.h"
#include "game/world/track_columns.h"
#include "os/os.h"
#include "physics/zolt/zolt.h"
#include "services/binary_io.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"

namespace {

// With this value no race time compares greater than gLast_send, so the first call of
// NetCarStatesDue after a reset answers yes.
constexpr uint32_t kNever_sent = 0xFFFFFFFFu;
constexpr uint32_t kRecovery_notice_ms = 500;
constexpr int kWobble_damage_level = 30;
constexpr int kFirst_wheel_damage_unit = 8;
constexpr int32_t kFull_repair = 100000;
constexpr size_t kCrush_acks_head_size = 12;
constexpr size_t kCrush_ack_entry_size = 8;

// Race time in ms of the last send, shared by NetCarStatesDue, which moves it, and
// ResetNetCarStates.
uint32_t gLast_send = kNever_sent;

bool Host() { return gNet_mode == eNet_mode_host; }

// Out-of-range indices give null, so the -1 of PlayerIndexOfID can be passed straight in and
// callers need one null test for both an unknown player and a player without a car.
tCar_spec* PlayerCar(int i) { return i >= 0 && i < gNumber_of_net_players ? gNet_players[i].car : nullptr; }

int PlayerIndexOfID(uint32_t id) {
  for (int i = 0; i < gNumber_of_net_players && i < kMax_net_players; ++i)
    if (gNet_players[i].id == id) return i;
  return -1;
}

bool InPlay(const tCar_spec* car) { return car && !car->disabled && car->collision_object; }

// Every acknowledgement entry of a player other than except waits again.
void MarkAcksPendingExcept(tCar_crush* crush, uint32_t except) {
  // A car without an acknowledgement table is simply skipped here and counts as having nothing
  // pending in AnyAckPending.
  if (!crush->net_acks) return;
  for (int i = 0; i < kCrush_net_acks; ++i) {
    tCrush_ack& ack = crush->net_acks[i];
    // Entries with player id 0 are left as they are. The excepted player's entry is cleared, not
    // just skipped, since the crush state came from that player.
    if (ack.player_id != 0) ack.pending = ack.player_id != except;
  }
}
void ClearAck(tCar_crush* crush, uint32_t player_id) {
  if (!crush->net_acks) return;
  for (int i = 0; i < kCrush_net_acks; ++i)
    if (crush->net_acks[i].player_id == player_id) crush->net_acks[i].pending = 0;
}
// While this is true for a car, the host keeps adding the crush samples to its states, so a lost
// message is made up for by a later send.
bool AnyAckPending(const tCar_crush* crush) {
  if (!crush->net_acks) return false;
  for (int i = 0; i < kCrush_net_acks; ++i)
    if (crush->net_acks[i].pending) return true;
  return false;
}

// The host's sequence numbers are odd, the clients' even.
int16_t NextSequence(int16_t sequence, bool odd) {
  // Host and client both number the crush states of the same car; the parity keeps their numbers
  // apart. With odd wanted, 4 becomes 5 and 5 becomes 7. Adding 2 to 32767 wraps to -32767, which
  // is still odd.
  const bool is_odd = (sequence & 1) != 0;
  return int16_t(sequence + (is_odd == odd ? 2 : 1));
}

template <typename T>
T ClampTrunc(float value, float lo, float hi) {
  // Written as a negated comparison so that a NaN also ends up at lo; converting a NaN or an
  // out-of-range float to an integer type would be undefined.
  if (!(value >= lo)) value = lo;
  if (value > hi) value = hi;
  return static_cast<T>(value);
}

// The high 16 bits carry the control flags, bits 8 to 15 the brake and bits 0 to 7 the
// accelerator. Each axis loses its low nine bits: 32768 is sent as 64 and AxisOf gives 32768 back,
// while 1000 is sent as 1 and comes back as 512.
uint32_t ControlWord(const tCar_spec* car) {
  return (car->control_flags & 0xFFFF0000u) | ((uint32_t(car->joystick_brake) >> 9 & 255u) << 8) |
         (uint32_t(car->joystick_accel) >> 9 & 255u);
}
// An axis of -1 is sent as 255, so bytes from 128 up mean -1. The largest axis value that survives
// the trip is 127 * 512 = 65024.
int32_t AxisOf(uint32_t byte) { return byte >= 128 ? -1 : int32_t(byte) * 512; }

// Works from the stored net_state fields, so the receiver has to fill in the controls and upgrades
// before calling it.
void TakeControls(tCar_spec* car) {
  const uint32_t word = car->net_state_controls;
  car->control_flags = word & 0xFFFF0000u;
  car->joystick_accel = AxisOf(word & 255u);
  car->joystick_brake = AxisOf(word >> 8 & 255u);
  // Three bits per upgrade, the reverse of the packing in NetBuildCarState: 209 gives levels 1, 2
  // and 3, as 1 + 8 * 2 + 64 * 3 = 209.
  const uint16_t up = car->net_state_upgrades;
  car->upgrade_levels[0] = up & 7;
  car->upgrade_levels[1] = up >> 3 & 7;
  car->upgrade_levels[2] = up >> 6 & 7;
}

// Our own bodies' trees are what we send: one that does not fit its item's
// room, or packs to another size than measured, is fatal error 114 (where
// says whose).
constexpr eFatal_error kFatal_net_contents_too_big = 114;
int PackedTreeSizeWithin(const tCollision_object* body, int room, const char* where) {
  const int tree = GetBodyTreePhysicsSize(body);
  if (tree > room) FatalError(kFatal_net_contents_too_big, where);
  return tree;
}
// The span must be exactly as long as the size measured before, so the body may not change between
// measuring and packing.
void PackTreeOf(const tCollision_object* body, std::span<uint8_t> out, const char* where) {
  if (PackBodyTreePhysics(body, out) != int(out.size())) FatalError(kFatal_net_contents_too_big, where);
}

// Sends the start stamp, not the elapsed time; the receiver subtracts it from the send time in the
// message header to get the sender's race time.
void SendRaceClock() {
  if (uint8_t* item = NetGetBroadcastContents(kNet_item_race_clock, 0)) {
    tByte_writer w = WriterToMemory({item + 4, 4});
    WriteU32(&w, gGame_clock.race_start_stamp);
  }
}

// The contents argument picks the destination: the host passes the broadcast function, a client
// the one that writes to the host. The function may return null, and then nothing is sent.
void AppendRecovery(uint8_t* (*contents)(uint8_t, uint32_t), const tCar_spec* car, uint32_t id, uint32_t physics_ms) {
  // A due time of 0 means no recovery is planned. Otherwise the notice starts within 500 ms of the
  // due time: for one due at 10000 it goes out with the sends from 9501 on, and is repeated until
  // the due time is cleared.
  if (!car->recovery_due_time || !(car->recovery_due_time - kRecovery_notice_ms < physics_ms)) return;
  if (uint8_t* item = contents(kNet_item_car_recovering, 0)) {
    tByte_writer w = WriterToMemory({item + 4, 8});
    WriteU32(&w, id);
    WriteU32(&w, car->recovery_due_time);
  }
}

void AppendCarState(uint8_t* (*contents)(uint8_t, uint32_t), tCar_spec* car, uint32_t id, uint32_t physics_ms,
                    bool host) {
  // The state is built in a local buffer first because its size must be known before room for it
  // is requested. The copy starts at byte 2 and leaves the first two bytes of the item as the call
  // that made room left them.
  uint8_t bytes[kNet_max_batched_item_size];
  const uint32_t size = NetBuildCarState(car, id, physics_ms, bytes, host);
  if (size == 0) return;
  if (uint8_t* item = contents(kNet_item_car_state, size)) memcpy(item + 2, bytes + 2, size - 2);
}

// Tells the host which crush sequence this client now holds for each other player's car. It goes
// out with every client send, so a lost acknowledgement is replaced by the next.
void SendCrushAcks() {
  const int others = std::max(gNumber_of_net_players - 1, 0);
  uint8_t* item =
      NetGetToHostContents(kNet_item_crush_acks, uint32_t(kCrush_acks_head_size + kCrush_ack_entry_size * others));
  if (!item) return;
  tByte_writer w = WriterToMemory({item + 4, kCrush_acks_head_size - 4 + kCrush_ack_entry_size * others});
  WriteU32(&w, NetOwnPlayerID());
  WriteU8(&w, uint8_t(others));
  for (int i = 0; i < 3; ++i) WriteU8(&w, 0);
  for (int i = 0; i < gNumber_of_net_players && i < kMax_net_players; ++i) {
    if (i == gThis_net_player_index) continue;
    const tCar_spec* car = PlayerCar(i);
    WriteU32(&w, gNet_players[i].id);
    // A missing car or one without crush data still gets an entry, with sequence 0, so that the
    // entries written match the count announced above.
    WriteU16(&w, car && car->crush_data ? uint16_t(car->crush_data->crush_sequence) : 0);
    WriteU16(&w, 0);
  }
}

// Objects within this distance of our own car are made physical by a state.
constexpr float kObject_wake_distance_squared = 900.0f;
// Four bytes ahead of the payload, then number, time and a zero word of four bytes each and two
// bytes of flags; the packed tree starts right behind.
constexpr uint32_t kNon_car_state_head_size = 18;
constexpr uint16_t kObject_disturbed = 1;
constexpr uint8_t kPending_object_state = 16;

void SendObjectStates(uint32_t physics_ms) {
  for (int i = 0; i < gActive_non_car_count; ++i) {
    const tNon_car_spec* object = gActive_non_car_list[i];
    // Detached parts and split halves send their own items.
    if (!object || NetSendCarPieceState(object, physics_ms)) continue;
    const tCollision_object* body = object->driver == kDriver_non_car ? object->collision_object : nullptr;
    if (!body) continue;
    const int tree = PackedTreeSizeWithin(body, kNet_max_object_tree_size, "in non_car object data");
    uint8_t* item = NetGetBroadcastContents(kNet_item_non_car_state, kNon_car_state_head_size + uint32_t(tree));
    // No room for this object ends the whole pass, so the objects after it in the list get no
    // state in this send.
    if (!item) return;
    tByte_writer w = WriterToMemory({item + 4, kNon_car_state_head_size - 4});
    WriteU32(&w, object->car_ID);
    WriteU32(&w, physics_ms);
    WriteU32(&w, 0);
    const qv_actor* actor = object->car_master_actor;
    // The fourth character of the name is the disturbed mark. The length is tested first so that a
    // shorter name is not read past its end.
    const bool disturbed = actor && actor->identifier && strlen(actor->identifier) >= 4 && actor->identifier[3] == '!';
    // Bit 0 is the disturbed mark and bit 1 the sleep state, so an undisturbed sleeping body sends
    // 2 and a disturbed one 3. NetReceiveNonCarState tests the same bits.
    WriteU16(&w, uint16_t((disturbed ? kObject_disturbed : 0) | (body->asleep << 1)));
    PackTreeOf(body, {item + kNon_car_state_head_size, size_t(tree)}, "in non_car object data");
  }
}

constexpr uint32_t kPolice_state_size = 104;

// One police state item for every police car still in the race: where it is
// and how it moves, its wheels and its damage.
void SendPoliceStates(uint32_t physics_ms) {
  for (int i = 0; i < std::clamp(gPolice_spec_count, 0, kMax_police_specs); ++i) {
    const tOpponent_spec& police = gPolice_specs[i];
    const tCar_spec* car = police.car;
    if (!car || !car->car_master_actor || (police.flags & kOpponent_out_of_race)) continue;
    uint8_t* item = NetGetBroadcastContents(kNet_item_police_state, 0);
    if (!item) return;
    tByte_writer w = WriterToMemory({item + 4, kPolice_state_size - 4});
    WriteU32(&w, car->car_ID);
    WriteU32(&w, physics_ms);
    float rows[9];
    PackMatrixTwoRows(rows, &car->car_master_actor->t.t.mat);
    for (float f : rows) WriteF32(&w, f);
    const tCollision_object* body = car->collision_object;
    // A police car without a body sends zero velocities, so the fields behind them keep their
    // offsets.
    for (const qv_vector3& v : {body ? body->velocity : qv_vector3{}, body ? body->angular_velocity : qv_vector3{}})
      for (float f : v.v) WriteF32(&w, f);
    WriteU32(&w, 0);  // 72..75 not used
    for (float d : car->susp_distance) WriteF32(&w, d);
    for (const tDamage_unit& unit : car->damage_units) WriteU8(&w, uint8_t(std::clamp(unit.level, 0, 255)));
  }
}

// The track object with number, or NULL.
qv_actor* FindTrackObject(uint32_t number) {
  const tTrack_columns& track = gProgram_state.track;
  for (int i = 0; i < track.non_car_count && track.non_cars; ++i)
    if (qv_actor* actor = track.non_cars[i]; actor && TrackObjectNumber(actor->identifier) == number) return actor;
  return nullptr;
}

// The object's record when it is an active non-car of that number.
tNon_car_spec* ActiveRecord(qv_actor* actor, uint32_t number) {
  // The record is matched by driver kind and number before it is used, since an actor may have no
  // record or one of another kind.
  auto* object = static_cast<tNon_car_spec*>(actor->type_data);
  return object && object->driver == kDriver_non_car && object->car_ID == number ? object : nullptr;
}

bool NearOwnCar(const qv_actor* actor) {
  const tCar_spec* own = PlayerCar(gThis_net_player_index);
  if (!own) return false;
  float d2 = 0;
  for (int a = 0; a < 3; ++a) {
    const float d = actor->t.t.mat.m[3][a] - own->pos.v[a];
    d2 += d * d;
  }
  // With no car of our own the test has already failed, so distant or carless players just have
  // the object's actor moved by PlaceObject.
  return d2 < kObject_wake_distance_squared;
}

// An object that is not physical here takes the state's pose, and moves to
// the column its new place is in.
void PlaceObject(qv_actor* actor, std::span<const uint8_t> tree) {
  // A tree whose matrix cannot be unpacked leaves the actor where it is.
  if (UnpackBodyMatrix(tree, &actor->t.t.mat) < 0) return;
  const tTrack_columns& track = gProgram_state.track;
  if (!track.cells) return;
  uint8_t column = 0, row = 0;
  GetTrackColumnOfPoint(&column, &row, actor->t.t.mat.m[3][0], actor->t.t.mat.m[3][2], &track);
  qv_actor* cell = track.cells[row][column].column_actor;
  // Relinks only on a real change of column; cells are indexed by row first, then column.
  if (cell && cell != actor->parent) QvActorRelink(cell, actor);
}

void MarkFaceCacheStale(tCollision_object* body) {
  // Two generations behind and cut to 16 bits like the stamp itself, so it equals neither the
  // current generation nor the one before. Needed after a body has been moved by a received state
  // rather than by the simulation.
  body->face_stamp = static_cast<uint16_t>(ZoltGetWorld()->face_generation - 2);
}

// Where the parts of a car state stand after its head.
struct tState_layout {
  int tree;
  int crush;
  // Offsets count from the end of the head. A block that is absent has the same offset as the next
  // one, which is how NetStoreCarState tells whether there is a twist or a split plane to copy.
  size_t twist_at, split_at, wobble_at;
};

// Measures a car state item: false when its tree or a block does not fit the
// item or the room a car keeps for it.
bool MeasureCarState(std::span<const uint8_t> item, tState_layout* out) {
  // Must come before the flags are read at byte 48, which lies inside the head.
  if (item.size() < kNet_car_state_head_size) return false;
  const std::span<const uint8_t> rest = item.subspan(kNet_car_state_head_size);
  const int tree = GetPackedTreeSize(rest);
  // The upper limit protects the fixed tree buffer in the car, into which NetStoreCarState copies
  // without a further test.
  if (tree < 0 || tree > kNet_max_car_tree_size) return false;
  const uint8_t flags = item[48];
  size_t at = size_t(tree);
  int crush_size = 0;
  if (flags & kNet_state_crush_samples) {
    crush_size = GetCrushStateBlockSize(rest.subspan(at));
    if (crush_size < 0 || crush_size > kNet_max_crush_block_size) return false;
    at += size_t(crush_size);
  }
  const bool samples = (flags & kNet_state_crush_samples) != 0;  // twist and plane come only with samples
  out->twist_at = at;
  if (samples && (flags & kNet_state_twist)) at += 3;
  out->split_at = at;
  if (samples && (flags & kNet_state_split_plane)) at += 8;
  out->wobble_at = at;
  if (flags & kNet_state_wheel_wobble) at += 16;
  out->tree = tree;
  out->crush = crush_size;
  // A tree of 100 bytes, 60 of samples, a twist and wobble give twist_at 160, split_at and
  // wobble_at 163 and an end of 179, so the item needs at least 179 bytes after its head. Extra
  // bytes are accepted.
  return at <= rest.size();
}

}  // namespace

bool NetCarStatesDue(uint32_t race_ms) {
  // After a send at 1000, times 1001 to 1079 wait and 1080 sends. A yes moves the timer, so a
  // second call in the same tick would not give a dependable answer.
  if (race_ms > gLast_send && race_ms < gLast_send + kNet_car_state_period_ms) return false;
  gLast_send = race_ms;
  return true;
}

void ResetNetCarStates() { gLast_send = kNever_sent; }

uint32_t NetBuildCarState(tCar_spec* car, uint32_t player_id, uint32_t physics_ms, std::span<uint8_t> item, bool host) {
  tCollision_object* body = car->collision_object;
  if (!body || item.size() < kNet_max_batched_item_size) return 0;
  const int tree = PackedTreeSizeWithin(body, kNet_max_car_tree_size, "in car object data");
  uint8_t flags = 0;
  uint32_t blocks = 0;
  tCar_crush* crush = car->crush_data;
  if (crush) {
    // The host sends samples until the other players have acknowledged them; a client, which has
    // no such table to wait on, sends them until the host's state of its car names the sequence it
    // sent.
    const bool samples = host ? AnyAckPending(crush) : crush->crush_sequence != crush->received_crush_sequence;
    const int samples_size = samples ? CalcCrushStateNetSize(car) : 0;
    const uint32_t crush_blocks = uint32_t(samples_size) + (crush->twisted ? 3 : 0) + (crush->split ? 8 : 0);
    // The sender keeps every item within its one-byte size: the crush blocks go when they would not fit.
    if (samples_size > 0 &&
        kNet_car_state_head_size + uint32_t(tree) + crush_blocks + 16 <= kNet_max_batched_item_size) {
      flags = kNet_state_crush_samples | (crush->twisted ? kNet_state_twist : 0) |
              (crush->split ? kNet_state_split_plane : 0);
      blocks = crush_blocks;
    }
  }
  // One wheel unit above the level is enough to send the wobble of all four wheels, as four
  // floats.
  for (int u = kFirst_wheel_damage_unit; u < kDamage_unit_count; ++u)
    if (car->damage_units[u].level > kWobble_damage_level) flags |= kNet_state_wheel_wobble;
  if (flags & kNet_state_wheel_wobble) blocks += 16;
  const uint32_t size = kNet_car_state_head_size + uint32_t(tree) + blocks;
  if (size > kNet_max_batched_item_size) return 0;

  std::fill(item.begin(), item.begin() + size, uint8_t{0});
  tByte_writer w = WriterToMemory(item.first(size));
  WriteU8(&w, uint8_t(size));
  WriteU8(&w, kNet_item_car_state);
  WriteU16(&w, 0);
  WriteU32(&w, player_id);
  WriteU32(&w, physics_ms);
  for (int i = 0; i < 4; ++i) {
    // Wheels 0 and 1 share the first travel limit, 2 and 3 the second. The travel goes out as a
    // fraction of 255, so half the travel becomes 127; a limit of 0 sends 0 instead of dividing by
    // it.
    const float travel = car->max_travel[i / 2];
    WriteU8(&w, travel > 0 ? ClampTrunc<uint8_t>(car->susp_distance[i] / travel * 255.0f, 0, 255) : 0);
  }
  WriteU32(&w, ControlWord(car));
  // Names the last host state this machine applied to the car, so the receiver can tell whether
  // the sender's state predates a reset of the car.
  WriteU32(&w, car->net_applied_stamp);
  // Steering is sent as a share of the largest curvature, full lock being 32767 and half lock
  // 16383.
  const float steer = car->max_curvature != 0 ? car->curvature / car->max_curvature * 32767.0f : 0;
  WriteS16(&w, ClampTrunc<int16_t>(steer, -32767, 32767));
  WriteS16(&w, ClampTrunc<int16_t>(car->revs, -32768, 32767));
  WriteU32(&w, uint32_t(car->repair_total));
  for (int u = 0; u < kDamage_unit_count; ++u) WriteU8(&w, uint8_t(std::clamp(car->damage_units[u].level, 0, 255)));
  const auto level = [&](int k) { return uint16_t(std::clamp(car->upgrade_levels[k], 0, 7)); };
  WriteU16(&w, uint16_t(level(0) + 8 * level(1) + 64 * level(2)));
  WriteU16(&w, crush ? uint16_t(crush->crush_sequence) : 0);
  // This is byte 48, the offset MeasureCarState and NetStoreCarState read directly; a change to
  // the fields before it must be carried over there, and to the direct reads in
  // NetReceiveCarState.
  WriteU8(&w, flags);
  for (int i = 0; i < 3; ++i) WriteU8(&w, 0);
  PackTreeOf(body, item.subspan(kNet_car_state_head_size, size_t(tree)), "in car object data");
  tByte_writer tail = WriterToMemory(item.subspan(kNet_car_state_head_size + size_t(tree), blocks));
  // The order samples, twist, split plane, wobble is the one MeasureCarState assumes; the item
  // holds no offsets of its own.
  if (flags & kNet_state_crush_samples) {
    PackCrushState(&tail, car);
    if (flags & kNet_state_twist) PackTwistState(&tail, car);
    if (flags & kNet_state_split_plane) PackSplitPlane(&tail, crush->split_plane);
  }
  if (flags & kNet_state_wheel_wobble)
    for (float wobble : car->wheel_wobble) WriteF32(&tail, wobble);
  return size;
}

void NetSendCarStates(uint32_t physics_ms) {
  // The mode is tested first so that the send timer does not move outside a network game.
  if (gNet_mode == eNet_mode_none || !NetCarStatesDue(GetMsSinceStart())) return;
  SendRaceClock();
  if (Host()) {
    for (int i = 0; i < gNumber_of_net_players && i < kMax_net_players; ++i) {
      tCar_spec* car = PlayerCar(i);
      if (!InPlay(car)) continue;
      // A changed crush gets its new number and its pending marks before the state is built, since
      // NetBuildCarState reads both to decide on the samples. The car's own player is left out of
      // the marks.
      if (tCar_crush* crush = car->crush_data; crush && crush->changed) {
        crush->crush_sequence = NextSequence(crush->crush_sequence, true);
        MarkAcksPendingExcept(crush, gNet_players[i].id);
        crush->changed = 0;
      }
      AppendCarState(NetGetBroadcastContents, car, gNet_players[i].id, physics_ms, true);
      AppendRecovery(NetGetBroadcastContents, car, gNet_players[i].id, physics_ms);
    }
    SendObjectStates(physics_ms);
    SendPoliceStates(physics_ms);
    return;
  }
  tCar_spec* own = PlayerCar(gThis_net_player_index);
  if (!InPlay(own)) return;
  // The new number now differs from the one the host last reported, which is what makes
  // NetBuildCarState include the samples until the host answers with it.
  if (tCar_crush* crush = own->crush_data; crush && crush->changed) {
    crush->crush_sequence = NextSequence(crush->crush_sequence, false);
    crush->changed = 0;
  }
  AppendCarState(NetGetToHostContents, own, NetOwnPlayerID(), physics_ms, false);
  AppendRecovery(NetGetToHostContents, own, NetOwnPlayerID(), physics_ms);
  SendCrushAcks();
}

bool NetStoreCarState(tCar_spec* car, std::span<const uint8_t> item) {
  tState_layout layout;
  // Measured before the first write, so a refused item leaves the stored state whole.
  if (!MeasureCarState(item, &layout)) return false;
  const std::span<const uint8_t> rest = item.subspan(kNet_car_state_head_size);
  const uint8_t flags = item[48];
  const int tree = layout.tree;
  const int crush_size = layout.crush;
  const size_t twist_at = layout.twist_at, split_at = layout.split_at, wobble_at = layout.wobble_at;
  tByte_reader r = ReaderFromMemory(item, "car state");
  SkipBytes(&r, 8);
  car->net_state_time = ReadU32(&r);
  for (uint8_t& wheel : car->net_state_wheels) wheel = ReadU8(&r);
  car->net_state_controls = ReadU32(&r);
  car->net_state_stamp = ReadU32(&r);
  car->net_state_steering = ReadS16(&r);
  car->net_state_revs = uint16_t(ReadS16(&r));
  ReadU32(&r);  // the repair total is taken at receipt
  for (uint8_t& level : car->net_state_damage) level = ReadU8(&r);
  // The new levels have not reached the car yet; NetReceiveCarState takes them once and then sets
  // this.
  car->net_state_damage_taken = 0;
  car->net_state_upgrades = ReadU16(&r);
  car->net_state_crush_sequence = ReadU16(&r);
  car->net_state_crush_flags = flags;
  car->net_state_tree_size = uint8_t(tree);
  memcpy(car->net_state_tree, rest.data(), size_t(tree));
  car->net_state_crush_size = uint8_t(crush_size);
  if (crush_size > 0) memcpy(car->net_state_crush, rest.data() + tree, size_t(crush_size));
  if (split_at > twist_at) memcpy(car->net_state_twist, rest.data() + twist_at, 3);
  if (wobble_at > split_at) memcpy(car->net_state_split, rest.data() + split_at, 8);
  tByte_reader wobble = ReaderFromMemory(rest.subspan(wobble_at), "car state");
  // Without a wobble block the values are cleared, so wobble from an earlier state does not
  // linger.
  for (float& w : car->net_state_wobble) w = (flags & kNet_state_wheel_wobble) ? ReadF32(&wobble) : 0.0f;
  car->net_state_pending = kNet_car_state_waiting;
  // Into the body, unless its sub-step finds it a sub-step early (the actors)
  // or takes it on the host: the way in is the state's, not the car's.
  car->net_state_mode = 0;
  return true;
}

void NetReceiveCarState(const tNet_received_item& item) {
  tByte_reader r = ReaderFromMemory(item.bytes, "car state");
  SkipBytes(&r, 4);
  const uint32_t id = ReadU32(&r);
  const uint32_t physics_ms = ReadU32(&r);
  SkipBytes(&r, 8);  // wheels and controls
  const uint32_t stamp = ReadU32(&r);
  SkipBytes(&r, 4);
  const int32_t repair_total = ReadS32(&r);
  uint8_t damage[kDamage_unit_count];
  ReadBytes(&r, damage, sizeof damage);
  SkipBytes(&r, 2);
  const int16_t sequence = int16_t(ReadU16(&r));
  const int index = PlayerIndexOfID(id);
  tCar_spec* car = PlayerCar(index);
  if (!car || !car->collision_object) return;
  // The difference is read as signed so that the order holds when the clock wraps. With 5000 held,
  // an item of 4900 is dropped and another of 5000 is accepted.
  if (int32_t(car->net_state_time - physics_ms) > 0) return;  // we hold a newer state
  // The whole item is checked before anything of it is taken.
  tState_layout layout;
  if (!MeasureCarState(item.bytes, &layout)) return NetLogDroppedItem(item, "car state does not fit its item");
  // A tree for another body than the car's is the physics error 9 of a
  // record; from a peer it is dropped, never fatal.
  if (!PackedTreeIsFor(item.bytes.subspan(kNet_car_state_head_size), car->collision_object))
    return NetLogDroppedItem(item, "car state for another body");
  qv_matrix34 at;
  if (UnpackBodyMatrix(item.bytes.subspan(kNet_car_state_head_size), &at) > 0)
    DiagnosticPrintf("Network: car of player %d at %.2f,%.2f", index, double(at.m[3][0]), double(at.m[3][2]));
  tCollision_object* body = car->collision_object;
  car->net_last_state_time = GetMsSinceStart();

  if (car->disabled) {
    // A disabled car is brought back just long enough to take the new pose and then parked again.
    // Its state is marked cleared rather than waiting, and none of the crush or control handling
    // below is reached.
    UnparkCar(car);
    UnpackBodyTreePhysics(item.bytes.subspan(kNet_car_state_head_size), body, kNet_unpack_into_both);
    MarkFaceCacheStale(body);
    car->net_state_time = physics_ms;
    car->net_state_pending = kNet_car_state_cleared;
    memcpy(car->net_state_wheels, item.bytes.data() + 12, 4);
    memcpy(car->net_state_damage, damage, sizeof damage);
    car->net_state_damage_taken = 0;
    ParkCarOffWorld(car);
    return;
  }
  const bool own = index == gThis_net_player_index;
  if (car->driver == kDriver_net_player || car->driver == kDriver_local_player) {
    // The item carries a running total, so only the difference is repaired: a car at 3000
    // receiving 5000 is repaired by 2000, and repeated items repair nothing. A difference of
    // 100000 or more resets the crush outright. The subtraction is done in 64 bits so that it
    // cannot overflow.
    const int64_t repair = int64_t(repair_total) - car->repair_total;
    if (repair > 0) {
      if (repair >= kFull_repair) {
        ResetCarCrush(car);
      } else {
        float remaining = 0;
        RepairCarStep(car, uint32_t(repair), &remaining);
      }
      car->repair_total = repair_total;
    }
    // The damage of the state stored before, unless that predates the car's
    // reset (the host hit it since). Taken once: our own car's stored state
    // is the host's word when it last put the car back, kept until it does
    // so again, and taken anew with every state it would undo the walls the
    // car hit and the repairs paid for since.
    if (!car->net_state_damage_taken && !NetStampIsStale(car->net_state_stamp, car->net_applied_stamp)) {
      for (int u = 0; u < kDamage_unit_count; ++u) car->damage_units[u].level = car->net_state_damage[u];
      car->net_state_damage_taken = 1;
      RememberDamageValues(car);
      DouseCarFlames(car);
    }
  } else {
    // Cars that no player drives take the damage of this item at once, without the stored-state
    // rule above.
    for (int u = 0; u < kDamage_unit_count; ++u) car->damage_units[u].level = damage[u];
    UpdateDamageEffects(car);
  }
  tCar_crush* crush = car->crush_data;
  if (Host()) {
    // The host is the authority on its own car and takes no place or controls for it from others.
    if (own) return;
    if (NetStampIsStale(stamp, car->net_applied_stamp)) {
      // A stale state is not stored, but a matching sequence still proves that the sender holds
      // the current crush, so its acknowledgement counts.
      if (crush && sequence == crush->crush_sequence) ClearAck(crush, item.sender_id);
    } else {
      NetStoreCarState(car, item.bytes);
      // A sequence other than ours means new damage from the sender: the other players must now
      // acknowledge it, and the sender's number is remembered.
      if (crush && sequence != crush->crush_sequence) {
        MarkAcksPendingExcept(crush, item.sender_id);
        crush->received_crush_sequence = sequence;
      }
    }
    // Read from the item itself because a stale item has not been stored, yet TakeControls below
    // works from the stored fields.
    car->net_state_upgrades = uint16_t(item.bytes[44] | item.bytes[45] << 8);
    // The controls are the item's own, a stale item's too: the car's reset
    // dates the item's place and damage, not the keys its driver holds now,
    // and an item that got this far is no older than the stored state, whose
    // word would hold the car to the keys of before its reset.
    car->net_state_controls =
        uint32_t(item.bytes[16] | item.bytes[17] << 8 | item.bytes[18] << 16 | item.bytes[19] << 24);
    TakeControls(car);
    return;
  }
  if (own) {
    // The host's number for our car; once it equals our own sequence, NetBuildCarState stops
    // sending the samples.
    if (crush) crush->received_crush_sequence = sequence;
    // Our own car is driven here, so a host state is stored only when its stamp is newer than the
    // one last applied, as after the host has put the car back.
    if (NetStampIsNewer(stamp, car->net_applied_stamp)) NetStoreCarState(car, item.bytes);
    return;
  }
  NetStoreCarState(car, item.bytes);
  TakeControls(car);
  if (car->not_simulated) {
    // Too far from our car to be simulated here, the car still goes where its
    // player drives it: it is drawn there, and the range test that brings it
    // back into the simulation measures from there, not from where it left.
    UnpackBodyTreePhysics({car->net_state_tree, car->net_state_tree_size}, body, kNet_unpack_into_both);
    // The car's position is the centre of mass carried into the world by the new matrix, so it
    // must follow the unpacking.
    QvMatrix34ApplyPoint(&car->pos, &body->centre_of_mass, &body->matrix);
    return;
  }
  UnpackBodyTreePhysics({car->net_state_tree, car->net_state_tree_size}, body, kNet_unpack_into_both);
  MarkFaceCacheStale(body);
  ApplyNetCrushState(car);
}

void ApplyNetCrushState(tCar_spec* car) {
  tCar_crush* crush = car->crush_data;
  if (!crush || !(car->net_state_crush_flags & kNet_state_crush_samples)) return;
  // The stored sequence is unsigned and the car's is signed: without the cast a stored 65535 would
  // never equal -1 and the crush would be applied again with each state.
  if (car->driver != kDriver_local_player && int16_t(car->net_state_crush_sequence) == crush->crush_sequence) return;
  if (car->net_state_crush_flags & kNet_state_twist)
    ApplyNetCarTwist(car);
  else if (crush->twisted)
    UntwistCar(car);
  if (car->net_state_crush_flags & kNet_state_split_plane)
    ApplyNetSplitPlane(car);
  else if (crush->split)
    WeldCarHalves(car);
  UnpackCrushState(car, {car->net_state_crush, car->net_state_crush_size});
}

void NetReceiveNonCarState(const tNet_received_item& item) {
  if (item.bytes.size() < kNon_car_state_head_size) return NetLogDroppedItem(item, "short object state");
  tByte_reader r = ReaderFromMemory(item.bytes.subspan(4), "object state");
  const uint32_t number = ReadU32(&r);
  const uint32_t physics_ms = ReadU32(&r);
  SkipBytes(&r, 4);
  const uint16_t flags = ReadU16(&r);
  const std::span<const uint8_t> tree = item.bytes.subspan(kNon_car_state_head_size);
  const int tree_size = GetPackedTreeSize(tree);
  if (tree_size < 0 || tree_size > kNet_max_object_tree_size)
    return NetLogDroppedItem(item, "object state does not fit its item");
  qv_actor* actor = FindTrackObject(number);
  if (!actor) return;
  char* name = actor->identifier;  // a numbered object's name is at least 8 characters
  // Keeps the mark in the same character that SendObjectStates reads, so it is updated even for
  // objects that are not physical here.
  name[3] = (flags & kObject_disturbed) ? '!' : 'x';
  tNon_car_spec* object = ActiveRecord(actor, number);
  // The cast is needed because isdigit is undefined for negative char values.
  if (!object && std::isdigit(static_cast<unsigned char>(name[1])) && NearOwnCar(actor)) {
    MakeNonCarPhysical(actor);
    // Looked up again rather than assumed: if the object did not become physical, it still falls
    // through to PlaceObject.
    object = ActiveRecord(actor, number);
  }
  if (!object || !object->collision_object) return PlaceObject(actor, tree);
  tCollision_object* body = object->collision_object;
  if (!PackedTreeIsFor(tree, body)) return NetLogDroppedItem(item, "object state for another body");
  // A sleeping object takes its final pose at once and is put to sleep; nothing is left pending
  // for it.
  if (flags & 2) {
    UnpackBodyTreePhysics(tree, body, kNet_unpack_into_both);
    ZoltSetTreeAsleep(body, 1);
    return;
  }
  // A moving object's state is kept for later instead of being applied here, and the body is woken
  // so that it takes part in the simulation.
  memcpy(object->net_state_tree, tree.data(), size_t(tree_size));
  object->net_state_tree_size = uint8_t(tree_size);
  object->net_state_time = physics_ms;
  object->net_state_pending = kPending_object_state;
  ZoltWakeBody(body);
}

void NetReceiveRaceClock(const tNet_received_item& item) {
  if (!item.message) return;
  tByte_reader r = ReaderFromMemory(item.bytes.subspan(4), "race clock");
  const uint32_t their_start = ReadU32(&r);
  // The sender's race time when it sent the message. With a send time of 50000 and a start of
  // 20000 it is 30000; received at 29900 on our clock, it is 100 ahead, so our start stamp moves
  // back by 100 and our clock forward.
  const uint32_t theirs = NetMessageHeader(item.message).send_time - their_start;
  const uint32_t ours = item.receive_time;
  // Clocks are only ever moved forward here: a peer that is behind, or ahead by 10 ms or less,
  // changes nothing. The signed reading keeps a peer that is behind from looking far ahead.
  if (int32_t(theirs - ours) > int32_t(kNet_clock_tolerance_ms)) gGame_clock.race_start_stamp -= theirs - ours;
}

void NetReceiveRecovery(const tNet_received_item& item) {
  tByte_reader r = ReaderFromMemory(item.bytes.subspan(4), "recovery");
  const uint32_t id = ReadU32(&r);
  const uint32_t due = ReadU32(&r);
  // Our own recovery is decided here, so an echo of it from the host must not overwrite the due
  // time.
  if (id == NetOwnPlayerID()) return;
  for (int i = 0; i < gNumber_of_net_players && i < kMax_net_players; ++i)
    if (gNet_players[i].id == id && gNet_players[i].car) gNet_players[i].car->recovery_due_time = due;
}

void NetReceivePoliceState(const tNet_received_item&) {}

void NetReceiveCrushAcks(const tNet_received_item& item) {
  if (!Host()) return;
  tByte_reader r = ReaderFromMemory(item.bytes.subspan(4), "crush acknowledgements");
  const uint32_t sender = ReadU32(&r);
  const int entries = ReadU8(&r);
  SkipBytes(&r, 3);
  // A sender does not list itself, so a full game still gives fewer entries than there are player
  // slots. The length is checked before the loop reads any entry.
  if (entries >= kMax_net_players || !ReaderItemsFit(r, uint64_t(entries), kCrush_ack_entry_size))
    return NetLogDroppedItem(item, "bad entry count");
  for (int e = 0; e < entries; ++e) {
    const uint32_t id = ReadU32(&r);
    const int16_t sequence = int16_t(ReadU16(&r));
    SkipBytes(&r, 2);
    tCar_spec* car = PlayerCar(PlayerIndexOfID(id));
    // Only the current sequence counts: with the car at 9, a late acknowledgement of 7 leaves the
    // sender pending and the samples keep going out.
    if (car && car->crush_data && car->crush_data->crush_sequence == sequence) ClearAck(car->crush_data, sender);
  }
}
