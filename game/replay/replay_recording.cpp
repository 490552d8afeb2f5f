// Recording the race into the action replay: set-up, car identities, the
// per-frame record of all cars, and the Add and Pipe builders of every kind.
#include "game/replay/replay_recording.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/core/qv_core.h"
#include "engine/math/qv_convert.h"
#include "engine/scene/qv_actor.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/replay/replay_local.h"
#include "game/roster/non_car_list.h"
#include "game/roster/race_cars.h"
#include "os/os.h"
#include "physics/zolt/zolt.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/memory_classes.h"

namespace {

// Turns race events and per-frame car state into replay chunks. A public Add or Pipe function
// passes its form to a builder, or straight to Record; the builder packs its arguments into the
// kind's payload struct, and RecordBytes appends that to the open group or writes a group of its
// own. Payloads with a variable tail are assembled first in one shared scratch block, which
// InitReplayRecording allocates and DisposeReplayRecording frees. Cars are known by the car_ID
// that AssignCarIDs gives them, so it has to run before their chunks are recorded. RecordAllCars
// writes the state of all cars, then the player's damage, then the matrices of car parts.
constexpr int kCar_owner_kind = 1;  // a body owned by a car record

// The scratch in which the variable payloads are assembled.
uint8_t* gRecording_scratch = nullptr;

// Whether a builder records its chunk into the open group or as a group of
// its own.
enum class tForm { add, pipe };

// The key of a chunk about an object is the object's address. Chunks about the same object
// therefore share a key, and the key identifies it only as long as the object stays at that
// address.
tPipe_key RefKey(const void* object) { return reinterpret_cast<uintptr_t>(object); }

// The one place where the two forms part; Record, RecordVariable and the builders that choose
// their own length all end here. It does not test whether recording is on, so that is left to the
// two buffer calls.
void RecordBytes(tForm form, int kind, tPipe_key key, const void* payload, uint32_t length) {
  if (form == tForm::pipe)
    PipeOneChunk(kind, key, payload, length);
  else
    AppendPipeChunk(kind, key, payload, length);
}

// Records a payload of fixed size byte for byte. The length comes from the type deduced for T, so
// pass exactly the struct or union that belongs to the kind: a member of tPipe_event instead of
// the union could give a chunk of another size.
template <typename T>
void Record(tForm form, int kind, tPipe_key key, const T& payload) {
  RecordBytes(form, kind, key, &payload, sizeof payload);
}

// The scratch for a variable payload of size bytes, or NULL when nothing is
// recorded.
uint8_t* VariableScratch(uint64_t size) {
  // In a network game InitReplayRecording returns before it allocates the scratch, so a missing
  // scratch has to be expected here as well as a stopped recording.
  if (!IsPipeRecording() || !gRecording_scratch) return nullptr;
  // A payload too large for the scratch also gives NULL, and RecordVariable then drops it without
  // a log line. Builders whose counts come from models call FitsFromModel first so that the loss
  // is logged.
  return size <= kRecording_scratch_size ? gRecording_scratch : nullptr;
}

// A count read from a model file that the scratch cannot hold: the chunk is
// dropped with a log line, which costs only its replay. It is not the fatal
// "Chunk is too large to pipe": ending the race over a replay record would
// be a fault, since a model whose crush, vertex offsets or smash faces
// outgrow the scratch is a legal model the race itself handles.
bool FitsFromModel(const char* builder, uint64_t count, uint64_t most) {
  if (count <= most) return true;
  // The line is logged only if the chunk would otherwise have been recorded; with recording off
  // nothing is lost and nothing is said.
  if (IsPipeRecording() && gRecording_scratch)
    DiagnosticPrintf("%s() - %llu entries are too many to record", builder, static_cast<unsigned long long>(count));
  return false;
}

// Converts by scale and clamps to the integer type T; a NaN (which the clamp
// lets through) records as 0. A truncation alone would convert a value
// beyond T's range, which is undefined behaviour.
template <typename T>
T Scaled(double value, double scale) {
  // With T uint8_t and scale 255, a value of 0.5 gives 127.5 and is stored as 127, 1.2 gives 306
  // and is held at 255, and -0.1 is held at 0. T must be an integer type whose limits a double
  // holds exactly, which is so up to 32 bits.
  const double scaled = value * scale;
  if (std::isnan(scaled)) return T{0};
  const double v =
      std::trunc(std::clamp(scaled, double{std::numeric_limits<T>::min()}, double{std::numeric_limits<T>::max()}));
  return static_cast<T>(v);
}

// Copies as many bytes as both spans have room for. A longer source is cut, and a shorter one
// leaves the rest of the target untouched, so the callers zero the target first.
void CopyInto(std::span<uint8_t> to, std::span<const uint8_t> from) {
  std::copy_n(from.begin(), std::min(to.size(), from.size()), to.begin());
}

// A variable payload: its head, then the entries, assembled in the scratch.
template <typename Head, typename Entry>
void RecordVariable(tForm form, int kind, tPipe_key key, const Head& head, std::span<const Entry> entries) {
  // The entries start right after sizeof(Head), padding included, and a reader must step over the
  // same size. A tPipe_car_scorch head takes 8 bytes, so with 600 entries of 4 bytes the payload
  // is 2408 bytes.
  const uint64_t size = sizeof(Head) + entries.size_bytes();
  // There is one scratch for all variable payloads and each call overwrites it, so entries must
  // not point into it.
  uint8_t* scratch = VariableScratch(size);
  if (!scratch) return;
  memcpy(scratch, &head, sizeof head);
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes. The chunk is still recorded, with its head alone.
  if (!entries.empty()) memcpy(scratch + sizeof head, entries.data(), entries.size_bytes());
  RecordBytes(form, kind, key, scratch, static_cast<uint32_t>(size));
}

// Adds the matrix of each descendant body that has an actor to the group the caller has opened;
// RecordAllCars calls it between OpenPipeGroup and EndPipeGroup. A car without a collision object
// adds nothing.
void AddPartMatrices(tCar_spec& car) {
  if (!car.collision_object) return;
  // The callback captures nothing, so the car reaches it through the user pointer. It serves as
  // the owner of those bodies that name no car of their own.
  ZoltForEachDescendantBody(
      car.collision_object,
      [](tCollision_object* body, void* user) {
        if (!body->actor) return 0;
        // A part keeps the identity of the car that owns its body.
        const tCar_spec* owner = body->owner_kind == kCar_owner_kind && body->owner
                                     ? static_cast<const tCar_spec*>(body->owner)
                                     : static_cast<const tCar_spec*>(user);
        // The key is the owner's car_ID and not the actor's address, so the parts of one car share
        // a key. The actor itself is in the payload.
        AddActorMatrixToPipe(owner->car_ID, body->actor);
        return 0;
      },
      &car);
}

// The player's damage changes since the last record, when any.
void RecordPlayerDamage() {
  // Only the first player car has its damage recorded here. While it is not simulated the function
  // leaves before replay_damage_levels is touched, so what changes meanwhile is part of the next
  // difference recorded.
  tCar_spec* car = GetCarSpec(kVehicle_player, 0);
  if (!car || !car->collision_object || car->not_simulated) return;
  int8_t changes[kPipe_damage_units];
  bool changed = false;
  for (int i = 0; i < kPipe_damage_units; ++i) {
    const uint8_t level = static_cast<uint8_t>(car->damage_units[i].level & 0xFF);
    // The difference is taken modulo 256, so it always fits a signed byte. From 20 to 25 it is 5,
    // and from 99 back to 0 it is 157, stored as -99. From 0 to 200 it is stored as -56, and
    // adding that modulo 256 gives 200 again.
    changes[i] = static_cast<int8_t>(static_cast<uint8_t>(level - car->replay_damage_levels[i]));
    // The level is remembered even when it did not change, and the next difference starts from it.
    // Skipping a record or storing the level twice would put every later level worked out from the
    // differences off by that amount.
    car->replay_damage_levels[i] = level;
    changed = changed || changes[i] != 0;
  }
  // All twelve differences go into one chunk as soon as one of them is not 0. This is the Pipe
  // form, which makes a group of its own, so no group may be open when the function is called.
  if (changed) PipeCarDamage(car->car_ID, changes);
}

}  // namespace

