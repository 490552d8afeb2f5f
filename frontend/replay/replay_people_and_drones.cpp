// Playback of the pedestrians' and the traffic's chunks: each unpacks its
// payload (the buffer keeps no alignment) and hands it to its owner.
#include "ai/peds/ped_effects.h"
#include "ai/peds/ped_replay.h"
#include "ai/traffic/drone_driving.h"
#include "frontend/replay/replay_playback.h"
#include "game/replay/replay_chunks.h"

namespace {

// T has to be the payload struct of the given kind: the pointer passed on carries no type, so a
// mismatched pair would still compile. It points at a local copy that lasts only for the call.
// backwards is 0 to play the chunk and 1 to take it back.
template <typename T>
void RestorePed(const uint8_t* chunk, int kind, int backwards) {
  const T payload = ReadPipePayload<T>(chunk);
  RestorePedChunk(kind, PipeChunkKey(chunk), &payload, backwards);
}

}  // namespace

void ApplyElectroBolt(const uint8_t* chunk) {
  const tPipe_electro_bolt bolt = ReadPipePayload<tPipe_electro_bolt>(chunk);
  RestoreElectroBolt(static_cast<int>(PipeChunkKey(chunk)), bolt.car_ID, bolt.ped_index, bolt.start_time);
}

// Kind 21 has no undo routine; stepping back applies its chunks again, onto the slots emptied
// here.
void ResetElectroBolts() { ClearElectroBolts(); }

void ApplyPedState(const uint8_t* chunk) { RestorePed<tPipe_ped_state>(chunk, ePipe_chunk_ped_state, 0); }
// The undo works from the chunk being stepped over, not from an earlier one, so the previous chunk
// is ignored and may be null.
void UndoPedState(const uint8_t* chunk, const uint8_t*) {
  RestorePed<tPipe_ped_state>(chunk, ePipe_chunk_ped_state, 1);
}

// No undo here: the kind table rewinds directions, like the matrices of kind 43, through the
// previous chunk.
void ApplyPedDirection(const uint8_t* chunk) { RestorePed<tPipe_ped_direction>(chunk, ePipe_chunk_ped_direction, 0); }

void ApplyPedMove(const uint8_t* chunk) { RestorePed<tPipe_ped_move>(chunk, ePipe_chunk_ped_move, 0); }
void UndoPedMove(const uint8_t* chunk, const uint8_t*) { RestorePed<tPipe_ped_move>(chunk, ePipe_chunk_ped_move, 1); }

void ApplyPedMatrix(const uint8_t* chunk) { RestorePed<tPipe_ped_matrix>(chunk, ePipe_chunk_ped_matrix, 0); }

void ApplyPedBoneDetach(const uint8_t* chunk) {
  RestorePed<tPipe_ped_bone_detach>(chunk, ePipe_chunk_ped_bone_detach, 0);
}
void UndoPedBoneDetach(const uint8_t* chunk, const uint8_t*) {
  RestorePed<tPipe_ped_bone_detach>(chunk, ePipe_chunk_ped_bone_detach, 1);
}

void ApplyPedMoveValue(const uint8_t* chunk) { RestorePed<tPipe_ped_move_value>(chunk, ePipe_chunk_ped_move_value, 0); }
void UndoPedMoveValue(const uint8_t* chunk, const uint8_t*) {
  RestorePed<tPipe_ped_move_value>(chunk, ePipe_chunk_ped_move_value, 1);
}

void ApplyPedPosition(const uint8_t* chunk) { RestorePed<tPipe_ped_position>(chunk, ePipe_chunk_ped_position, 0); }
void UndoPedPosition(const uint8_t* chunk, const uint8_t*) {
  RestorePed<tPipe_ped_position>(chunk, ePipe_chunk_ped_position, 1);
}

void ApplyPedBoneModel(const uint8_t* chunk) { RestorePed<tPipe_ped_bone_model>(chunk, ePipe_chunk_ped_bone_model, 0); }
void UndoPedBoneModel(const uint8_t* chunk, const uint8_t*) {
  RestorePed<tPipe_ped_bone_model>(chunk, ePipe_chunk_ped_bone_model, 1);
}

void ApplyGiblets(const uint8_t* chunk) { RestorePed<tPipe_giblets>(chunk, ePipe_chunk_giblets, 0); }
// Here the chunk stepped over is ignored and the earlier one is replayed with backwards set. With
// burst A and then chunk B under the same key, undoing B restores A; without an A nothing is done.
void UndoGiblets(const uint8_t*, const uint8_t* previous) {
  if (previous) RestorePed<tPipe_giblets>(previous, ePipe_chunk_giblets, 1);
}

void ApplyDebrisSpray(const uint8_t* chunk) { RestorePed<tPipe_debris_spray>(chunk, ePipe_chunk_debris_spray, 0); }
void UndoDebrisSpray(const uint8_t*, const uint8_t* previous) {
  if (previous) RestorePed<tPipe_debris_spray>(previous, ePipe_chunk_debris_spray, 1);
}

void ApplyPedBoneMask(const uint8_t* chunk) { RestorePed<tPipe_ped_bone_mask>(chunk, ePipe_chunk_ped_bone_mask, 0); }
void UndoPedBoneMask(const uint8_t* chunk, const uint8_t*) {
  RestorePed<tPipe_ped_bone_mask>(chunk, ePipe_chunk_ped_bone_mask, 1);
}

// The recorded value goes on unchanged and without a direction flag. The same call serves both
// directions, so turning the value round in reverse is left to ApplyDroneVisibility.
void ApplyDroneShown(const uint8_t* chunk) {
  ApplyDroneVisibility(static_cast<int>(PipeChunkKey(chunk)), ReadPipePayload<tPipe_drone_word>(chunk).value);
}
