// Transforms between actors of one tree, and relinking that keeps an
// actor's place in the world.
#include "game/actor_transforms.h"

#include "engine/scene/qv_actor.h"

namespace {

// The inverse of a transform of the given type as a matrix: the
// length-preserving inverse unless it is a general matrix.
void InvertByType(qv_matrix34* out, const qv_matrix34* m, uint16_t type) {
  if (type == QV_TRANSFORM_MATRIX34) {
    QvMatrix34Inverse(out, m);
  } else {
    QvMatrix34LPInverse(out, m);
  }
}

// One level up the tree: m := m x the actor's transform; returns the parent.
qv_actor* StepUp(qv_matrix34* m, uint16_t* type, qv_actor* actor) {
  if (actor->t.type != QV_TRANSFORM_IDENTITY) {
    QvMatrix34PostTransform(m, &actor->t);
    *type = CombineTransformTypes(*type, actor->t.type);
  }
  return actor->parent;
}

}  // namespace

uint16_t CombineTransformTypes(uint16_t so_far, uint16_t next) {
  if (so_far == QV_TRANSFORM_MATRIX34 || next == QV_TRANSFORM_MATRIX34) return QV_TRANSFORM_MATRIX34;
  if (so_far == QV_TRANSFORM_IDENTITY) return next;
  if (next == QV_TRANSFORM_IDENTITY) return so_far;
  if (so_far == QV_TRANSFORM_TRANSLATION) return next;
  if (next == QV_TRANSFORM_TRANSLATION) return so_far;
  return QV_TRANSFORM_MATRIX34_LP;
}

uint16_t ActorToActorTransform(qv_matrix34* out, qv_actor* a, qv_actor* b) {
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
    InvertByType(out, &m, b->t.type);
    return b->t.type;
  }
  qv_matrix34 ma, mb;
  QvMatrix34Identity(&ma);
  QvMatrix34Identity(&mb);
  uint16_t ta = QV_TRANSFORM_IDENTITY;
  uint16_t tb = QV_TRANSFORM_IDENTITY;
  while (a && b && a != b) {
    if (b->depth > a->depth) {
      b = StepUp(&mb, &tb, b);
    } else if (a->depth > b->depth) {
      a = StepUp(&ma, &ta, a);
    } else {
      a = StepUp(&ma, &ta, a);
      b = StepUp(&mb, &tb, b);
    }
  }
  if (tb == QV_TRANSFORM_IDENTITY) {
    *out = ma;
    return ta;
  }
  if (ta == QV_TRANSFORM_IDENTITY) {
    InvertByType(out, &mb, tb);
    return tb;
  }
  qv_matrix34 inverse_b;
  InvertByType(&inverse_b, &mb, tb);
  QvMatrix34Mul(out, &ma, &inverse_b);
  return CombineTransformTypes(ta, tb);
}

qv_actor* RelinkKeepingWorldPosition(qv_actor* new_parent, qv_actor* actor) {
  if (actor->parent == new_parent) return nullptr;
  qv_matrix34 m;
  ActorToActorTransform(&m, actor, new_parent);
  QvMatrix34ToTransform(&actor->t, &m);
  QvActorRemove(actor);
  QvActorAdd(new_parent, actor);
  return actor;
}