// ---------------------------------------------------------------- set-up

void InitReplayRecording(std::span<const tPipe_chunk_type> kinds) {
  // A network game has no action replay: the buffer is set up with 0 and no kinds, and the scratch
  // is not allocated, which also stops the variable builders.
  if (gNet_mode != eNet_mode_none) {
    SetUpPipeBuffer(0, {});
    return;
  }
  SetUpPipeBuffer(1, kinds);
  // A scratch left from an earlier set-up is used again, so repeated calls without a dispose do
  // not leak it.
  if (!gRecording_scratch)
    gRecording_scratch = static_cast<uint8_t*>(QvMemAllocate(kRecording_scratch_size, kMem_pipe_model_geometry));
}

void DisposeReplayRecording() {
  // The dump reads the groups in the buffer, so it has to come before FreePipeBuffer. It is made
  // only when the environment variable exists, whatever its value.
  if (getenv("ROADMANGLER_REPLAY_DUMP")) DumpReplayGroups();
  FreePipeBuffer();
  if (gRecording_scratch) QvMemFree(gRecording_scratch);
  // Cleared so that a later InitReplayRecording allocates a new scratch and VariableScratch does
  // not hand out freed memory.
  gRecording_scratch = nullptr;
}

// Gives each car and active non-car a number made of its kind and its index in that kind. These
// numbers are the keys of the car chunks, so giving them out anew during a recording could make
// older chunks refer to other cars.
void AssignCarIDs() {
  for (int kind = kVehicle_player; kind <= kVehicle_drone; ++kind)
    for (int index = 0; index < GetCarCount(kind); ++index)
      if (tCar_spec* car = GetCarSpec(kind, index)) {
        // The kind is the high byte and the index the low byte: index 3 of a kind numbered 2
        // becomes 2 * 256 + 3 = 515. An index of 256 would run into the numbers of the next kind.
        car->car_ID = static_cast<uint16_t>(kind * 256 + index);
        // With the remembered levels at 0, the player's first damage record holds the full levels
        // as differences from 0.
        std::fill(std::begin(car->replay_damage_levels), std::end(car->replay_damage_levels), 0);
      }
  // Entries of the active list can be NULL and are passed over, but they still use up their index,
  // so a non-car's number follows its place in the list.
  for (int index = 0; index < gActive_non_car_count; ++index)
    if (tNon_car_spec* object = gActive_non_car_list[index])
      object->car_ID = static_cast<uint16_t>(kVehicle_non_car * 256 + index);
}

// Marks every car as not simulated by setting the inverse flag to 1. RecordPlayerDamage skips the
// player's car until the flag is 0 again.
void ClearCarsSimulatedFlags() {
  for (int kind = kVehicle_player; kind <= kVehicle_drone; ++kind)
    for (int index = 0; index < GetCarCount(kind); ++index)
      if (tCar_spec* car = GetCarSpec(kind, index)) car->not_simulated = 1;
}

// Writes one frame's record of all cars as up to three groups. Each group is closed before the
// next is begun, because RecordPlayerDamage makes its own group between the two that are opened
// here.
void RecordAllCars() {
  if (!IsPipeRecording()) return;
  OpenPipeGroup(ePipe_chunk_car_state);
  for (int kind = kVehicle_player; kind <= kVehicle_drone; ++kind)
    for (int index = 0; index < GetCarCount(kind); ++index)
      if (const tCar_spec* car = GetCarSpec(kind, index)) AddCarStateToPipe(*car);
  EndPipeGroup();
  RecordPlayerDamage();
  // The second group holds matrices of car parts from the collision bodies; the matrix of the
  // car's own actor is already in its state chunk.
  OpenPipeGroup(ePipe_chunk_actor_matrix);
  for (int kind = kVehicle_player; kind <= kVehicle_drone; ++kind)
    for (int index = 0; index < GetCarCount(kind); ++index)
      if (tCar_spec* car = GetCarSpec(kind, index)) AddPartMatrices(*car);
  EndPipeGroup();
}

// Logs a line per group while walking the ring from the oldest, with the kind, the chunk count,
// the size and the key of the group's first chunk. It only reads the buffer.
void DumpReplayGroups() {
  const tPipe_view view = GetPipeView();
  if (!view.oldest) return;
  const uint8_t* group = view.oldest;
  do {
    const int kind = PipeGroupKind(group);
    const uint8_t* chunk = PipeGroupChunks(group);
    // FrameTime records with key 0, so for that kind the recorded time is printed in place of a
    // key that would say nothing.
    const unsigned long long key =
        kind == ePipe_chunk_frame_time ? ReadPipePayload<tPipe_frame_time>(chunk).time : PipeChunkKey(chunk);
    OsLog("replay group kind=%d count=%u bytes=%u %s=%llu", kind, PipeGroupCount(group), GetGroupSize(group),
          kind == ePipe_chunk_frame_time ? "time" : "key", key);
    group = NextPipeGroup(group);
  } while (group != view.newest);
}

