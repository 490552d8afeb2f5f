// Material records: allocation as copies of the default material, and what
// model preparation asks of a material.
#include <cstring>

#include "engine/core/qv_token.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/material_local.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/scene_local.h"

qv_material* DefaultMaterialCreate() {
  auto* m = static_cast<qv_material*>(QvResAllocate(QvDbAnchor(), sizeof(qv_material), QV_MEMORY_MATERIAL));
  if (!m) return nullptr;
  m->identifier = const_cast<char*>("default_mat");
  m->colour = 0xFFFFFF;
  m->opacity = 255;
  m->ka = 0.1f;
  m->kd = 0.7f;
  m->ks = 0.0f;
  m->power = 20.0f;
  m->flags = QV_MATF_LIT;
  QvMatrix23Identity(&m->map_transform);
  m->index_base = 10;
  m->index_range = 31;
  gQvDb.default_material = m;
  return m;
}

qv_material* QvDbDefaultMaterial() { return gQvDb.default_material; }

qv_material* QvMaterialAllocate(const char* name) {
  auto* m = static_cast<qv_material*>(QvResAllocate(QvDbAnchor(), sizeof(qv_material), QV_MEMORY_MATERIAL));
  if (!m) return nullptr;
  if (gQvDb.default_material) std::memcpy(m, gQvDb.default_material, sizeof *m);
  m->stored = nullptr;
  m->identifier = name ? QvResStrDup(m, name) : nullptr;
  return m;
}

void QvMaterialFree(qv_material* material) {
  if (material) QvResFree(material);
}

void* QvMaterialStoredState(const qv_material* material) { return material ? material->stored : nullptr; }

// Blending comes from texels with alpha, a blend table or an opacity the
// extra primitive list sets; the material's own opacity alone does not count.
bool QvMaterialNeedsBlending(const qv_material* material) {
  if (!material) return false;
  if (const qv_pixelmap* map = material->colour_map) {
    switch (map->type) {
      case QV_PMT_ALPHA_8:
      case QV_PMT_INDEXA_88:
      case kQvPmtArgb4444:
      case 24:
      case 25:
      case 26:
      case kQvPmtArgb1555:
        return true;
      default:
        break;
    }
  }
  if (material->index_blend) return true;
  for (const qv_token_value* tv = material->extra_prim; tv && tv->t; ++tv)
    if (tv->t == OPACITY_X || tv->t == OPACITY_F) return true;
  return false;
}
