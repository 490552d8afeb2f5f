// Matrices between actors and to the screen, camera projections and subtree bounds.
#include <cfloat>
#include <cmath>

#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/scene_local.h"

namespace {

// Inverse of a chain of the given product type: rigid chains transpose.
void InverseOfType(qv_matrix34* out, const qv_matrix34* m, uint16_t type) {
  if (type == QV_TRANSFORM_MATRIX34) {
    QvMatrix34Identity(out);  // what a singular chain maps through
    QvMatrix34Inverse(out, m);
  } else {
    // The transpose inverts only a matrix whose rows are of unit length and at right angles, so a
    // chain with scale or shear must arrive typed QV_TRANSFORM_MATRIX34.
    QvMatrix34LPInverse(out, m);
  }
}

// Accumulates one step up the tree into m (m = m x actor.t).
void StepUp(qv_matrix34* m, uint16_t* type, const qv_actor* actor) {
  // Identity steps leave the type alone, so a chain of them stays QV_TRANSFORM_IDENTITY and
  // QvActorToActorMatrix34 can skip an inverse or a product.
  if (actor->t.type == QV_TRANSFORM_IDENTITY) return;
  QvMatrix34PostTransform(m, &actor->t);
  *type = QvTransformCombineType(*type, actor->t.type);
}

bool ParallelCameraValid(const qv_camera* c) {
  bool ok = true;
  if (c->width == 0) ok = false, QvFailure("Parallel camera has zero width");
  if (c->height == 0) ok = false, QvFailure("Parallel camera has zero height");
  // The negated test also rejects equal planes and a NaN in either one.
  if (!(c->yon_z > c->hither_z)) ok = false, QvFailure("Parallel camera has invalid yon and hither");
  return ok;
}

// Bounds the transformed box without visiting its corners: each output axis starts at the
// translation, then lo takes the smaller product of each input axis and hi the larger. With
// translation 10, a single nonzero factor of -2 and an input range of 1 to 3, the products are -2
// and -6, giving lo 4 and hi 8.
void GrowByModelBounds(qv_bounds3* out, const qv_bounds3& b, const qv_matrix34& m) {
  for (int j = 0; j < 3; j++) {
    qv_scalar lo = m.m[3][j], hi = m.m[3][j];
    for (int i = 0; i < 3; i++) {
      qv_scalar a = m.m[i][j] * b.min.v[i], c = m.m[i][j] * b.max.v[i];
      lo += a < c ? a : c;
      hi += a < c ? c : a;
    }
    if (lo < out->min.v[j]) out->min.v[j] = lo;
    if (hi > out->max.v[j]) out->max.v[j] = hi;
  }
}

void AccumulateBounds(qv_bounds3* out, const qv_actor* actor, const qv_model* inherited, const qv_matrix34& to_top) {
  for (const qv_actor* c = actor->children; c; c = c->next) {
    // Actors of other types pass a model down too, so a model actor without its own takes the
    // nearest one set above it.
    const qv_model* model = c->model ? c->model : inherited;
    qv_matrix34 m = to_top;
    QvMatrix34PreTransform(&m, &c->t);
    if (c->type == QV_ACTOR_MODEL && model) GrowByModelBounds(out, model->bounds, m);
    AccumulateBounds(out, c, model, m);
  }
}

}  // namespace

int QvActorToAncestorMatrix34(qv_actor* actor, qv_actor* ancestor, qv_matrix34* out, uint8_t* type) {
  QvMatrix34Identity(out);
  uint16_t t = QV_TRANSFORM_IDENTITY;
  qv_actor* a = actor;
  // A null ancestor walks past the root, includes the root's own transform and counts as found. If
  // the ancestor is not met, out still holds the product up to the root and the result is 0.
  for (; a && a != ancestor; a = a->parent) StepUp(out, &t, a);
  if (type) *type = uint8_t(t);
  return a == ancestor;
}

