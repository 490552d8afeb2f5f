// Replaying crush on a car's models: vertex moves, flap swings and the
// one-/two-sided material switch.
#include "cars/crush/crush_replay.h"

#include <algorithm>
#include <cstring>

#include "cars/crush/crush_parts_local.h"
#include "cars/crush/flaps.h"
#include "cars/crush/impact_crush.h"
#include "engine/scene/qv_material.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_chunks.h"

namespace {

// Apply and undo share this loop through sign: the step is direction x amount x sign, so amount
// 0.2 moves a vertex 0.2 along direction with sign 1 and 0.2 back with sign -1. Index i is the
// vertex number, so the amounts must be in the model's own vertex order.
void MoveVertices(qv_model* model, const qv_vector3* direction, std::span<const float> amounts, float sign) {
  if (!model) return;
  const size_t n = std::min<size_t>(amounts.size(), model->nvertices);
  for (size_t i = 0; i < n; ++i) {
    if (amounts[i] == 0) continue;
    qv_vector3 step;
    QvVector3Scale(&step, direction, amounts[i] * sign);
    QvVector3Accumulate(&model->vertices[i].p, &step);
  }
  // One deferred update covers the whole batch, however many vertices moved.
  DeferModelUpdate(model);
}

void OffsetVertices(qv_model* model, std::span<const qv_vector3> offsets, float sign) {
  if (!model) return;
  const size_t n = std::min<size_t>(offsets.size(), model->nvertices);
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) model->vertices[i].p.v[k] += sign * offsets[i].v[k];
  DeferModelUpdate(model);
}

// A material shared by several faces is switched at the first of them and counted once, because
// the later faces already find the flag as wanted. Ten faces with one material give 1.
int SwitchSidedness(const qv_model* model, bool two_sided) {
  if (!model) return 0;
  int switched = 0;
  for (int i = 0; i < model->nfaces; ++i) {
    qv_material* material = model->faces[i].material;
    if (!material || ((material->flags & QV_MATF_TWO_SIDED) != 0) == two_sided) continue;
    if (two_sided)
      material->flags |= QV_MATF_TWO_SIDED;
    else
      material->flags &= ~QV_MATF_TWO_SIDED;
    // The flag alone is only data in the material; the update tells the renderer that its
    // rendering state changed.
    QvMaterialUpdate(material, QV_MATU_RENDERING);
    ++switched;
  }
  return switched;
}

// The entries after a chunk's head, copied out (the pipe keeps no alignment).
template <typename Head, typename Entry>
std::span<const Entry> ChunkEntries(const uint8_t* chunk, uint32_t count, Entry* out, uint32_t room) {
  // A count above room is cut to room, so the copy cannot run past the caller's buffer.
  const uint32_t n = std::min(count, room);
  std::memcpy(out, PipeChunkPayload(chunk) + sizeof(Head), n * sizeof(Entry));
  return {out, n};
}

void ReplayShapeCrush(const uint8_t* chunk, float sign) {
  const auto head = ReadPipePayload<tPipe_shape_crush>(chunk);
  float amounts[kMax_crush_points];
  const auto entries = ChunkEntries<tPipe_shape_crush>(chunk, head.point_count, amounts, kMax_crush_points);
  MoveVertices(const_cast<qv_model*>(head.model), &head.direction, entries, sign);
}

void ReplayShapeOffsets(const uint8_t* chunk, float sign) {
  const auto head = ReadPipePayload<tPipe_shape_offsets>(chunk);
  qv_vector3 offsets[kMax_offset_points];
  const auto entries = ChunkEntries<tPipe_shape_offsets>(chunk, head.point_count, offsets, kMax_offset_points);
  OffsetVertices(const_cast<qv_model*>(head.model), entries, sign);
}

// The chunk's key is the model's address. With alternative 1, forwards makes the materials
// two-sided and backwards one-sided; with alternative 0 it is the other way round.
void ReplayMaterialToggle(const uint8_t* chunk, bool forwards) {
  const auto* model = reinterpret_cast<const qv_model*>(static_cast<uintptr_t>(PipeChunkKey(chunk)));
  const bool two_sided = (ReadPipePayload<tPipe_material_toggle>(chunk).alternative != 0) == forwards;
  SwitchSidedness(model, two_sided);
}

}  // namespace

void MoveModelVerticesAlong(qv_model* model, const qv_vector3* direction, std::span<const float> amounts) {
  MoveVertices(model, direction, amounts, 1.0f);
}

void MoveModelVerticesBack(qv_model* model, const qv_vector3* direction, std::span<const float> amounts) {
  MoveVertices(model, direction, amounts, -1.0f);
}

void AddModelVertexOffsets(qv_model* model, std::span<const qv_vector3> offsets) {
  OffsetVertices(model, offsets, 1.0f);
}

void SubtractModelVertexOffsets(qv_model* model, std::span<const qv_vector3> offsets) {
  OffsetVertices(model, offsets, -1.0f);
}

void SwingCrushFlap(qv_actor* actor, int16_t angle_change) {
  tCrush_data* part = CrushPartOf(actor);
  if (!part || !part->flap) return;
  // The sum wraps at 65536: angle 100 with change -300 becomes 65336, and the undo's +300 brings
  // it back to 100. The flap's limits are not applied here, as the recorded change is taken as it
  // stands.
  part->flap->angle = static_cast<uint16_t>(part->flap->angle + uint16_t(angle_change));
  SetFlapMatrix(actor);
}

int MakeModelTwoSided(const qv_model* model) { return SwitchSidedness(model, true); }

int MakeModelOneSided(const qv_model* model) { return SwitchSidedness(model, false); }

void ApplyShapeCrushChunk(const uint8_t* chunk) { ReplayShapeCrush(chunk, 1.0f); }
void UndoShapeCrushChunk(const uint8_t* chunk, const uint8_t*) { ReplayShapeCrush(chunk, -1.0f); }

void ApplyFlapSwingChunk(const uint8_t* chunk) {
  const auto swing = ReadPipePayload<tPipe_flap_swing>(chunk);
  SwingCrushFlap(swing.actor, swing.angle_change);
}
void UndoFlapSwingChunk(const uint8_t* chunk, const uint8_t*) {
  const auto swing = ReadPipePayload<tPipe_flap_swing>(chunk);
  // Negating -32768 gives -32768 again in 16 bits, which still undoes it, since two half turns add
  // up to 65536, that is 0.
  SwingCrushFlap(swing.actor, static_cast<int16_t>(-swing.angle_change));
}

void ApplyShapeOffsetsChunk(const uint8_t* chunk) { ReplayShapeOffsets(chunk, 1.0f); }
void UndoShapeOffsetsChunk(const uint8_t* chunk, const uint8_t*) { ReplayShapeOffsets(chunk, -1.0f); }

void ApplySidesChunk(const uint8_t* chunk) { ReplayMaterialToggle(chunk, true); }
void UndoSidesChunk(const uint8_t* chunk, const uint8_t*) { ReplayMaterialToggle(chunk, false); }