// Builds the fixed-size state of one car. A car without a master actor or a collision object keeps
// a zero matrix or velocity from the initialisation.
tPipe_car_state PackCarState(const tCar_spec& car) {
  tPipe_car_state state{};
  if (car.car_master_actor) state.matrix = car.car_master_actor->t.t.mat;
  if (car.collision_object) state.velocity = car.collision_object->velocity;
  // The scaled speed fills the signed 16 bits at about 0.07. A speed of 0.1 would give 46810 and
  // is stored as 32767, so faster cars all record the same value.
  state.speed = Scaled<int16_t>(car.speed, kCar_state_speed_scale);
  // Held to their fields: revs of 20480 or more or a gear past 14 would spill into
  // the replay flag and gear bits of the word.
  const int revs = std::clamp(ClampToInt32(car.revs) / 10, 0, int{kCar_state_revs_mask});
  // The stored gear is one higher so that a gear of -1 fits the unsigned field as 0; anything
  // lower also becomes 0.
  const int gear = std::clamp(car.gear + 1, 0, 15);
  // Bits 0 to 10 hold the revs, bit 11 the replay flag and bits 12 to 15 the gear. Revs of 6500 in
  // gear 3 with the flag set give 650 + 2048 + 16384 = 19082. The last digit of the revs is lost
  // in the division by 10.
  state.packed =
      static_cast<uint16_t>(revs | (car.replay_flag ? kCar_state_replay_flag : 0) | (gear << kCar_state_gear_shift));
  state.animation = car.animation_value;
  return state;
}

// ---------------------------------------------------------------- builders

