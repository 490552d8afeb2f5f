// Moving bodies' actors: turns about the centre of mass and rotation over a
// step with the angular momentum kept.
#include <algorithm>
#include <cmath>

#include "physics/zolt/zolt_local.h"

namespace {

constexpr int kMax_sub_rotations = 400;
constexpr double kSub_rotation_scale = 31.249998;

qv_vector3 Momentum(const tCollision_object* body) {
  return zolt::Vec(body->inertia.v[0] * body->angular_velocity.v[0], body->inertia.v[1] * body->angular_velocity.v[1],
                   body->inertia.v[2] * body->angular_velocity.v[2]);
}

// The spin from a body-frame angular momentum (an axis without inertia keeps its spin).
void SetSpinFromMomentum(tCollision_object* body, const qv_vector3& L) {
  for (int a = 0; a < 3; ++a) {
    if (body->inertia.v[a] != 0) body->angular_velocity.v[a] = L.v[a] / body->inertia.v[a];
  }
}

// L seen from the body after it turned by `turn` (row vectors: L x turn^T).
qv_vector3 Untwist(const qv_vector3& L, const qv_matrix34& turn) {
  qv_vector3 out;
  QvMatrix34TransposeApplyVector(&out, &L, &turn);
  return out;
}

// Turns the actor about `axis` (unit, body frame) and keeps the momentum.
void TurnKeepingMomentum(tCollision_object* body, qv_scalar radians, const qv_vector3& axis) {
  qv_vector3 L = Momentum(body);
  qv_matrix34 turn;
  QvMatrix34Rotate(&turn, QvRadiansToAngle(radians), &axis);
  ZoltTurnActor(body, radians, &axis);
  SetSpinFromMomentum(body, Untwist(L, turn));
}

void ZoltRotateOnce(tCollision_object* body, qv_scalar step) {
  qv_scalar angle = qv_scalar(zolt::Length(body->angular_velocity) * step);
  if (angle < 0.0001f) return;
  TurnKeepingMomentum(body, angle, zolt::Unit(body->angular_velocity));
}

}  // namespace

void ZoltSetActorMatrix(qv_actor* actor, const qv_matrix34* m) {
  actor->t.t.mat = *m;
  if (actor->t.type != QV_TRANSFORM_MATRIX34_LP) actor->t.type = QV_TRANSFORM_MATRIX34;
}

void ZoltTurnActor(tCollision_object* body, qv_scalar radians, const qv_vector3* unit_axis) {
  qv_matrix34* m = ZoltActorMatrix(body);
  const qv_vector3& c = body->centre_of_mass;
  QvMatrix34PreTranslate(m, c.v[0], c.v[1], c.v[2]);
  QvMatrix34PreRotate(m, QvRadiansToAngle(radians), unit_axis);
  QvMatrix34PreTranslate(m, -c.v[0], -c.v[1], -c.v[2]);
}

void ZoltIntegrateRotation(tCollision_object* body, qv_scalar step) {
  body->saved_spin = body->angular_velocity;
  double a = double(step) * step * zolt::LengthSquared(body->angular_velocity);
  if (a < 1e-7) return;
  if (a <= 0.008) {
    ZoltRotateOnce(body, step);
    return;
  }
  int n = std::min(int(std::floor(std::sqrt(a * kSub_rotation_scale))) + 1, kMax_sub_rotations);
  double h = double(step) / n;
  for (int i = 0; i < n; ++i) {
    // The spin half-way through the sub-rotation, from the momentum turned
    // back by half its angle, gives the turn.
    qv_vector3 spin_axis = zolt::Unit(body->angular_velocity);
    qv_scalar half = qv_scalar(zolt::Length(body->angular_velocity) * h * 0.5);
    qv_matrix34 back;
    QvMatrix34Rotate(&back, QvRadiansToAngle(half), &spin_axis);
    qv_vector3 Lh = Untwist(Momentum(body), back), mid = body->angular_velocity;
    for (int k = 0; k < 3; ++k) {
      if (body->inertia.v[k] != 0) mid.v[k] = Lh.v[k] / body->inertia.v[k];
    }
    TurnKeepingMomentum(body, qv_scalar(h * zolt::Length(mid)), zolt::Unit(mid));
  }
}
