// Playback of the smoke, flame, splash and smash chunks: each apply or undo
// unpacks its payload and hands it to the effect that owns it.
#include <cstring>

#include "effects/particles/flames.h"
#include "effects/particles/smoke.h"
#include "effects/particles/splashes.h"
#include "effects/smash/debris.h"
#include "effects/smash/smash_replay.h"
#include "effects/smash/texture_tiles.h"
#include "frontend/replay/replay_playback.h"
#include "game/records/program_state.h"
#include "game/replay/replay_chunks.h"

namespace {

// Turns recorded chunks back into effect state: an apply function plays a chunk forwards, and for
// models, faces, decals, textures, break-ups and splash sources an undo takes it back. Each uses
// the chunk's key as a slot or index, or as the address of the object that changed, and passes the
// payload's values to the effect's own module. No state is kept here between calls.
constexpr uint32_t kFlame_slot_bits = 0x3FFF;
// The key holds the slot in its low 14 bits and the colour above them: 0x8005 is slot 5, colour 2.
constexpr int kFlame_colour_shift = 14;
// A puff's strength is recorded x 255 and read back / 256: a full puff plays
// back at 255/256.
constexpr float kSmoke_puff_strength_divisor = 256.0f;

// The key is the object's address as recorded, so it is only valid while that object still lives
// at the same place.
template <typename T>
T* KeyPointer(const uint8_t* chunk) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(PipeChunkKey(chunk)));
}

// The face entries that follow a kind-34 head.
std::span<const tPipe_smash_face> SmashFaceEntries(const uint8_t* chunk, const tPipe_smash_faces& head) {
  const auto* first = reinterpret_cast<const tPipe_smash_face*>(PipeChunkPayload(chunk) + sizeof head);
  return {first, head.count};
}

}  // namespace

void ApplySmokePuff(const uint8_t* chunk) {
  const tPipe_smoke_puff p = ReadPipePayload<tPipe_smoke_puff>(chunk);
  const qv_matrix34& camera = gProgram_state.camera_world_matrix;
  qv_vector3 at;
  // Positions are stored scaled and relative to the camera. Adding the matrix's translation row
  // brings them back to the world, so the result depends on the camera at the time of the call.
  for (int k = 0; k < 3; ++k) at.v[k] = static_cast<float>(p.position[k]) / kSmoke_puff_position_scale + camera.m[3][k];
  SetSmokeSlot(static_cast<int>(PipeChunkKey(chunk)), p.kind, at, static_cast<float>(p.size) / kSmoke_puff_size_scale,
               static_cast<float>(p.strength) / kSmoke_puff_strength_divisor);
}

void ApplyCarFlames(const uint8_t* chunk) {
  const tPipe_key key = PipeChunkKey(chunk);
  const tPipe_car_flames f = ReadPipePayload<tPipe_car_flames>(chunk);
  ToggleFlameSlot(
      static_cast<int>(key & kFlame_slot_bits), f.kind, static_cast<tPhysical_head*>(const_cast<void*>(f.car)),
      static_cast<qv_actor*>(const_cast<void*>(f.actor)), f.vertex, static_cast<int>(key >> kFlame_colour_shift));
}

void ApplyFlameSprite(const uint8_t* chunk) {
  const tPipe_flame_sprite s = ReadPipePayload<tPipe_flame_sprite>(chunk);
  SetFlameSprite(static_cast<uint32_t>(PipeChunkKey(chunk)), s.frame, s.sx, s.sy, s.tx, s.tz);
}

void ApplyModelChange(const uint8_t* chunk) {
  const tPipe_model_change c = ReadPipePayload<tPipe_model_change>(chunk);
  auto* actor = KeyPointer<qv_actor>(chunk);
  // A chunk without a new model records an actor being hidden.
  if (c.new_model)
    SetActorModel(actor, const_cast<qv_model*>(c.new_model));
  else
    HideSmashActor(actor);
}
void UndoModelChange(const uint8_t* chunk, const uint8_t*) {
  const tPipe_model_change c = ReadPipePayload<tPipe_model_change>(chunk);
  auto* actor = KeyPointer<qv_actor>(chunk);
  // Tests new_model, as the apply does, so that a hiding is undone by showing the actor and a swap
  // by setting the old model.
  if (c.new_model)
    SetActorModel(actor, const_cast<qv_model*>(c.old_model));
  else
    ShowSmashActor(actor);
}

