// Playback of the chunks whose owners keep a restore routine: each apply or
// undo unpacks its payload and hands it to the owner.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "cars/non_car_physics.h"
#include "cars/oil_spills.h"
#include "cars/powerups.h"
#include "effects/funk_groove.h"
#include "effects/particles/flames.h"
#include "effects/particles/sparks.h"
#include "effects/skid_marks.h"
#include "effects/smash/flashes.h"
#include "engine/scene/qv_actor.h"
#include "frontend/headup.h"
#include "frontend/replay/replay_playback.h"
#include "game/drawing/palettes.h"
#include "game/records/car.h"
#include "game/replay/replay_chunks.h"
#include "game/roster/race_cars.h"
#include "game/world/actor_transforms.h"
#include "physics/zolt/zolt.h"
#include "physics/zolt/zolt_types.h"

namespace {

// Plays recorded chunks back onto the live game: an Apply function puts a chunk's content in
// place, and its Undo partner, where there is one, takes it out again. Pairs often share a helper
// that takes a sign or a flag for the direction. Undoing subtracts a recorded difference, goes
// back to the previous chunk's absolute values or does the opposite action; the palette fade alone
// runs the same both ways. Differences add up, so such a chunk must be undone exactly once for
// each time it was applied.
constexpr float kSteering_unscale = 0.0018311105685598315f;
constexpr float kWheel_unscale = 0.0011811023622047244f;
constexpr float kNot_in_water = 10000.0f;

// The key is the object's address itself, so a chunk is usable only while that object stays where
// it was when recorded. A zero key comes out as null.
template <typename T>
T* KeyObject(const uint8_t* chunk) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(PipeChunkKey(chunk)));
}

// The payload holds differences, not levels: with a level of 10 and a change of 5, applying gives
// 15 and undoing gives 10 again. Nothing is clamped here, as a clamped level would not come back
// to its old value.
void AddDamage(const uint8_t* chunk, int sign) {
  tCar_spec* car = CarFromReplayID(static_cast<uint32_t>(PipeChunkKey(chunk)));
  if (!car) return;
  const tPipe_car_damage damage = ReadPipePayload<tPipe_car_damage>(chunk);
  for (int i = 0; i < kPipe_damage_units; ++i) car->damage_units[i].level += sign * damage.changes[i];
}

// A fade only at normal speed or slower: faster it would hold the replay up.
void ReplayFade(const uint8_t* chunk) {
  // The absolute value lets slow or normal backward play fade too, and a speed of 0 also passes.
  // Any other key does nothing.
  if (PipeChunkKey(chunk) == kPipe_palette_fade_down && std::fabs(GetReplaySpeed()) <= 1.0f) FadePaletteDown();
}

void SetHeadupOffsets(const uint8_t* chunk) {
  const tPipe_headup_offset offset = ReadPipePayload<tPipe_headup_offset>(chunk);
  SetHeadupOffset(offset.x, offset.y);
}

// The recorder numbers the changes by the model's prepared vertices, which
// the scorching owner puts them back on.
void ScorchVertices(const uint8_t* chunk, int sign) {
  tCar_spec* car = CarFromReplayID(static_cast<uint32_t>(PipeChunkKey(chunk)));
  if (!car) return;
  const tPipe_car_scorch head = ReadPipePayload<tPipe_car_scorch>(chunk);
  std::array<tPipe_scorch_entry, kMax_scorch_entries> changes;
  // A count above the array's size is cut to it, which keeps the copy below inside the array.
  // Entries past that limit are ignored.
  const size_t count = std::min<size_t>(head.count, changes.size());
  memcpy(changes.data(), PipeChunkPayload(chunk) + sizeof head, count * sizeof changes[0]);
  ReplayCarScorch(car, std::span(changes.data(), count), sign);
}

void SetContactPlane(tCollision_object* body, float level, const qv_vector3& normal) {
  if (!body) return;
  body->surface_distance = level;
  body->surface_normal = normal;
}

// A null parent means unlinked. An actor with a parent is moved to the new one or removed; one
// without is simply added, and with no parent on either side nothing happens.
void Relink(qv_actor* actor, qv_actor* parent) {
  if (!actor) return;
  if (actor->parent) {
    if (parent)
      RelinkKeepingWorldPosition(parent, actor);
    else
      QvActorRemove(actor);
  } else if (parent) {
    QvActorAdd(parent, actor);
  }
}

// Row 3 of the matrix is its translation, so the actor moves without turning. These are float
// sums, so an undo comes back to the old place within rounding.
void ShiftActor(const uint8_t* chunk, float sign) {
  const tPipe_object_shift shift = ReadPipePayload<tPipe_object_shift>(chunk);
  if (!shift.actor) return;
  for (int i = 0; i < 3; ++i) shift.actor->t.t.mat.m[3][i] += sign * shift.shift.v[i];
}

// The key is the address of three consecutive floats, shifted in place.
void ShiftPoint(const uint8_t* chunk, float sign) {
  auto* point = KeyObject<float>(chunk);
  if (!point) return;
  const tPipe_point_shift shift = ReadPipePayload<tPipe_point_shift>(chunk);
  for (int i = 0; i < 3; ++i) point[i] += sign * shift.shift.v[i];
}

