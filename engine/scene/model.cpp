// Model records: allocation, release of prepared data and texture-coordinate helpers.
#include <cmath>

#include "engine/render/qv_renderer.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "engine/scene/scene_local.h"

qv_model* QvModelAllocate(const char* name, int nvertices, int nfaces) {
  auto* m = static_cast<qv_model*>(QvResAllocate(QvDbAnchor(), sizeof(qv_model), QV_MEMORY_MODEL));
  if (!m) return nullptr;
  *m = {};
  if (name) m->identifier = QvResStrDup(m, name);
  if (nvertices > 0) {
    m->vertices =
        static_cast<qv_vertex*>(QvResAllocate(m, uint32_t(nvertices) * sizeof(qv_vertex), QV_MEMORY_VERTICES));
    if (m->vertices) {
      for (int i = 0; i < nvertices; i++) m->vertices[i] = {};
      m->nvertices = uint16_t(nvertices);
    }
  }
  if (nfaces > 0) {
    m->faces = static_cast<qv_face*>(QvResAllocate(m, uint32_t(nfaces) * sizeof(qv_face), QV_MEMORY_FACES));
    if (m->faces) {
      for (int i = 0; i < nfaces; i++) m->faces[i] = {};
      m->nfaces = uint16_t(nfaces);
    }
  }
  return m;
}

void QvModelFree(qv_model* model) { QvResFree(model); }

void QvModelClearPrepared(qv_model* model) {
  if (model->prepared) QvResFree(model->prepared);
  model->prepared = nullptr;
  QvModelReleaseStoredGeometry(model);
}

void QvModelReleaseStoredGeometry(qv_model* model) {
  // The stored copy belongs to the renderer that made it: freed through its own operation.
  if (qv_geometry_stored* stored = model->stored) stored->dispatch->free(stored);
  model->stored = nullptr;
}

void QvModelReleaseRendererState(qv_model* model) {
  if (model->faces && model->vertices) {
    QvModelClearPrepared(model);
    return;
  }
  // Without its source arrays the model could not be prepared again: it keeps
  // its prepared data, which no renderer owns, and drops only what belongs to
  // the renderer: its stored geometry and material states (the next
  // renderer's are put in when it begins).
  QvModelReleaseStoredGeometry(model);
  if (model->prepared)
    for (int i = 0; i < model->prepared->ngroups; i++) model->prepared->groups[i].stored = nullptr;
}

void QvModelApplyMap(qv_model* model, int map_type, const qv_matrix34* m) {
  if (map_type < 0 || map_type > 4) return;
  qv_matrix34 identity;
  QvMatrix34Identity(&identity);
  if (!m) m = &identity;
  // Angle in radians to a fraction of a turn, through the 16-bit angle.
  auto turns = [](qv_scalar r) { return qv_scalar(QvRadiansToAngle(r)) / 65536.0f; };
  for (int i = 0; i < model->nvertices; i++) {
    qv_vertex& v = model->vertices[i];
    qv_vector3 p;
    QvMatrix34ApplyPoint(&p, &v.p, m);
    qv_scalar x = p.v[0], y = p.v[1], z = p.v[2];
    qv_scalar u = 0, w = 0;
    switch (map_type) {
      case 0:
        u = (x + 1) / 2, w = (y + 1) / 2;
        break;
      case 1:
        u = turns(std::atan2(-z, x));
        w = 1 - turns(std::atan2(std::sqrt(x * x + z * z), y)) * 2;
        break;
      case 2:
        u = turns(std::atan2(-z, x)), w = (y + 1) / 2;
        break;
      case 3:
        u = turns(std::atan2(-y, x)), w = std::sqrt(x * x + y * y);
        break;
      default:
        break;
    }
    v.map = {{u, w}};
  }
}

qv_matrix34* QvModelFitMap(const qv_model* model, int axis_u, int axis_v, qv_matrix34* out) {
  static const qv_vector3 kAxes[6] = {{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}, {{-1, 0, 0}}, {{0, -1, 0}}, {{0, 0, -1}}};
  const qv_vector3& u = kAxes[axis_u];
  const qv_vector3& v = kAxes[axis_v];
  qv_vector3 w;
  QvVector3Cross(&w, &u, &v);
  *out = {};
  for (int i = 0; i < 3; i++) {
    out->m[i][0] = u.v[i];
    out->m[i][1] = v.v[i];
    out->m[i][2] = w.v[i];
  }
  qv_scalar s[3];
  for (int i = 0; i < 3; i++) {
    qv_scalar extent = model->bounds.max.v[i] - model->bounds.min.v[i];
    s[i] = extent == 0 ? 1.0f : 2.0f / extent;
  }
  QvMatrix34PreScale(out, s[0], s[1], s[2]);
  QvMatrix34PreTranslate(out, -(model->bounds.min.v[0] + model->bounds.max.v[0]) / 2,
                         -(model->bounds.min.v[1] + model->bounds.max.v[1]) / 2,
                         -(model->bounds.min.v[2] + model->bounds.max.v[2]) / 2);
  return out;
}
