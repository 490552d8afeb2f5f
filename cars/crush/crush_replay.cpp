// Replaying crush on a car's models: vertex moves, flap swings and the
// one-/two-sided material switch.
#include "cars/crush/crush_replay.h"

#include <algorithm>

#include "cars/crush/crush_parts_local.h"
#include "cars/crush/flaps.h"
#include "cars/crush/impact_crush.h"
#include "engine/scene/qv_material.h"

namespace {

void MoveVertices(qv_model* model, const qv_vector3* direction, std::span<const float> amounts, float sign) {
  if (!model) return;
  const size_t n = std::min<size_t>(amounts.size(), model->nvertices);
  for (size_t i = 0; i < n; ++i) {
    if (amounts[i] == 0) continue;
    qv_vector3 step;
    QvVector3Scale(&step, direction, amounts[i] * sign);
    QvVector3Accumulate(&model->vertices[i].p, &step);
  }
  DeferModelUpdate(model);
}

void OffsetVertices(qv_model* model, std::span<const qv_vector3> offsets, float sign) {
  if (!model) return;
  const size_t n = std::min<size_t>(offsets.size(), model->nvertices);
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) model->vertices[i].p.v[k] += sign * offsets[i].v[k];
  DeferModelUpdate(model);
}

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
    QvMaterialUpdate(material, QV_MATU_RENDERING);
    ++switched;
  }
  return switched;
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
  part->flap->angle = static_cast<uint16_t>(part->flap->angle + uint16_t(angle_change));
  SetFlapMatrix(actor);
}

int MakeModelTwoSided(const qv_model* model) { return SwitchSidedness(model, true); }

int MakeModelOneSided(const qv_model* model) { return SwitchSidedness(model, false); }