// Runs the powerup's own handler, not a stored state, so winding back and forth calls the handlers
// again each time. A powerup may lack either handler; that direction then does nothing.
void PowerupHandler(const uint8_t* chunk, bool got) {
  auto* powerup = KeyObject<tPowerup_record>(chunk);
  auto* car = const_cast<tCar_spec*>(ReadPipePayload<tPipe_powerup_car>(chunk).car);
  if (!powerup) return;
  if (got && powerup->got)
    powerup->got(powerup, car);
  else if (!got && powerup->lose)
    powerup->lose(powerup, car);
}

void GroovePause(const uint8_t* chunk, bool forwards) {
  const tPipe_groove_pause pause = ReadPipePayload<tPipe_groove_pause>(chunk);
  const auto* actor = KeyObject<const qv_actor>(chunk);
  const int bits = static_cast<int>(pause.bits);
  // A nonzero flag unpauses going forwards and pauses going backwards; a zero flag does the
  // reverse. With flag 0, applying pauses and undoing unpauses.
  if ((pause.flag != 0) == forwards)
    UnpauseGroove(actor, bits);
  else
    PauseGroove(actor, bits);
}

}  // namespace

void ApplySpark(const uint8_t* chunk) {
  const tPipe_spark spark = ReadPipePayload<tPipe_spark>(chunk);
  SetSpark(static_cast<uint32_t>(PipeChunkKey(chunk)), spark.position, spark.streak);
}

void ApplyShrapnel(const uint8_t* chunk) {
  const tPipe_key key = PipeChunkKey(chunk);
  // Without the extras bit the chunk holds the position alone.
  tPipe_shrapnel piece{};
  // The short form stops where age begins, so position must stay ahead of age in the struct. Age
  // and material then keep the zeros set above; copying the full size would read past the chunk's
  // payload.
  memcpy(&piece, PipeChunkPayload(chunk), key & kPipe_shrapnel_extras ? sizeof piece : offsetof(tPipe_shrapnel, age));
  SetShrapnelPiece(static_cast<uint32_t>(key), piece.position, piece.age, const_cast<qv_material*>(piece.material));
}

void ApplyCarWheels(const uint8_t* chunk) {
  tCar_spec* car = CarFromReplayID(static_cast<uint32_t>(PipeChunkKey(chunk)));
  if (!car) return;
  const tPipe_car_wheels wheels = ReadPipePayload<tPipe_car_wheels>(chunk);
  // The recorded values are scaled: a steering value of 1000 comes back as about 1.83, and a wheel
  // value of 1000 as about 1.18.
  car->steering_display_angle = wheels.steering * kSteering_unscale;
  for (int i = 0; i < 4; ++i) car->wheel_display_drop[i] = wheels.wheels[i] * kWheel_unscale;
}

void ApplyCarDamage(const uint8_t* chunk) { AddDamage(chunk, 1); }
void UndoCarDamage(const uint8_t* chunk, const uint8_t*) { AddDamage(chunk, -1); }

void ApplyPaletteFade(const uint8_t* chunk) { ReplayFade(chunk); }
void UndoPaletteFade(const uint8_t* chunk, const uint8_t*) { ReplayFade(chunk); }

void ApplyHeadupOffset(const uint8_t* chunk) { SetHeadupOffsets(chunk); }
// The offset is recorded as an absolute value, so this chunk cannot tell what stood before it. The
// previous chunk supplies that, and without one the offset is reset.
void UndoHeadupOffset(const uint8_t*, const uint8_t* previous) {
  if (previous)
    SetHeadupOffsets(previous);
  else
    ResetHeadupOffset();
}

void ApplyGroovePath(const uint8_t* chunk) {
  const tPipe_groove_path g = ReadPipePayload<tPipe_groove_path>(chunk);
  RestoreGrooveState(static_cast<int>(PipeChunkKey(chunk)), &g.matrix, static_cast<int>(g.path_state),
                     static_cast<int>(g.object_state), g.path_target, g.object_target);
}

void ApplyActorMatrix(const uint8_t* chunk) {
  const tPipe_actor_matrix m = ReadPipePayload<tPipe_actor_matrix>(chunk);
  if (m.actor) MoveNonCarActor(m.actor, &m.matrix);
}

void ApplyOilSpill(const uint8_t* chunk) {
  const tPipe_oil_spill s = ReadPipePayload<tPipe_oil_spill>(chunk);
  RestoreOilSpill(static_cast<int>(PipeChunkKey(chunk)), &s.matrix, s.full_size, s.growth, s.start_time,
                  const_cast<tCar_spec*>(s.car), &s.position);
}

void ApplyCarScorch(const uint8_t* chunk) { ScorchVertices(chunk, 1); }
void UndoCarScorch(const uint8_t* chunk, const uint8_t*) { ScorchVertices(chunk, -1); }

