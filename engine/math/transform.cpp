// Actor transforms: the seven forms, their conversions and the product type table.
#include <array>
#include <cstring>

#include "engine/math/qv_math.h"

namespace {

// Form of a product of two transforms, indexed [a][b]; symmetric.
constexpr std::array<std::array<uint8_t, 7>, 7> kCombineType = {{
    {0, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, 1, 1, 1, 1},
    {0, 1, 1, 1, 1, 2, 2},
    {0, 1, 1, 1, 1, 3, 3},
    {0, 1, 1, 1, 1, 4, 4},
    {0, 1, 2, 3, 4, 5, 5},
    {0, 1, 2, 3, 4, 5, 6},
}};

// Copies three floats over one row and leaves the other rows alone, so callers can fill a matrix
// row by row.
void SetRow(qv_matrix34* m, int row, const qv_vector3& v) { std::memcpy(m->m[row], v.v, sizeof v.v); }

qv_vector3 Row(const qv_matrix34* m, int row) { return {{m->m[row][0], m->m[row][1], m->m[row][2]}}; }

// Look-at: the object looks along its own -z with +y as near to `up` as possible.
void LookUpToMatrix34(qv_matrix34* m, const qv_transform* xfm) {
  qv_vector3 look, back, x, side, up;
  // Neither stored vector has to be unit length. A degenerate look becomes (1, 0, 0) here.
  QvVector3Normalise(&look, &xfm->t.look_up.look);
  QvVector3Negate(&back, &look);
  // With look (0, 0, -1) and up (0, 1, 0), back is (0, 0, 1), this cross gives (1, 0, 0) and the
  // later one (0, 1, 0), so the linear part is the identity.
  QvVector3Cross(&x, &xfm->t.look_up.up, &back);
  QvVector3Normalise(&side, &x);
  // The stored up may lean toward look; crossing back with side rebuilds it at right angles to
  // both. Side is normalised first, so this result needs no scaling of its own.
  QvVector3Cross(&up, &back, &side);
  SetRow(m, 0, side);
  SetRow(m, 1, up);
  SetRow(m, 2, back);
  SetRow(m, 3, xfm->t.look_up.t);
}

}  // namespace

uint16_t QvTransformCombineType(uint16_t a, uint16_t b) {
  // The table has seven rows and columns, so larger values must be caught before indexing.
  if (a >= QV_TRANSFORM_TYPE_COUNT || b >= QV_TRANSFORM_TYPE_COUNT) return QV_TRANSFORM_MATRIX34;
  // A quaternion with a translation stays a quaternion (2), but a quaternion with an Euler form
  // gives a pure-rotation matrix (1).
  return kCombineType[a][b];
}

void QvTransformToMatrix34(qv_matrix34* m, const qv_transform* xfm) {
  switch (xfm->type) {
    case QV_TRANSFORM_MATRIX34:
    case QV_TRANSFORM_MATRIX34_LP:
      *m = xfm->t.mat;
      break;
    case QV_TRANSFORM_QUAT:
      QvQuatToMatrix34(m, &xfm->t.quat.q);
      // Written after the rotation, so the stored translation stands whatever the conversion left
      // in row 3.
      SetRow(m, 3, xfm->t.quat.t);
      break;
    case QV_TRANSFORM_EULER:
      QvEulerToMatrix34(m, &xfm->t.euler.e);
      SetRow(m, 3, xfm->t.euler.t);
      break;
    case QV_TRANSFORM_LOOK_UP:
      LookUpToMatrix34(m, xfm);
      break;
    case QV_TRANSFORM_TRANSLATION:
      QvMatrix34Translate(m, xfm->t.translate.t.v[0], xfm->t.translate.t.v[1], xfm->t.translate.t.v[2]);
      break;
    case QV_TRANSFORM_IDENTITY:
      QvMatrix34Identity(m);
      break;
    default:
      break;
  }
}

void QvMatrix34PreTransform(qv_matrix34* m, const qv_transform* xfm) {
  // Multiplying by the identity changes nothing, so the conversion and product are skipped.
  if (xfm->type == QV_TRANSFORM_IDENTITY) return;
  qv_matrix34 t;
  QvTransformToMatrix34(&t, xfm);
  QvMatrix34PreMultiply(m, &t);
}

void QvMatrix34PostTransform(qv_matrix34* m, const qv_transform* xfm) {
  if (xfm->type == QV_TRANSFORM_IDENTITY) return;
  qv_matrix34 t;
  QvTransformToMatrix34(&t, xfm);
  QvMatrix34PostMultiply(m, &t);
}

void QvMatrix4PreTransform(qv_matrix4* m, const qv_transform* xfm) {
  if (xfm->type == QV_TRANSFORM_IDENTITY) return;
  qv_matrix34 t;
  QvTransformToMatrix34(&t, xfm);
  QvMatrix4PreMultiply34(m, &t);
}

// The type is an input: the caller sets it first, and it selects which union member is written. An
// identity stores nothing.
void QvMatrix34ToTransform(qv_transform* xfm, const qv_matrix34* m) {
  switch (xfm->type) {
    case QV_TRANSFORM_MATRIX34:
      xfm->t.mat = *m;
      break;
    case QV_TRANSFORM_MATRIX34_LP:
      // This form promises a pure rotation, so scale and shear in m are removed here.
      QvMatrix34LPNormalise(&xfm->t.mat, m);
      break;
    case QV_TRANSFORM_QUAT:
      QvMatrix34ToQuat(&xfm->t.quat.q, m);
      xfm->t.quat.t = Row(m, 3);
      break;
    case QV_TRANSFORM_EULER:
      // The order byte already in xfm picks the axes, so it must be set before the call.
      QvMatrix34ToEuler(&xfm->t.euler.e, m);
      xfm->t.euler.t = Row(m, 3);
      break;
    case QV_TRANSFORM_LOOK_UP: {
      qv_vector3 back = Row(m, 2);
      // Row 2 points backward, so look is its negative, the reverse of LookUpToMatrix34. It keeps
      // the row's length, which that function normalises away.
      QvVector3Negate(&xfm->t.look_up.look, &back);
      qv_vector3& up = xfm->t.look_up.up;
      // A zero up would give no side direction when converted back, so it becomes +y; a non-zero
      // one is kept.
      if (up.v[0] == 0 && up.v[1] == 0 && up.v[2] == 0) QvVector3Set(&up, 0, 1, 0);
      xfm->t.look_up.t = Row(m, 3);
      break;
    }
    case QV_TRANSFORM_TRANSLATION:
      xfm->t.translate.t = Row(m, 3);
      break;
    default:
      break;
  }
}

void QvTransformToTransform(qv_transform* dst, const qv_transform* src) {
  if (dst->type == src->type) {
    *dst = *src;
  } else if (dst->type >= QV_TRANSFORM_QUAT) {
    // These forms hold no full matrix, so the value passes through a temporary.
    qv_matrix34 m;
    QvMatrix34Identity(&m);  // what an unknown source type converts to
    QvTransformToMatrix34(&m, src);
    QvMatrix34ToTransform(dst, &m);
  } else {
    QvTransformToMatrix34(&dst->t.mat, src);
    // A general matrix may carry scale or shear, which the pure-rotation form must not hold.
    if (dst->type == QV_TRANSFORM_MATRIX34_LP && src->type == QV_TRANSFORM_MATRIX34) {
      QvMatrix34LPNormalise(&dst->t.mat, &dst->t.mat);
    }
  }
}