uint16_t QvActorToActorMatrix34(qv_matrix34* out, qv_actor* a, qv_actor* b) {
  if (a == b) {
    QvMatrix34Identity(out);
    return QV_TRANSFORM_IDENTITY;
  }
  if (a->parent == b) {
    QvTransformToMatrix34(out, &a->t);
    return a->t.type;
  }
  if (b->parent == a) {
    qv_matrix34 m;
    QvTransformToMatrix34(&m, &b->t);
    InverseOfType(out, &m, b->t.type);
    return b->t.type;
  }
  // Walk both sides up to the common ancestor.
  qv_matrix34 ma, mb;
  QvMatrix34Identity(&ma);
  QvMatrix34Identity(&mb);
  uint16_t ta = QV_TRANSFORM_IDENTITY, tb = QV_TRANSFORM_IDENTITY;
  // The deeper side climbs first, and at equal depth both climb. From depths 3 and 1, a steps
  // twice alone, then both step together. This relies on depth growing by one per level; otherwise
  // the two can pass their common ancestor.
  while (a && b && a != b) {
    uint16_t da = a->depth, db = b->depth;
    if (da >= db) {
      StepUp(&ma, &ta, a);
      a = a->parent;
    }
    if (db >= da) {
      StepUp(&mb, &tb, b);
      b = b->parent;
    }
  }
  if (tb == QV_TRANSFORM_IDENTITY) {
    *out = ma;
    return ta;
  }
  qv_matrix34 inv;
  InverseOfType(&inv, &mb, tb);
  if (ta == QV_TRANSFORM_IDENTITY) {
    *out = inv;
    return tb;
  }
  // Row vectors: ma takes a's space to the common ancestor, then inv takes that down into b's
  // space.
  QvMatrix34Mul(out, &ma, &inv);
  return QvTransformCombineType(ta, tb);
}

int32_t CameraToScreenMatrix4(qv_matrix4* out, qv_actor* camera) {
  const auto* c = static_cast<const qv_camera*>(camera->type_data);
  qv_scalar ox = gQvDb.viewport_ox, oy = gQvDb.viewport_oy;
  qv_matrix34 m;
  switch (c->type) {
    case 1: {
      qv_angle half = qv_angle((c->field_of_view >> 1) & 0x7FFF);
      qv_scalar r = QvAngleToRadians(half);
      qv_scalar k = std::cos(r) / std::sin(r);
      *out = {};
      out->m[0][0] = k / c->aspect;
      out->m[1][1] = k;
      // Visible z is negative, and depth runs from 1 at hither to -1 at yon. With hither 1 and yon
      // 3 the terms are 2 and 3: z = -1 gives 1 over w = 1, and z = -3 gives -3 over w = 3.
      out->m[2][2] = (c->yon_z + c->hither_z) / (c->yon_z - c->hither_z);
      out->m[2][3] = -1;
      out->m[3][2] = 2 * c->yon_z * c->hither_z / (c->yon_z - c->hither_z);
      // Since w is -z, these terms become a constant shift of ox and oy after the divide.
      out->m[2][0] = -ox;
      out->m[2][1] = -oy;
      return kQvCameraPerspective;
    }
    case 0:
      ParallelCameraValid(c);
      QvMatrix34Scale(&m, 2 / (c->aspect * c->width), 2 / c->height, 2 / (c->yon_z - c->hither_z));
      // Centres the depth range before scaling, so hither lands on 1 and yon on -1, as in the
      // perspective case above.
      QvMatrix34PreTranslate(&m, 0, 0, (c->hither_z + c->yon_z) / 2);
      QvMatrix34PostTranslate(&m, ox, oy, 0);
      QvMatrix4Copy34(out, &m);
      return kQvCameraParallel;
    case 2:
      return kQvCameraPerspective;
    case 3:
      ParallelCameraValid(c);
      QvMatrix34Scale(&m, 1 / c->width, 1 / c->height, 1 / (c->yon_z - c->hither_z));
      // Here depth runs from 0 at hither to -1 at yon.
      QvMatrix34PreTranslate(&m, 0, 0, c->hither_z);
      QvMatrix4Copy34(out, &m);
      return kQvCameraParallel;
    case 4:
      QvMatrix4Perspective(out, c->field_of_view, c->aspect, -c->hither_z, -c->yon_z);
      return kQvCameraPerspective;
    default:
      return 0;
  }
}

void QvActorToScreenMatrix4(qv_matrix4* out, qv_actor* actor, qv_actor* camera) {
  CameraToScreenMatrix4(out, camera);
  if (actor == camera) return;
  qv_matrix34 m;
  QvActorToActorMatrix34(&m, actor, camera);
  QvMatrix4PreMultiply34(out, &m);
}

qv_bounds3* QvActorToBounds(qv_bounds3* out, qv_actor* actor) {
  const qv_model* model = actor->model ? actor->model : QvDbDefaultModel();
  if (actor->type == QV_ACTOR_MODEL && model) {
    *out = model->bounds;
  } else {
    // Inverted limits let the first box found replace them; a subtree with no models returns them
    // unchanged.
    out->min = {{FLT_MAX, FLT_MAX, FLT_MAX}};
    out->max = {{-FLT_MAX, -FLT_MAX, -FLT_MAX}};
  }
  qv_matrix34 identity;
  QvMatrix34Identity(&identity);
  // Starting from identity keeps the result in the actor's own space, without its own transform.
  AccumulateBounds(out, actor, model, identity);
  return out;
}
