// What the action replay does to smashed objects.
#include "effects/smash/smash_replay.h"

#include <algorithm>

#include "effects/smash/smash_hooks.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/replay/replay_chunks.h"
#include "services/actor_helpers.h"

namespace {

// Faces only change on a model that keeps its source arrays.
bool Editable(const qv_model* model) { return model && model->faces && (model->flags & QV_MODF_UPDATEABLE); }

}  // namespace

void SetActorModel(qv_actor* actor, qv_model* model) {
  if (actor) actor->model = model;
}

void ShowSmashActor(qv_actor* actor) {
  if (actor) actor->render_style = QV_RSTYLE_FACES;
}

void HideSmashActor(qv_actor* actor) {
  if (actor) actor->render_style = QV_RSTYLE_NONE;
}

// Only the count drops and the array keeps its entries, so this undoes RestoreSmashFaces just
// while the faces that added are still the last ones. Taking 5 from a model of 3 faces leaves 0,
// not a wrapped unsigned count.
void RemoveSmashFaces(qv_model* model, int n) {
  if (!Editable(model) || n <= 0) return;
  model->nfaces = static_cast<uint16_t>(std::max(0, model->nfaces - n));
  UpdateModelFaceGroups(model, QV_MODU_ALL);
}

void RestoreSmashFaces(qv_model* model, std::span<const tPipe_smash_face> faces, qv_material* material) {
  if (!Editable(model)) return;
  // The capacity comes from the allocation, since nfaces tells only how many entries are in use.
  const size_t room = QvResSize(model->faces) / sizeof(qv_face);
  for (const tPipe_smash_face& entry : faces) {
    if (model->nfaces >= room) break;
    qv_face& face = model->faces[model->nfaces];
    // The slot may still hold a face that RemoveSmashFaces dropped, so it is emptied before the
    // recorded fields go in.
    face = {};
    for (int k = 0; k < 3; ++k) face.vertices[k] = entry.vertices[k];
    face.smoothing = entry.smoothing;
    face.material = material;
    ++model->nfaces;
  }
  // The groups are rebuilt once, after the last face is in.
  UpdateModelFaceGroups(model, QV_MODU_ALL);
}

void ApplySmashTexture(qv_material* material, tCar_spec* car, qv_pixelmap*, qv_pixelmap* new_map) {
  if (!material) return;
  material->colour_map = new_map;
  // The material has to be updated after its map pointer changes, or the renderer could go on with
  // the old map.
  QvMaterialUpdate(material, QV_MATU_COLOURMAP);
  RefreshInCarView(car);
}