namespace {

void FrameTime(tForm f) { Record(f, ePipe_chunk_frame_time, 0, tPipe_frame_time{GetGameTime()}); }

// The union is what gets recorded, not its car member, so that crash and pedestrian events have
// the same size. The key tells a reader which member is valid.
void CarCrashEvent(tForm f, float strength, uint16_t car_ID, const qv_vector3& position) {
  tPipe_event p{};
  p.car = tPipe_car_crash_event{};
  p.car.strength = strength;
  p.car.car_ID = car_ID;
  p.car.position = position;
  Record(f, ePipe_chunk_event, kPipe_event_car_crash, p);
}

void PedHitEvent(tForm f, const tPed_record* ped, uint32_t value) {
  tPipe_event p{};
  // Makes ped the active member, since the initialisation above made it car. The member's zero
  // field is left at 0.
  p.ped = tPipe_ped_hit_event{};
  p.ped.ped = ped;
  p.ped.value = value;
  Record(f, ePipe_chunk_event, kPipe_event_ped_hit, p);
}

// The key is the same constant for every crush, and the model is found only in the payload. The
// count in the head must equal the number of floats after it, as it is how a reader finds their
// end.
void ModelCrush(tForm f, const qv_model* model, const qv_vector3& direction, std::span<const float> amounts) {
  if (!FitsFromModel("AddModelCrushToPipe", amounts.size(), kMax_crush_points)) return;
  tPipe_shape_crush head{};
  head.model = model;
  head.direction = direction;
  head.point_count = static_cast<uint32_t>(amounts.size());
  RecordVariable(f, ePipe_chunk_shape_crush, kPipe_crush_key, head, amounts);
}

void CarWheels(tForm f, uint16_t car_ID, float steering, std::span<const float, 4> wheels) {
  tPipe_car_wheels p{};
  p.steering = Scaled<int16_t>(steering, kCar_wheels_steering_scale);
  // A byte holds wheel values up to about 0.15 either way: 0.1 gives 84.67 and is stored as 84,
  // while 0.2 is held at 127.
  for (int i = 0; i < 4; ++i) p.wheels[i] = Scaled<int8_t>(wheels[i], kCar_wheels_wheel_scale);
  Record(f, ePipe_chunk_car_wheels, car_ID, p);
}

void CarDamage(tForm f, uint16_t car_ID, std::span<const int8_t, kPipe_damage_units> changes) {
  tPipe_car_damage p{};
  std::copy(changes.begin(), changes.end(), p.changes);
  Record(f, ePipe_chunk_car_damage, car_ID, p);
}

void Shrapnel(tForm f, uint32_t key, const qv_vector3& position, uint16_t age, const qv_material* material) {
  tPipe_shrapnel p{};
  p.position = position;
  p.age = age;
  p.material = material;
  // The length depends on the key. Without kPipe_shrapnel_extras the chunk ends before age, so the
  // age and material passed in are dropped; a reader must test the same bit before it reads them.
  // This holds only while position stays the first member.
  RecordBytes(f, ePipe_chunk_shrapnel, key, &p, key & kPipe_shrapnel_extras ? sizeof p : offsetof(tPipe_shrapnel, age));
}

void GroovePath(tForm f, uint32_t index, uint32_t path_state, uint32_t object_state, float path_target,
                float object_target, const qv_matrix34& matrix) {
  tPipe_groove_path p{};
  p.path_state = path_state;
  p.object_state = object_state;
  p.path_target = path_target;
  p.object_target = object_target;
  p.matrix = matrix;
  Record(f, ePipe_chunk_groove_path, index, p);
}

// Takes the matrix as it is at the time of the call, so call it after the actor has been moved.
// Without an actor no chunk is made. The key is the caller's choice; AddPartMatrices gives a
// car_ID.
void ActorMatrix(tForm f, uint32_t key, qv_actor* actor) {
  if (!actor) return;
  tPipe_actor_matrix p{};
  p.actor = actor;
  p.matrix = actor->t.t.mat;
  Record(f, ePipe_chunk_actor_matrix, key, p);
}

void SmokePuff(tForm f, uint32_t slot, const qv_vector3& position, const qv_vector3& camera_position, float size,
               float strength, int kind) {
  tPipe_smoke_puff p{};
  // Positions are stored relative to the camera to fit 16 bits: an offset of 2.5 becomes 2000, and
  // offsets beyond about 40.96 are held at the limit. A reader needs the same camera position to
  // get the place back.
  for (int i = 0; i < 3; ++i)
    p.position[i] = Scaled<int16_t>(position.v[i] - camera_position.v[i], kSmoke_puff_position_scale);
  // Sizes below 64 fit, so 1.5 is stored as 1536. A negative size or strength becomes 0.
  p.size = Scaled<uint16_t>(size, kSmoke_puff_size_scale);
  p.strength = Scaled<uint8_t>(strength, kSmoke_puff_strength_scale);
  p.kind = static_cast<uint8_t>(std::clamp(kind, 0, 255));
  Record(f, ePipe_chunk_smoke_puff, slot, p);
}

void CarFlames(tForm f, uint32_t key, int32_t kind, const void* car, const void* actor, uint16_t vertex) {
  tPipe_car_flames p{};
  p.kind = kind;
  p.car = car;
  p.actor = actor;
  p.vertex = vertex;
  Record(f, ePipe_chunk_car_flames, key, p);
}

void FlameSprite(tForm f, uint32_t key, int frame, float sx, float sy, float tx, float tz) {
  tPipe_flame_sprite p{};
  // Clamped and not just cast, so a frame number out of range stays at the nearest end instead of
  // wrapping to an unrelated one.
  p.frame = static_cast<int16_t>(std::clamp(frame, -32768, 32767));
  p.sx = sx;
  p.sy = sy;
  p.tx = tx;
  p.tz = tz;
  Record(f, ePipe_chunk_flame_sprite, key, p);
}

void CarScorch(tForm f, uint16_t car_ID, uint32_t value, std::span<const tPipe_scorch_entry> entries) {
  // A list that is too long loses its tail here but the rest is still recorded, unlike the model
  // builders, which drop the whole chunk. The cut comes before the count is taken, so that head
  // and entries agree.
  entries = entries.first(std::min(entries.size(), size_t{kMax_scorch_entries}));
  tPipe_car_scorch head{};
  head.count = static_cast<uint16_t>(entries.size());
  head.value = value;
  RecordVariable(f, ePipe_chunk_car_scorch, car_ID, head, entries);
}

// The body is the key and is not repeated in the payload. Its surface distance is what goes into
// the water_level field.
void BodyContactPlane(tForm f, const tCollision_object* body) {
  if (!body) return;
  tPipe_contact_plane p{};
  p.water_level = body->surface_distance;
  p.normal = body->surface_normal;
  Record(f, ePipe_chunk_contact_plane, RefKey(body), p);
}

// The model is both the key and a payload field. Offsets beyond kMax_offset_points cost the whole
// chunk and not just the tail, since point_count stands for one offset per point.
void ModelVertexOffsets(tForm f, const qv_model* model, std::span<const qv_vector3> offsets) {
  if (!FitsFromModel("AddModelVertexOffsetsToPipe", offsets.size(), kMax_offset_points)) return;
  tPipe_shape_offsets head{};
  head.model = model;
  head.point_count = static_cast<uint32_t>(offsets.size());
  RecordVariable(f, ePipe_chunk_shape_offsets, RefKey(model), head, offsets);
}

void ActorRelink(tForm f, qv_actor* actor, qv_actor* new_parent) {
  if (!actor) return;
  tPipe_actor_relink p{};
  p.actor = actor;
  // The old parent is read from the actor itself, so this must be called before the actor is moved
  // to new_parent. Afterwards both fields would hold the new parent and the old link would be
  // lost.
  p.old_parent = actor->parent;
  p.new_parent = new_parent;
  Record(f, ePipe_chunk_actor_relink, RefKey(actor), p);
}

void CarCut(tForm f, uint16_t car_ID, std::span<const float, 4> plane, int cut) {
  tPipe_car_cut p{};
  std::copy(plane.begin(), plane.end(), p.plane);
  // Any value other than 0 is stored as 1, so a cut of 5 and a cut of 1 give the same chunk.
  p.cut = cut != 0;
  Record(f, ePipe_chunk_car_cut, car_ID, p);
}

void ExplosionFlash(tForm f, uint32_t slot, std::span<const uint8_t> record) {
  tPipe_explosion_flash p{};
  // The caller's record goes in as raw bytes, at most kFlash_sprite_record_size of them. A shorter
  // one is followed by zeros.
  CopyInto(p.record, record);
  Record(f, ePipe_chunk_explosion_flash, slot, p);
}

void SmashFaces(tForm f, const qv_model* model, const qv_material* material, std::span<const tPipe_smash_face> faces) {
  // The limit follows from the scratch size. With 8-byte pointers and 12-byte vectors the scratch
  // is 16396 bytes and the head 16, which leaves room for 16380 / 8 = 2047 whole faces. It has to
  // stay in step with the scratch, or RecordVariable would drop the chunk without a log line.
  constexpr uint64_t kMost = (kRecording_scratch_size - sizeof(tPipe_smash_faces)) / sizeof(tPipe_smash_face);
  if (!FitsFromModel("AddSmashFacesToPipe", faces.size(), kMost)) return;
  tPipe_smash_faces head{};
  head.material = material;
  head.count = static_cast<uint32_t>(faces.size());
  RecordVariable(f, ePipe_chunk_smash_faces, RefKey(model), head, faces);
}

void TextureChange(tForm f, const qv_material* material, const tCar_spec* car, const qv_pixelmap* old_map,
                   const qv_pixelmap* new_map) {
  tPipe_texture_change p{};
  p.car = car;
  p.old_map = old_map;
  p.new_map = new_map;
  Record(f, ePipe_chunk_texture_change, RefKey(material), p);
}

// The chunk keeps the addresses of the two points and not their coordinates, so the points must
// outlive it.
void PowerupEffect(tForm f, uint32_t slot, const qv_vector3* from, const qv_vector3* to, uint32_t start_time) {
  tPipe_powerup_effect p{};
  p.from = from;
  p.to = to;
  p.start_time = start_time;
  Record(f, ePipe_chunk_powerup_effect, slot, p);
}

// Writes straight into the scratch instead of through RecordVariable, because the payload begins
// with its own total size. It therefore makes the same test for recording and scratch itself.
void RecordSnapshot(tForm f, uint32_t key, std::span<const uint8_t> record) {
  if (!IsPipeRecording() || !gRecording_scratch) return;
  uint64_t size = record.size() / 4 + 258;
  // The size is kept even: a record of 100 bytes gives 25 + 258 = 283, raised to 284. The 258
  // keeps it above kRecord_snapshot_head for any record, even an empty one.
  size += size % 2;
  // The program made this record: a size beyond the scratch is its fault.
  if (size > kRecording_scratch_size) FatalError(kFatal_chunk_too_large);
  const uint32_t s = static_cast<uint32_t>(size);
  // The scratch still holds the previous payload, and a short record does not fill the room, so
  // without this old bytes would be recorded behind it.
  memset(gRecording_scratch, 0, s);
  memcpy(gRecording_scratch, &s, sizeof s);
  // The record starts right after the size word, in head, and runs on into values and the bytes
  // that follow. A record longer than the room is cut.
  CopyInto({gRecording_scratch + sizeof s, s - sizeof s}, record);
  RecordBytes(f, ePipe_chunk_record_snapshot, key, gRecording_scratch, s);
}

void ObjectShift(tForm f, qv_actor* actor, const qv_vector3& shift) {
  tPipe_object_shift p{};
  p.actor = actor;
  p.shift = shift;
  Record(f, ePipe_chunk_object_shift, RefKey(actor), p);
}

void PedBoneGroup(tForm f, const tPed_record* ped, uint16_t bone, int before, int after) {
  tPipe_ped_bone_detach p{};
  p.bone = bone;
  // Both values are held to a signed byte, so 200 is stored as 127 and cannot turn negative.
  p.before = static_cast<int8_t>(std::clamp(before, -128, 127));
  p.after = static_cast<int8_t>(std::clamp(after, -128, 127));
  Record(f, ePipe_chunk_ped_bone_detach, RefKey(ped), p);
}

// The chunk stores a model reference for the bone, despite the function's name. Each number is
// clamped to 16 bits, which keeps a negative bone negative; a plain cast of 40000 would turn it
// into -25536 and so into every bone.
void PedBoneMaterial(tForm f, const tPed_record* ped, int bone, int level, int selector, int previous_selector,
                     const qv_model* previous_model) {
  auto word = [](int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); };
  tPipe_ped_bone_model p{};
  p.bone = word(bone);
  p.level = word(level);
  p.selector = word(selector);
  p.previous_selector = word(previous_selector);
  p.previous_model = previous_model;
  Record(f, ePipe_chunk_ped_bone_model, RefKey(ped), p);
}

