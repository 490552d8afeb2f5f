// Preparation of materials, texture maps and lookup tables for the current
// renderer. No renderer here holds prepared state yet, so preparing with one
// current is reported as unsupported and nothing is stored.
#include "engine/qv_material.h"
#include "engine/qv_scene.h"

int QvMaterialUpdate(qv_material*, uint32_t) { return QvRendererQuery() ? QV_ERR_UNSUPPORTED : QV_OK; }

void QvMaterialClearPrepared(qv_material* material) {
  if (material) material->stored = nullptr;
}

int QvMapUpdate(qv_pixelmap*, uint32_t) { return QvRendererQuery() ? QV_ERR_UNSUPPORTED : 1; }
int QvTableUpdate(qv_pixelmap*, uint32_t) { return QvRendererQuery() ? QV_ERR_UNSUPPORTED : 1; }
void QvBufferClearPrepared(qv_pixelmap*) {}
