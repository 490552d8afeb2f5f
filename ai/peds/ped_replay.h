// The pedestrians in the action replay: what they record as they change
// (their physics mode and figure, facing, moves, matrix, limbs, position,
// bone models and the mask of limbs gone) and the routines the replay's
// playback calls to put each record back, forwards or backwards.
#pragma once

#include <cstdint>

#include "ai/peds/ped_spawn.h"
#include "game/replay/replay_chunks.h"

// ---------------------------------------------------------------- recording
// Each does nothing unless the replay records.

// Kind 40: the 'before' halves of a mode record, taken before a change of
// the pedestrian's actor set or physics mode; RecordPedMode fills in the
// 'after' halves (-1 where nothing changed) and records it.
tPipe_ped_state PedModeBefore(const tPed_record* ped);
void RecordPedMode(const tPed_record* ped, tPipe_ped_state state);
// Kind 41: the facing of a pedestrian that is not physical.
void RecordPedDirection(const tPed_record* ped);
// Kind 42: a move change. before is taken by PedMoveBefore before the move
// starts; move -1 records only a change of state.
struct tPed_move_before {
  int16_t move;
  int16_t frame;
  float speed;
  qv_vector3 position;
  int32_t state;
};
tPed_move_before PedMoveBefore(const tPed_record* ped);
void RecordPedMove(const tPed_record* ped, const tPed_move_before& before, int move, int speed, int flags);
// Kind 43: the pedestrian's root matrix.
void RecordPedMatrix(const tPed_record* ped);
// Kind 44: bone came off; the limb set before and after.
void RecordPedBoneDetached(const tPed_record* ped, int bone, int limb_set_before);
// Kind 45: the current move re-timed (held: the frame period before).
void RecordPedMoveSpeed(const tPed_record* ped, float held, float given);
// Kind 46: the pedestrian moved from previous to next (zero: it is gone).
void RecordPedPosition(const tPed_record* ped, const qv_vector3& previous, const qv_vector3& next);
// Kind 47: a bone's model level (bone -1: every bone); call before the change.
void RecordPedBoneModel(const tPed_record* ped, int bone, int level, int selector);
// Kind 55: the mask of limbs whose bodies are gone changed.
void RecordPedBoneMask(const tPed_record* ped, uint32_t previous);

// ---------------------------------------------------------------- playback
// The pedestrian a chunk key names (the record for kinds 40 and 42-47, the
// index for 41, the instance for 55); NULL when it names none of this race.
tPed_record* PedOfReplayKey(int kind, uint64_t key);
// Puts one pedestrian chunk back: kinds 40-47 and 55 (backwards undoes it
// where the kind can be undone). Other kinds are ignored.
void RestorePedChunk(int kind, uint64_t key, const void* payload, int backwards);