void ApplyContactPlane(const uint8_t* chunk) {
  const tPipe_contact_plane p = ReadPipePayload<tPipe_contact_plane>(chunk);
  SetContactPlane(KeyObject<tCollision_object>(chunk), p.water_level, p.normal);
}
void UndoContactPlane(const uint8_t* chunk, const uint8_t* previous) {
  if (previous) {
    // The previous chunk is applied by its own key, so it must belong to the same body as the
    // chunk being undone.
    ApplyContactPlane(previous);
  } else if (auto* body = KeyObject<tCollision_object>(chunk)) {
    // With no earlier plane only the distance is reset; the normal keeps its last value.
    body->surface_distance = kNot_in_water;
  }
}

void ApplySkidMark(const uint8_t* chunk) {
  const tPipe_skid_mark m = ReadPipePayload<tPipe_skid_mark>(chunk);
  SetSkidMark(static_cast<int>(PipeChunkKey(chunk)), &m.matrix, const_cast<qv_material*>(m.material));
}
// The previous chunk's own key picks the mark, so it must be for the same one. Without it the mark
// did not exist yet and is hidden.
void UndoSkidMark(const uint8_t* chunk, const uint8_t* previous) {
  if (previous)
    ApplySkidMark(previous);
  else
    HideSkidMark(static_cast<int>(PipeChunkKey(chunk)));
}

void ApplyActorRelink(const uint8_t* chunk) {
  const tPipe_actor_relink r = ReadPipePayload<tPipe_actor_relink>(chunk);
  Relink(r.actor, r.new_parent);
}
// The record carries both parents, so undoing needs no previous chunk.
void UndoActorRelink(const uint8_t* chunk, const uint8_t*) {
  const tPipe_actor_relink r = ReadPipePayload<tPipe_actor_relink>(chunk);
  Relink(r.actor, r.old_parent);
}

void ApplyMatrixReset(const uint8_t* chunk) {
  const tPipe_matrix_reset r = ReadPipePayload<tPipe_matrix_reset>(chunk);
  if (r.actor) QvMatrix34Identity(&r.actor->t.t.mat);
}

void ApplyExplosionFlash(const uint8_t* chunk) {
  // The copy below reads a whole tFlash_sprite from the payload, so a struct grown beyond the
  // recorded size must fail to build.
  static_assert(sizeof(tFlash_sprite) <= kFlash_sprite_record_size);
  tFlash_sprite record;
  memcpy(&record, PipeChunkPayload(chunk), sizeof record);
  SetFlashSprite(static_cast<int>(PipeChunkKey(chunk)), record);
}

void ApplyNonCarShown(const uint8_t* chunk) { ShowNonCarActor(static_cast<int>(PipeChunkKey(chunk))); }
void UndoNonCarShown(const uint8_t* chunk, const uint8_t*) { HideNonCarActor(static_cast<int>(PipeChunkKey(chunk))); }

void ApplyPowerupEffect(const uint8_t* chunk) {
  const tPipe_powerup_effect e = ReadPipePayload<tPipe_powerup_effect>(chunk);
  RestorePowerupEffect(static_cast<int>(PipeChunkKey(chunk)), e.from, e.to, e.start_time);
}

void ApplyObjectShift(const uint8_t* chunk) { ShiftActor(chunk, 1.0f); }
void UndoObjectShift(const uint8_t* chunk, const uint8_t*) { ShiftActor(chunk, -1.0f); }

// The body and its actor both, as the physics left them at that frame.
void ApplyBodyMatrix(const uint8_t* chunk) {
  auto* body = KeyObject<tCollision_object>(chunk);
  // A body without an actor is skipped whole, since the two matrices are set together.
  if (!body || !body->actor) return;
  const qv_matrix34 matrix = ReadPipePayload<tPipe_body_matrix>(chunk).matrix;
  ZoltSetBodyAndActorMatrix(body, &matrix);
}

void ApplyGroovePause(const uint8_t* chunk) { GroovePause(chunk, true); }
void UndoGroovePause(const uint8_t* chunk, const uint8_t*) { GroovePause(chunk, false); }

void ApplyPowerupGot(const uint8_t* chunk) { PowerupHandler(chunk, true); }
void UndoPowerupGot(const uint8_t* chunk, const uint8_t*) { PowerupHandler(chunk, false); }
void ApplyPowerupLost(const uint8_t* chunk) { PowerupHandler(chunk, false); }
// Undoing a loss runs the got handler again with the recorded car.
void UndoPowerupLost(const uint8_t* chunk, const uint8_t*) { PowerupHandler(chunk, true); }

void ApplyFunkControl(const uint8_t* chunk) {
  SetFunkRunning(static_cast<int>(PipeChunkKey(chunk)), ReadPipePayload<tPipe_funk_control>(chunk).value != 0);
}
// Sets the opposite of the recorded value instead of looking up the earlier state, which relies on
// each chunk marking a real change.
void UndoFunkControl(const uint8_t* chunk, const uint8_t*) {
  SetFunkRunning(static_cast<int>(PipeChunkKey(chunk)), ReadPipePayload<tPipe_funk_control>(chunk).value == 0);
}

void ApplyPointShift(const uint8_t* chunk) { ShiftPoint(chunk, 1.0f); }
void UndoPointShift(const uint8_t* chunk, const uint8_t*) { ShiftPoint(chunk, -1.0f); }
