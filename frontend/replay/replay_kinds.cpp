// The 64-row chunk-kind table: fixed sizes, size rules, rewind classes, the
// routines playback calls and which keys are matched whole.
#include "frontend/replay/replay_kinds.h"

#include <array>

#include "cars/crush/crush_replay.h"
#include "cars/crush/welding.h"
#include "cars/powerups.h"
#include "effects/particles/smoke.h"
#include "effects/particles/sparks.h"
#include "frontend/headup.h"
#include "frontend/replay/replay_playback.h"
#include "game/replay/replay_chunks.h"

namespace {

template <typename T>
constexpr uint32_t kSize = sizeof(T);

// Size rules: the bytes that follow the fixed part, read from the chunk.
template <typename Head, typename Entry, auto Count>
uint32_t HeadAndEntries(const uint8_t* chunk) {
  const Head head = ReadPipePayload<Head>(chunk);
  return static_cast<uint32_t>(sizeof(Head) + sizeof(Entry) * (head.*Count));
}

uint32_t ShrapnelSize(const uint8_t* chunk) {
  return PipeChunkKey(chunk) & kPipe_shrapnel_extras ? kSize<tPipe_shrapnel> : offsetof(tPipe_shrapnel, age);
}

uint32_t SnapshotSize(const uint8_t* chunk) { return ReadPipePayload<uint32_t>(chunk); }

// The rows whose chunks change nothing when played: the spare kinds 28 and 29
// (whose undo does nothing too), the record snapshots of kinds 38 and 57, and
// the drone kinds 61 to 63, whose values (kind 62's constant, kind 63's word
// unpacked to 0..255) the traffic code would take and do nothing with: a
// drone comes back through its shown chunks and its body's matrices.
void ApplyNothing(const uint8_t*) {}
void UndoNothing(const uint8_t*, const uint8_t*) {}

constexpr tPipe_size_fn kCrush_size = HeadAndEntries<tPipe_shape_crush, float, &tPipe_shape_crush::point_count>;
constexpr tPipe_size_fn kScorch_size = HeadAndEntries<tPipe_car_scorch, tPipe_scorch_entry, &tPipe_car_scorch::count>;
constexpr tPipe_size_fn kOffsets_size =
    HeadAndEntries<tPipe_shape_offsets, qv_vector3, &tPipe_shape_offsets::point_count>;
constexpr tPipe_size_fn kSmash_faces_size =
    HeadAndEntries<tPipe_smash_faces, tPipe_smash_face, &tPipe_smash_faces::count>;

// A row: fixed size, size rule, apply, rewind class, undo, keys matched whole.
// The owners' reset hooks and apply and undo routines join the rows as the
// owners provide them.
constexpr tPipe_chunk_type Row(uint32_t fixed, tPipe_size_fn size, tPipe_apply_fn apply, int32_t rewind,
                               int32_t whole_key = 0, tPipe_undo_fn undo = nullptr, tPipe_reset_fn reset = nullptr) {
  return {reset, fixed, size, apply, rewind, undo, whole_key, 0};
}
constexpr int32_t kWhole = 1;

// The rows of the debris' break-ups, bursts and sprays: the chunk recorded
// when the pieces ran out is undone from the one that made them, which lies
// as far back as the pieces flew, past the search limit in a busy race (the
// shards would not come back when stepping back over their end).
constexpr tPipe_chunk_type SearchingToOldest(tPipe_chunk_type row) {
  row.search_to_oldest = 1;
  return row;
}

constexpr std::array<tPipe_chunk_type, kPipe_chunk_kind_count> kPipe_chunk_types = {{
    /*  0 */ Row(kSize<tPipe_frame_time>, nullptr, ApplyFrameTime, kRewind_nothing),
    /*  1 */ Row(kSize<tPipe_event>, nullptr, nullptr, kRewind_nothing),
    /*  2 */ Row(kSize<tPipe_sound>, nullptr, ApplySound, kRewind_nothing),
    /*  3 */ Row(0, kCrush_size, ApplyShapeCrushChunk, kRewind_undo, kWhole, UndoShapeCrushChunk),
    /*  4 */ Row(0, nullptr, nullptr, kRewind_apply_again),
    /*  5 */ Row(kSize<tPipe_car_state>, nullptr, ApplyCarState, kRewind_previous_or_this),
    /*  6 */ Row(kSize<tPipe_car_wheels>, nullptr, ApplyCarWheels, kRewind_previous_or_this),
    /*  7 */ Row(kSize<tPipe_car_damage>, nullptr, ApplyCarDamage, kRewind_undo_previous, 0, UndoCarDamage),
    /*  8 */ Row(kSize<tPipe_palette_fade>, nullptr, ApplyPaletteFade, kRewind_undo_previous, 0, UndoPaletteFade),
    /*  9 */ Row(0, nullptr, nullptr, kRewind_previous),
    /* 10 */ Row(kSize<tPipe_spark>, nullptr, ApplySpark, kRewind_previous, 0, nullptr, ClearSparks),
    /* 11 */ Row(0, ShrapnelSize, ApplyShrapnel, kRewind_previous, 0, nullptr, ClearShrapnel),
    /* 12 */
    Row(kSize<tPipe_headup_offset>, nullptr, ApplyHeadupOffset, kRewind_undo_previous, 0, UndoHeadupOffset,
        ResetHeadupOffset),
    /* 13 */ Row(kSize<tPipe_groove_path>, nullptr, ApplyGroovePath, kRewind_previous),
    /* 14 */ Row(kSize<tPipe_actor_matrix>, nullptr, ApplyActorMatrix, kRewind_previous_or_this),
    /* 15 */ Row(kSize<tPipe_smoke_puff>, nullptr, ApplySmokePuff, kRewind_previous, 0, nullptr, ClearSmokePuffs),
    /* 16 */ Row(kSize<tPipe_oil_spill>, nullptr, ApplyOilSpill, kRewind_previous),
    /* 17 */ Row(kSize<tPipe_car_flames>, nullptr, ApplyCarFlames, kRewind_apply_again),
    /* 18 */ Row(kSize<tPipe_flame_sprite>, nullptr, ApplyFlameSprite, kRewind_apply_again),
    /* 19 */ Row(0, kScorch_size, ApplyCarScorch, kRewind_undo_previous, 0, UndoCarScorch),
    /* 20 */
    Row(kSize<tPipe_contact_plane>, nullptr, ApplyContactPlane, kRewind_undo_previous, kWhole, UndoContactPlane),
    /* 21 */
    Row(kSize<tPipe_electro_bolt>, nullptr, ApplyElectroBolt, kRewind_apply_again, 0, nullptr, ResetElectroBolts),
    /* 22 */ Row(kSize<tPipe_skid_mark>, nullptr, ApplySkidMark, kRewind_undo_previous, 0, UndoSkidMark),
    /* 23 */ Row(kSize<tPipe_flap_swing>, nullptr, ApplyFlapSwingChunk, kRewind_undo, kWhole, UndoFlapSwingChunk),
    /* 24 */ Row(0, kOffsets_size, ApplyShapeOffsetsChunk, kRewind_undo, kWhole, UndoShapeOffsetsChunk),
    /* 25 */ Row(kSize<tPipe_actor_relink>, nullptr, ApplyActorRelink, kRewind_undo, kWhole, UndoActorRelink),
    /* 26 */ Row(kSize<tPipe_matrix_reset>, nullptr, ApplyMatrixReset, kRewind_nothing, kWhole),
    /* 27 */ Row(kSize<tPipe_car_cut>, nullptr, ApplyCarCutChunk, kRewind_undo_previous, 0, UndoCarCutChunk),
    /* 28 */ Row(kSize<tPipe_spare_28>, nullptr, ApplyNothing, kRewind_undo, 0, UndoNothing),
    /* 29 */ Row(kSize<tPipe_spare_29>, nullptr, ApplyNothing, kRewind_undo, 0, UndoNothing),
    /* 30 */
    SearchingToOldest(
        Row(kSize<tPipe_model_break_up>, nullptr, ApplyModelBreakUp, kRewind_undo_previous, kWhole, UndoModelBreakUp)),
    /* 31 */ Row(kSize<tPipe_explosion_flash>, nullptr, ApplyExplosionFlash, kRewind_previous),
    /* 32 */ Row(kSize<tPipe_non_car_shown>, nullptr, ApplyNonCarShown, kRewind_undo, 0, UndoNonCarShown),
    /* 33 */ Row(kSize<tPipe_model_change>, nullptr, ApplyModelChange, kRewind_undo, kWhole, UndoModelChange),
    /* 34 */ Row(0, kSmash_faces_size, ApplySmashFaces, kRewind_undo, kWhole, UndoSmashFaces),
    /* 35 */ Row(kSize<tPipe_decal_quad>, nullptr, ApplyDecalQuad, kRewind_undo, 0, UndoDecalQuad),
    /* 36 */ Row(kSize<tPipe_texture_change>, nullptr, ApplyTextureChange, kRewind_undo, kWhole, UndoTextureChange),
    /* 37 */
    Row(kSize<tPipe_powerup_effect>, nullptr, ApplyPowerupEffect, kRewind_previous, 0, nullptr, ClearPowerupEffects),
    /* 38 */ Row(0, SnapshotSize, ApplyNothing, kRewind_apply_again),
    /* 39 */ Row(kSize<tPipe_object_shift>, nullptr, ApplyObjectShift, kRewind_undo, kWhole, UndoObjectShift),
    /* 40 */ Row(kSize<tPipe_ped_state>, nullptr, ApplyPedState, kRewind_undo, kWhole, UndoPedState),
    /* 41 */ Row(kSize<tPipe_ped_direction>, nullptr, ApplyPedDirection, kRewind_previous),
    /* 42 */ Row(kSize<tPipe_ped_move>, nullptr, ApplyPedMove, kRewind_undo, kWhole, UndoPedMove),
    /* 43 */ Row(kSize<tPipe_ped_matrix>, nullptr, ApplyPedMatrix, kRewind_previous, kWhole),
    /* 44 */
    Row(kSize<tPipe_ped_bone_detach>, nullptr, ApplyPedBoneDetach, kRewind_undo, kWhole, UndoPedBoneDetach),
    /* 45 */ Row(kSize<tPipe_ped_move_value>, nullptr, ApplyPedMoveValue, kRewind_undo, kWhole, UndoPedMoveValue),
    /* 46 */ Row(kSize<tPipe_ped_position>, nullptr, ApplyPedPosition, kRewind_undo, kWhole, UndoPedPosition),
    /* 47 */ Row(kSize<tPipe_ped_bone_model>, nullptr, ApplyPedBoneModel, kRewind_undo, kWhole, UndoPedBoneModel),
    /* 48 */ Row(kSize<tPipe_body_matrix>, nullptr, ApplyBodyMatrix, kRewind_previous, kWhole),
    /* 49 */
    SearchingToOldest(Row(kSize<tPipe_giblets>, nullptr, ApplyGiblets, kRewind_undo_previous, kWhole, UndoGiblets)),
    /* 50 */
    SearchingToOldest(
        Row(kSize<tPipe_debris_spray>, nullptr, ApplyDebrisSpray, kRewind_undo_previous, kWhole, UndoDebrisSpray)),
    /* 51 */ Row(kSize<tPipe_groove_pause>, nullptr, ApplyGroovePause, kRewind_undo, kWhole, UndoGroovePause),
    /* 52 */ Row(kSize<tPipe_powerup_car>, nullptr, ApplyPowerupGot, kRewind_undo, kWhole, UndoPowerupGot),
    /* 53 */ Row(kSize<tPipe_powerup_car>, nullptr, ApplyPowerupLost, kRewind_undo, kWhole, UndoPowerupLost),
    /* 54 */ Row(kSize<tPipe_funk_control>, nullptr, ApplyFunkControl, kRewind_undo, 0, UndoFunkControl),
    /* 55 */ Row(kSize<tPipe_ped_bone_mask>, nullptr, ApplyPedBoneMask, kRewind_undo, kWhole, UndoPedBoneMask),
    /* 56 */ Row(kSize<tPipe_material_toggle>, nullptr, ApplySidesChunk, kRewind_undo, kWhole, UndoSidesChunk),
    /* 57 */ Row(kSize<tPipe_ped_snapshot>, nullptr, ApplyNothing, kRewind_previous, kWhole),
    /* 58 */ Row(kSize<tPipe_point_shift>, nullptr, ApplyPointShift, kRewind_undo, kWhole, UndoPointShift),
    /* 59 */
    Row(kSize<tPipe_splash_source>, nullptr, ApplySplashSource, kRewind_undo_previous, kWhole, UndoSplashSource),
    // Each drone chunk is a change (shown only when hidden and back), so a step
    // back over one applies it again, turned round: the drone's state before.
    /* 60 */ Row(kSize<tPipe_drone_word>, nullptr, ApplyDroneShown, kRewind_apply_again),
    /* 61 */ Row(kSize<tPipe_drone_word>, nullptr, ApplyNothing, kRewind_previous),
    /* 62 */ Row(kSize<tPipe_spare_62>, nullptr, ApplyNothing, kRewind_previous),
    /* 63 */ Row(kSize<tPipe_drone_word>, nullptr, ApplyNothing, kRewind_previous),
}};

// Every chunk of a group must keep the group's size even.
constexpr bool AllFixedSizesEven() {
  for (const tPipe_chunk_type& row : kPipe_chunk_types)
    if (row.fixed_size % 2 != 0) return false;
  return kPipe_key_size % 2 == 0;
}
static_assert(AllFixedSizesEven());

}  // namespace

std::span<const tPipe_chunk_type> PipeChunkTypes() { return kPipe_chunk_types; }
