// Texturing levels by material substitution on the track's models.
#include "effects/render_detail.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "services/material_helpers.h"

namespace {

constexpr float kFloor_slope = 0.7f;  // horizontal length below this times the upward part

int HasColourMap(const qv_material* m) { return m && m->colour_map ? 1 : 0; }

void MakeUntextured(qv_material* m) {
  if (!m->colour_map) return;
  m->colour_map = nullptr;
  QvMaterialUpdate(m, QV_MATU_ALL);
}

qv_material* UntexturedRoad(qv_model* model, int face) {
  qv_material* m = model->faces[face].material;
  if (!HasColourMap(m) || !IsFloorFace(model, face)) return nullptr;
  qv_material* road = FindOrMakeVariantMaterial(m, ".road");
  if (road) MakeUntextured(road);
  return road;
}

qv_material* FirstWallLevel(qv_model* model, int face) {
  qv_material* m = model->faces[face].material;
  if (!HasColourMap(m) || !(m->flags & kMaterial_flag_wall_detail) || IsFloorFace(model, face)) return nullptr;
  qv_material* wall = FindOrMakeVariantMaterial(m, ".pwall");
  if (wall && (wall->flags & kMaterial_flag_wall_detail)) {
    wall->flags &= ~kMaterial_flag_wall_detail;
    QvMaterialUpdate(wall, QV_MATU_ALL);
  }
  return wall;
}

qv_material* SecondWallLevel(qv_model* model, int face) {
  qv_material* m = model->faces[face].material;
  if (!HasColourMap(m) || IsFloorFace(model, face)) return nullptr;
  qv_material* wall = FindOrMakeVariantMaterial(m, (m->flags & kMaterial_flag_wall_detail) ? ".pwall" : ".lwall");
  if (wall) MakeUntextured(wall);
  return wall;
}

}  // namespace

int IsFloorFace(const qv_model* model, int face) {
  const qv_face& f = model->faces[face];
  const qv_vector3& a = model->vertices[f.vertices[0]].p;
  const qv_vector3& b = model->vertices[f.vertices[1]].p;
  const qv_vector3& c = model->vertices[f.vertices[2]].p;
  qv_vector3 bc, ab, n;
  QvVector3Sub(&bc, &b, &c);
  QvVector3Sub(&ab, &a, &b);
  QvVector3Cross(&n, &bc, &ab);
  float upward = -n.v[1];
  return upward > 0 && std::sqrt(n.v[0] * n.v[0] + n.v[2] * n.v[2]) < kFloor_slope * upward ? 1 : 0;
}

qv_material* FindOrMakeVariantMaterial(qv_material* base, const char* suffix) {
  if (!base || !base->identifier) return nullptr;
  char name[256];
  if (snprintf(name, sizeof name, "%s%s", base->identifier, suffix) >= static_cast<int>(sizeof name)) return nullptr;
  if (qv_material* found = QvMaterialFind(name)) return found;
  qv_material* variant = QvMaterialAllocate(name);
  if (!variant) return nullptr;
  char* own_identifier = variant->identifier;
  CopyMaterialFields(variant, base);
  variant->identifier = own_identifier;
  QvMaterialAdd(variant);
  return variant;
}

int SubstituteModelMaterials(qv_model* model, tFace_material_callback callback) {
  if (!model || !model->faces) return 0;
  int changed = 0;
  for (int i = 0; i < model->nfaces; ++i) {
    qv_face& f = model->faces[i];
    if (!f.material) continue;
    if (qv_material* replacement = callback(model, i)) {
      if (replacement != f.material) ++changed;
      f.material = replacement;
    }
  }
  if (changed) QvModelUpdate(model, QV_MODU_ALL);
  return changed;
}

void SubstituteForTexturingLevel(qv_model* model, tModel_substitution substitution) {
  switch (substitution) {
    case kSubstitute_untextured_road:
      SubstituteModelMaterials(model, UntexturedRoad);
      break;
    case kSubstitute_first_wall:
      SubstituteModelMaterials(model, FirstWallLevel);
      break;
    case kSubstitute_second_wall:
      SubstituteModelMaterials(model, SecondWallLevel);
      break;
  }
}