// The matrix comes from the body's actor but the key is the body. A body without an actor has no
// matrix to record and makes no chunk.
void BodyMatrix(tForm f, const tCollision_object* body) {
  if (!body || !body->actor) return;
  Record(f, ePipe_chunk_body_matrix, RefKey(body), tPipe_body_matrix{body->actor->t.t.mat});
}

// Stores three separate blocks side by side, each cut or filled up with zeros to its own array.
// The record's address serves only as the key; the bytes come from the spans.
void PedSnapshot(tForm f, const void* record, std::span<const uint8_t> head, std::span<const uint8_t> first,
                 std::span<const uint8_t> third) {
  tPipe_ped_snapshot p{};
  CopyInto(p.record, head);
  CopyInto(p.first, first);
  CopyInto(p.third, third);
  Record(f, ePipe_chunk_ped_snapshot, RefKey(record), p);
}

// Clamps a number to an unsigned 16-bit word: -1 becomes 0 and 70000 becomes 65535. A cast alone
// would make 65535 of -1.
uint16_t Flag16(int value) { return static_cast<uint16_t>(std::clamp(value, 0, 65535)); }

}  // namespace

// The Add form needs an open group, begun with OpenPipeGroup and closed with EndPipeGroup as in
// RecordAllCars, while the Pipe form stands alone. The same holds for each pair below.
void AddFrameTimeToPipe() { FrameTime(tForm::add); }
void PipeFrameTime() { FrameTime(tForm::pipe); }

void AddCarCrashEventToPipe(float strength, uint16_t car_ID, const qv_vector3& position) {
  CarCrashEvent(tForm::add, strength, car_ID, position);
}
void PipeCarCrashEvent(float strength, uint16_t car_ID, const qv_vector3& position) {
  CarCrashEvent(tForm::pipe, strength, car_ID, position);
}

void AddPedHitEventToPipe(const tPed_record* ped, uint32_t value) { PedHitEvent(tForm::add, ped, value); }
void PipePedHitEvent(const tPed_record* ped, uint32_t value) { PedHitEvent(tForm::pipe, ped, value); }

void AddModelCrushToPipe(const qv_model* model, const qv_vector3& direction, std::span<const float> amounts) {
  ModelCrush(tForm::add, model, direction, amounts);
}
void PipeModelCrush(const qv_model* model, const qv_vector3& direction, std::span<const float> amounts) {
  ModelCrush(tForm::pipe, model, direction, amounts);
}

void AddCarStateToPipe(const tCar_spec& car) {
  Record(tForm::add, ePipe_chunk_car_state, car.car_ID, PackCarState(car));
}
void PipeCarState(const tCar_spec& car) { Record(tForm::pipe, ePipe_chunk_car_state, car.car_ID, PackCarState(car)); }

void AddCarWheelsToPipe(uint16_t car_ID, float steering, std::span<const float, 4> wheels) {
  CarWheels(tForm::add, car_ID, steering, wheels);
}
void PipeCarWheels(uint16_t car_ID, float steering, std::span<const float, 4> wheels) {
  CarWheels(tForm::pipe, car_ID, steering, wheels);
}

void AddCarDamageToPipe(uint16_t car_ID, std::span<const int8_t, kPipe_damage_units> changes) {
  CarDamage(tForm::add, car_ID, changes);
}
void PipeCarDamage(uint16_t car_ID, std::span<const int8_t, kPipe_damage_units> changes) {
  CarDamage(tForm::pipe, car_ID, changes);
}

// The payload carries no data; the key is all that tells one fade from another.
void AddPaletteFadeToPipe(uint32_t key) { Record(tForm::add, ePipe_chunk_palette_fade, key, tPipe_palette_fade{}); }
void PipePaletteFade(uint32_t key) { Record(tForm::pipe, ePipe_chunk_palette_fade, key, tPipe_palette_fade{}); }

void AddSparkToPipe(uint32_t key, const qv_vector3& position, const qv_vector3& streak) {
  Record(tForm::add, ePipe_chunk_spark, key, tPipe_spark{position, streak});
}
void PipeSpark(uint32_t key, const qv_vector3& position, const qv_vector3& streak) {
  Record(tForm::pipe, ePipe_chunk_spark, key, tPipe_spark{position, streak});
}

void AddShrapnelToPipe(uint32_t key, const qv_vector3& position, uint16_t age, const qv_material* material) {
  Shrapnel(tForm::add, key, position, age, material);
}
void PipeShrapnel(uint32_t key, const qv_vector3& position, uint16_t age, const qv_material* material) {
  Shrapnel(tForm::pipe, key, position, age, material);
}

void AddHeadupOffsetToPipe(int x, int y) {
  // The scale of 1 leaves only the clamp of Scaled: an offset of 200 is stored as 127 and -200 as
  // -128.
  Record(tForm::add, ePipe_chunk_headup_offset, 0, tPipe_headup_offset{Scaled<int8_t>(x, 1), Scaled<int8_t>(y, 1)});
}
void PipeHeadupOffset(int x, int y) {
  Record(tForm::pipe, ePipe_chunk_headup_offset, 0, tPipe_headup_offset{Scaled<int8_t>(x, 1), Scaled<int8_t>(y, 1)});
}

void AddGroovePathToPipe(uint32_t index, uint32_t path_state, uint32_t object_state, float path_target,
                         float object_target, const qv_matrix34& matrix) {
  GroovePath(tForm::add, index, path_state, object_state, path_target, object_target, matrix);
}
void PipeGroovePath(uint32_t index, uint32_t path_state, uint32_t object_state, float path_target, float object_target,
                    const qv_matrix34& matrix) {
  GroovePath(tForm::pipe, index, path_state, object_state, path_target, object_target, matrix);
}