void ApplySmashFaces(const uint8_t* chunk) {
  const tPipe_smash_faces head = ReadPipePayload<tPipe_smash_faces>(chunk);
  // Removing needs only the count; the entries and the material behind it serve the undo, which
  // has to put the faces back.
  RemoveSmashFaces(KeyPointer<qv_model>(chunk), static_cast<int>(head.count));
}
void UndoSmashFaces(const uint8_t* chunk, const uint8_t*) {
  const tPipe_smash_faces head = ReadPipePayload<tPipe_smash_faces>(chunk);
  RestoreSmashFaces(KeyPointer<qv_model>(chunk), SmashFaceEntries(chunk, head),
                    const_cast<qv_material*>(head.material));
}

// The key alone names the quad, so no payload is read.
void ApplyDecalQuad(const uint8_t* chunk) { ShowDecalQuad(static_cast<int>(PipeChunkKey(chunk))); }
void UndoDecalQuad(const uint8_t* chunk, const uint8_t*) { HideDecalQuad(static_cast<int>(PipeChunkKey(chunk))); }

void ApplyTextureChange(const uint8_t* chunk) {
  const tPipe_texture_change t = ReadPipePayload<tPipe_texture_change>(chunk);
  ApplySmashTexture(KeyPointer<qv_material>(chunk), const_cast<tCar_spec*>(t.car), const_cast<qv_pixelmap*>(t.old_map),
                    const_cast<qv_pixelmap*>(t.new_map));
}
void UndoTextureChange(const uint8_t* chunk, const uint8_t*) {
  const tPipe_texture_change t = ReadPipePayload<tPipe_texture_change>(chunk);
  // The same call as the apply with the two maps exchanged.
  ApplySmashTexture(KeyPointer<qv_material>(chunk), const_cast<tCar_spec*>(t.car), const_cast<qv_pixelmap*>(t.new_map),
                    const_cast<qv_pixelmap*>(t.old_map));
}

// A break-up's chunk made at the smash carries its debris entry; the one
// recorded when its pieces ran out carries none.
void ApplyModelBreakUp(const uint8_t* chunk) {
  const tPipe_model_break_up b = ReadPipePayload<tPipe_model_break_up>(chunk);
  ReplayModelBreakUp(b.time, static_cast<int32_t>(PipeChunkKey(chunk)), b);
}
void UndoModelBreakUp(const uint8_t* chunk, const uint8_t* previous) {
  const tPipe_model_break_up end = ReadPipePayload<tPipe_model_break_up>(chunk);
  // Only the chunk recorded when the pieces ran out is undone here, and it needs the previous
  // chunk, as it has no debris entry of its own.
  if (end.debris || !previous) return;
  // The time comes from the end chunk and the debris from the previous one, which brings the
  // pieces back as they were when they ran out.
  ReplayModelBreakUp(end.time, static_cast<int32_t>(PipeChunkKey(chunk)),
                     ReadPipePayload<tPipe_model_break_up>(previous));
}

void ApplySplashSource(const uint8_t* chunk) {
  const tPipe_splash_source s = ReadPipePayload<tPipe_splash_source>(chunk);
  SetSplashSource(KeyPointer<const void>(chunk), s.kind, s.water_level, s.normal, s.box);
}
void UndoSplashSource(const uint8_t* chunk, const uint8_t* previous) {
  // The previous chunk holds the source's earlier state; without one there is nothing to return
  // to, so the source is forgotten.
  if (previous)
    ApplySplashSource(previous);
  else
    ForgetSplashSource(KeyPointer<const void>(chunk));
}