void AddActorMatrixToPipe(uint32_t key, qv_actor* actor) { ActorMatrix(tForm::add, key, actor); }
void PipeActorMatrix(uint32_t key, qv_actor* actor) { ActorMatrix(tForm::pipe, key, actor); }

void AddSmokePuffToPipe(uint32_t slot, const qv_vector3& position, const qv_vector3& camera_position, float size,
                        float strength, int kind) {
  SmokePuff(tForm::add, slot, position, camera_position, size, strength, kind);
}
void PipeSmokePuff(uint32_t slot, const qv_vector3& position, const qv_vector3& camera_position, float size,
                   float strength, int kind) {
  SmokePuff(tForm::pipe, slot, position, camera_position, size, strength, kind);
}

// The payload is recorded as the caller filled it, including the fields that playback does not
// apply.
void AddOilSpillToPipe(uint32_t slot, const tPipe_oil_spill& spill) {
  Record(tForm::add, ePipe_chunk_oil_spill, slot, spill);
}
void PipeOilSpill(uint32_t slot, const tPipe_oil_spill& spill) {
  Record(tForm::pipe, ePipe_chunk_oil_spill, slot, spill);
}

void AddCarFlamesToPipe(uint32_t key, int32_t kind, const void* car, const void* actor, uint16_t vertex) {
  CarFlames(tForm::add, key, kind, car, actor, vertex);
}
void PipeCarFlames(uint32_t key, int32_t kind, const void* car, const void* actor, uint16_t vertex) {
  CarFlames(tForm::pipe, key, kind, car, actor, vertex);
}

void AddFlameSpriteToPipe(uint32_t key, int frame, float sx, float sy, float tx, float tz) {
  FlameSprite(tForm::add, key, frame, sx, sy, tx, tz);
}
void PipeFlameSprite(uint32_t key, int frame, float sx, float sy, float tx, float tz) {
  FlameSprite(tForm::pipe, key, frame, sx, sy, tx, tz);
}

void AddCarScorchToPipe(uint16_t car_ID, uint32_t value, std::span<const tPipe_scorch_entry> entries) {
  CarScorch(tForm::add, car_ID, value, entries);
}
void PipeCarScorch(uint16_t car_ID, uint32_t value, std::span<const tPipe_scorch_entry> entries) {
  CarScorch(tForm::pipe, car_ID, value, entries);
}

void AddBodyContactPlaneToPipe(const tCollision_object* body) { BodyContactPlane(tForm::add, body); }
void PipeBodyContactPlane(const tCollision_object* body) { BodyContactPlane(tForm::pipe, body); }

// The pedestrian and the car are held as numbers and not as pointers, so a reader has to look them
// up by index and car_ID.
void AddElectroBoltToPipe(uint32_t slot, uint16_t ped_index, uint16_t car_ID, uint32_t start_time) {
  Record(tForm::add, ePipe_chunk_electro_bolt, slot, tPipe_electro_bolt{ped_index, car_ID, start_time});
}
void PipeElectroBolt(uint32_t slot, uint16_t ped_index, uint16_t car_ID, uint32_t start_time) {
  Record(tForm::pipe, ePipe_chunk_electro_bolt, slot, tPipe_electro_bolt{ped_index, car_ID, start_time});
}

void AddSkidMarkToPipe(uint32_t index, const qv_matrix34& matrix, const qv_material* material) {
  Record(tForm::add, ePipe_chunk_skid_mark, index, tPipe_skid_mark{matrix, material});
}
void PipeSkidMark(uint32_t index, const qv_matrix34& matrix, const qv_material* material) {
  Record(tForm::pipe, ePipe_chunk_skid_mark, index, tPipe_skid_mark{matrix, material});
}

// Recorded as a flap swing, whatever the name says. The angle is a change and not an absolute
// position, so a chunk means something only in sequence with its neighbours.
void AddCrushSampleChangeToPipe(qv_actor* actor, int16_t angle_change) {
  Record(tForm::add, ePipe_chunk_flap_swing, RefKey(actor), tPipe_flap_swing{actor, angle_change});
}
void PipeCrushSampleChange(qv_actor* actor, int16_t angle_change) {
  Record(tForm::pipe, ePipe_chunk_flap_swing, RefKey(actor), tPipe_flap_swing{actor, angle_change});
}

void AddModelVertexOffsetsToPipe(const qv_model* model, std::span<const qv_vector3> offsets) {
  ModelVertexOffsets(tForm::add, model, offsets);
}
void PipeModelVertexOffsets(const qv_model* model, std::span<const qv_vector3> offsets) {
  ModelVertexOffsets(tForm::pipe, model, offsets);
}

void AddActorRelinkToPipe(qv_actor* actor, qv_actor* new_parent) { ActorRelink(tForm::add, actor, new_parent); }
void PipeActorRelink(qv_actor* actor, qv_actor* new_parent) { ActorRelink(tForm::pipe, actor, new_parent); }

// Only the actor is stored. The matrix it had before the reset is not in this chunk.
void AddActorMatrixResetToPipe(qv_actor* actor) {
  Record(tForm::add, ePipe_chunk_matrix_reset, RefKey(actor), tPipe_matrix_reset{actor});
}
void PipeActorMatrixReset(qv_actor* actor) {
  Record(tForm::pipe, ePipe_chunk_matrix_reset, RefKey(actor), tPipe_matrix_reset{actor});
}

void AddCarCutToPipe(uint16_t car_ID, std::span<const float, 4> plane, int cut) {
  CarCut(tForm::add, car_ID, plane, cut);
}
void PipeCarCut(uint16_t car_ID, std::span<const float, 4> plane, int cut) { CarCut(tForm::pipe, car_ID, plane, cut); }

void AddSpare28ToPipe(uint32_t key, const tPipe_spare_28& payload) {
  Record(tForm::add, ePipe_chunk_spare_28, key, payload);
}
void PipeSpare28(uint32_t key, const tPipe_spare_28& payload) {
  Record(tForm::pipe, ePipe_chunk_spare_28, key, payload);
}
void AddSpare29ToPipe(uint32_t key, const tPipe_spare_29& payload) {
  Record(tForm::add, ePipe_chunk_spare_29, key, payload);
}
void PipeSpare29(uint32_t key, const tPipe_spare_29& payload) {
  Record(tForm::pipe, ePipe_chunk_spare_29, key, payload);
}

void AddModelBreakUpToPipe(uint32_t key, const tPipe_model_break_up& payload) {
  Record(tForm::add, ePipe_chunk_model_break_up, key, payload);
}
void PipeModelBreakUp(uint32_t key, const tPipe_model_break_up& payload) {
  Record(tForm::pipe, ePipe_chunk_model_break_up, key, payload);
}

void AddExplosionFlashToPipe(uint32_t slot, std::span<const uint8_t> record) {
  ExplosionFlash(tForm::add, slot, record);
}
void PipeExplosionFlash(uint32_t slot, std::span<const uint8_t> record) { ExplosionFlash(tForm::pipe, slot, record); }

void AddNonCarShownToPipe(uint32_t index) {
  Record(tForm::add, ePipe_chunk_non_car_shown, index, tPipe_non_car_shown{});
}
void PipeNonCarShown(uint32_t index) { Record(tForm::pipe, ePipe_chunk_non_car_shown, index, tPipe_non_car_shown{}); }

// Both models are kept, so the change can be followed forwards or backwards from this chunk alone.
void AddActorModelChangeToPipe(qv_actor* actor, const qv_model* old_model, const qv_model* new_model) {
  Record(tForm::add, ePipe_chunk_model_change, RefKey(actor), tPipe_model_change{old_model, new_model});
}
void PipeActorModelChange(qv_actor* actor, const qv_model* old_model, const qv_model* new_model) {
  Record(tForm::pipe, ePipe_chunk_model_change, RefKey(actor), tPipe_model_change{old_model, new_model});
}

void AddSmashFacesToPipe(const qv_model* model, const qv_material* material, std::span<const tPipe_smash_face> faces) {
  SmashFaces(tForm::add, model, material, faces);
}
void PipeSmashFaces(const qv_model* model, const qv_material* material, std::span<const tPipe_smash_face> faces) {
  SmashFaces(tForm::pipe, model, material, faces);
}

// Goes into the decal quad kind. The slot in the key is the whole message, and the payload is just
// a zero word.
void AddSmashPieceShownToPipe(uint32_t slot) { Record(tForm::add, ePipe_chunk_decal_quad, slot, tPipe_decal_quad{}); }
void PipeSmashPieceShown(uint32_t slot) { Record(tForm::pipe, ePipe_chunk_decal_quad, slot, tPipe_decal_quad{}); }

void AddTextureChangeToPipe(const qv_material* material, const tCar_spec* car, const qv_pixelmap* old_map,
                            const qv_pixelmap* new_map) {
  TextureChange(tForm::add, material, car, old_map, new_map);
}
void PipeTextureChange(const qv_material* material, const tCar_spec* car, const qv_pixelmap* old_map,
                       const qv_pixelmap* new_map) {
  TextureChange(tForm::pipe, material, car, old_map, new_map);
}

void AddPowerupEffectToPipe(uint32_t slot, const qv_vector3* from, const qv_vector3* to, uint32_t start_time) {
  PowerupEffect(tForm::add, slot, from, to, start_time);
}
void PipePowerupEffect(uint32_t slot, const qv_vector3* from, const qv_vector3* to, uint32_t start_time) {
  PowerupEffect(tForm::pipe, slot, from, to, start_time);
}

void AddRecordSnapshotToPipe(uint32_t key, std::span<const uint8_t> record) { RecordSnapshot(tForm::add, key, record); }
void PipeRecordSnapshot(uint32_t key, std::span<const uint8_t> record) { RecordSnapshot(tForm::pipe, key, record); }

void AddObjectShiftToPipe(qv_actor* actor, const qv_vector3& shift) { ObjectShift(tForm::add, actor, shift); }
void PipeObjectShift(qv_actor* actor, const qv_vector3& shift) { ObjectShift(tForm::pipe, actor, shift); }

void AddPedModeToPipe(const tPed_record* ped, const tPipe_ped_state& state) {
  Record(tForm::add, ePipe_chunk_ped_state, RefKey(ped), state);
}
void PipePedMode(const tPed_record* ped, const tPipe_ped_state& state) {
  Record(tForm::pipe, ePipe_chunk_ped_state, RefKey(ped), state);
}

// Keyed by the low 16 bits of the pedestrian's index, where most other pedestrian kinds use the
// record's address. An index of 65537 would share key 1.
void AddPedDirectionToPipe(uint32_t ped_index, const qv_vector3& direction) {
  Record(tForm::add, ePipe_chunk_ped_direction, ped_index & 0xFFFF, tPipe_ped_direction{direction});
}
void PipePedDirection(uint32_t ped_index, const qv_vector3& direction) {
  Record(tForm::pipe, ePipe_chunk_ped_direction, ped_index & 0xFFFF, tPipe_ped_direction{direction});
}

void AddPedMoveToPipe(const tPed_record* ped, const tPipe_ped_move& move) {
  Record(tForm::add, ePipe_chunk_ped_move, RefKey(ped), move);
}
void PipePedMove(const tPed_record* ped, const tPipe_ped_move& move) {
  Record(tForm::pipe, ePipe_chunk_ped_move, RefKey(ped), move);
}

void AddPedMatrixToPipe(const tPed_record* ped, const qv_matrix34& matrix) {
  Record(tForm::add, ePipe_chunk_ped_matrix, RefKey(ped), tPipe_ped_matrix{matrix});
}
void PipePedMatrix(const tPed_record* ped, const qv_matrix34& matrix) {
  Record(tForm::pipe, ePipe_chunk_ped_matrix, RefKey(ped), tPipe_ped_matrix{matrix});
}

void AddPedBoneGroupToPipe(const tPed_record* ped, uint16_t bone, int before, int after) {
  PedBoneGroup(tForm::add, ped, bone, before, after);
}
void PipePedBoneGroup(const tPed_record* ped, uint16_t bone, int before, int after) {
  PedBoneGroup(tForm::pipe, ped, bone, before, after);
}

// Records the kind for a move's speed value, not the ped_move kind that AddPedMoveToPipe writes.
// With both the held and the given value in it, the chunk can be read in either direction.
void AddPedMoveChangeToPipe(const tPed_record* ped, float held, float given) {
  Record(tForm::add, ePipe_chunk_ped_move_value, RefKey(ped), tPipe_ped_move_value{held, given});
}
void PipePedMoveChange(const tPed_record* ped, float held, float given) {
  Record(tForm::pipe, ePipe_chunk_ped_move_value, RefKey(ped), tPipe_ped_move_value{held, given});
}

void AddPedPositionToPipe(const tPed_record* ped, const qv_vector3& previous, const qv_vector3& next) {
  Record(tForm::add, ePipe_chunk_ped_position, RefKey(ped), tPipe_ped_position{previous, next});
}
void PipePedPosition(const tPed_record* ped, const qv_vector3& previous, const qv_vector3& next) {
  Record(tForm::pipe, ePipe_chunk_ped_position, RefKey(ped), tPipe_ped_position{previous, next});
}

void AddPedBoneMaterialToPipe(const tPed_record* ped, int bone, int level, int selector, int previous_selector,
                              const qv_model* previous_model) {
  PedBoneMaterial(tForm::add, ped, bone, level, selector, previous_selector, previous_model);
}
void PipePedBoneMaterial(const tPed_record* ped, int bone, int level, int selector, int previous_selector,
                         const qv_model* previous_model) {
  PedBoneMaterial(tForm::pipe, ped, bone, level, selector, previous_selector, previous_model);
}

void AddBodyMatrixToPipe(const tCollision_object* body) { BodyMatrix(tForm::add, body); }
void PipeBodyMatrix(const tCollision_object* body) { BodyMatrix(tForm::pipe, body); }

void AddGibletBurstToPipe(uint32_t key, const tPipe_giblets& burst) {
  Record(tForm::add, ePipe_chunk_giblets, key, burst);
}
void PipeGibletBurst(uint32_t key, const tPipe_giblets& burst) { Record(tForm::pipe, ePipe_chunk_giblets, key, burst); }

void AddDebrisSprayToPipe(uint32_t key, const tPipe_debris_spray& spray) {
  Record(tForm::add, ePipe_chunk_debris_spray, key, spray);
}
void PipeDebrisSpray(uint32_t key, const tPipe_debris_spray& spray) {
  Record(tForm::pipe, ePipe_chunk_debris_spray, key, spray);
}

void AddGroovePauseToPipe(qv_actor* actor, uint32_t flag, uint32_t bits) {
  Record(tForm::add, ePipe_chunk_groove_pause, RefKey(actor), tPipe_groove_pause{flag, bits});
}
void PipeGroovePause(qv_actor* actor, uint32_t flag, uint32_t bits) {
  Record(tForm::pipe, ePipe_chunk_groove_pause, RefKey(actor), tPipe_groove_pause{flag, bits});
}

// Got and lost share one payload type, so only the chunk kind tells them apart. The powerup is the
// key and the car is the payload.
void AddPowerupGotToPipe(const tPowerup_record* powerup, const tCar_spec* car) {
  Record(tForm::add, ePipe_chunk_powerup_got, RefKey(powerup), tPipe_powerup_car{car});
}
void PipePowerupGot(const tPowerup_record* powerup, const tCar_spec* car) {
  Record(tForm::pipe, ePipe_chunk_powerup_got, RefKey(powerup), tPipe_powerup_car{car});
}
void AddPowerupLostToPipe(const tPowerup_record* powerup, const tCar_spec* car) {
  Record(tForm::add, ePipe_chunk_powerup_lost, RefKey(powerup), tPipe_powerup_car{car});
}
void PipePowerupLost(const tPowerup_record* powerup, const tCar_spec* car) {
  Record(tForm::pipe, ePipe_chunk_powerup_lost, RefKey(powerup), tPipe_powerup_car{car});
}

void AddFunkControlToPipe(uint32_t index, int value) {
  Record(tForm::add, ePipe_chunk_funk_control, index, tPipe_funk_control{Flag16(value)});
}
void PipeFunkControl(uint32_t index, int value) {
  Record(tForm::pipe, ePipe_chunk_funk_control, index, tPipe_funk_control{Flag16(value)});
}

// The key is the character instance and not the pedestrian's record, so these chunks cannot be
// matched by key with those keyed by tPed_record.
void AddPedBoneMaskToPipe(const tQuilm_char_instance* instance, uint32_t previous, uint32_t next) {
  Record(tForm::add, ePipe_chunk_ped_bone_mask, RefKey(instance), tPipe_ped_bone_mask{previous, next});
}
void PipePedBoneMask(const tQuilm_char_instance* instance, uint32_t previous, uint32_t next) {
  Record(tForm::pipe, ePipe_chunk_ped_bone_mask, RefKey(instance), tPipe_ped_bone_mask{previous, next});
}

// The pointer is used only as a key and is not read here, so playback must look for the same
// address.
void AddMaterialToggleToPipe(const void* materials, int alternative) {
  Record(tForm::add, ePipe_chunk_material_toggle, RefKey(materials), tPipe_material_toggle{Flag16(alternative)});
}
void PipeMaterialToggle(const void* materials, int alternative) {
  Record(tForm::pipe, ePipe_chunk_material_toggle, RefKey(materials), tPipe_material_toggle{Flag16(alternative)});
}

void AddPedSnapshotToPipe(const void* record, std::span<const uint8_t> head, std::span<const uint8_t> first,
                          std::span<const uint8_t> third) {
  PedSnapshot(tForm::add, record, head, first, third);
}
void PipePedSnapshot(const void* record, std::span<const uint8_t> head, std::span<const uint8_t> first,
                     std::span<const uint8_t> third) {
  PedSnapshot(tForm::pipe, record, head, first, third);
}

// The point is not read: its address is the key, and the payload is the shift and not the
// resulting position.
void AddPointShiftToPipe(const qv_vector3* point, const qv_vector3& shift) {
  Record(tForm::add, ePipe_chunk_point_shift, RefKey(point), tPipe_point_shift{shift});
}
void PipePointShift(const qv_vector3* point, const qv_vector3& shift) {
  Record(tForm::pipe, ePipe_chunk_point_shift, RefKey(point), tPipe_point_shift{shift});
}

void AddContactSourceToPipe(const void* source, const tPipe_splash_source& splash) {
  Record(tForm::add, ePipe_chunk_splash_source, RefKey(source), splash);
}
void PipeContactSource(const void* source, const tPipe_splash_source& splash) {
  Record(tForm::pipe, ePipe_chunk_splash_source, RefKey(source), splash);
}

// The drone number is the key as it stands, not a car_ID and not an address. The value passes
// through Flag16, so a negative one is stored as 0, as in the drone state below.
void AddDroneVisibilityToPipe(uint32_t drone, int shown) {
  Record(tForm::add, ePipe_chunk_drone_shown, drone, tPipe_drone_word{Flag16(shown)});
}
void PipeDroneVisibility(uint32_t drone, int shown) {
  Record(tForm::pipe, ePipe_chunk_drone_shown, drone, tPipe_drone_word{Flag16(shown)});
}
void AddDroneStateToPipe(uint32_t drone, int value) {
  Record(tForm::add, ePipe_chunk_drone_state, drone, tPipe_drone_word{Flag16(value)});
}
void PipeDroneState(uint32_t drone, int value) {
  Record(tForm::pipe, ePipe_chunk_drone_state, drone, tPipe_drone_word{Flag16(value)});
}

void AddCarImpactToPipe(const tCar_spec*, float) {}
void PipeCarImpact(const tCar_spec*, float) {}
