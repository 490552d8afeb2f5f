// The 3x4 affine, 2x3 texture and 4x4 projection matrices, and plane equations.
#include <cmath>
#include <cstring>

#include "engine/math/qv_math.h"

namespace {

void SinCos(qv_angle a, qv_scalar* s, qv_scalar* c) {
  qv_scalar r = QvAngleToRadians(a);
  *s = std::sin(r);
  *c = std::cos(r);
}

// Rotation about a unit axis given its cosine and sine.
void RotateCosSin(qv_matrix34* m, qv_scalar c, qv_scalar s, qv_scalar x, qv_scalar y, qv_scalar z) {
  // The axis must be of unit length, otherwise the result also scales and skews. Each use of t
  // weights the part of a vector that lies along the axis.
  qv_scalar t = 1.0f - c;
  *m = {{{c + t * x * x, t * x * y + s * z, t * x * z - s * y},
         {t * x * y - s * z, c + t * y * y, t * y * z + s * x},
         {t * x * z + s * y, t * y * z - s * x, c + t * z * z},
         {0, 0, 0}}};
}

// 3-vector helpers over matrix rows.
qv_scalar Dot3(const qv_scalar* a, const qv_scalar* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross3(qv_scalar* d, const qv_scalar* a, const qv_scalar* b) {
  d[0] = a[1] * b[2] - a[2] * b[1];
  d[1] = a[2] * b[0] - a[0] * b[2];
  d[2] = a[0] * b[1] - a[1] * b[0];
}

// Unit vector of s into d, or the fallback when s is degenerate.
void Unit3(qv_scalar* d, const qv_scalar* s, qv_scalar fx, qv_scalar fy, qv_scalar fz) {
  // d is written after the length of s has been taken and each element depends on its own
  // counterpart, so d may be s.
  qv_scalar l = std::sqrt(Dot3(s, s));
  if (l > kQvDegenerateLength) {
    qv_scalar r = 1.0f / l;
    d[0] = s[0] * r, d[1] = s[1] * r, d[2] = s[2] * r;
  } else {
    d[0] = fx, d[1] = fy, d[2] = fz;
  }
}

// Pre and post products through a local, so the matrix may be any operand.
void Pre34(qv_matrix34* m, const qv_matrix34& t) {
  // t is the left operand, so with row vectors it acts on a point before m does.
  qv_matrix34 out;
  QvMatrix34Mul(&out, &t, m);
  *m = out;
}
void Post34(qv_matrix34* m, const qv_matrix34& t) {
  // t is the right operand, so it acts on a point after m does.
  qv_matrix34 out;
  QvMatrix34Mul(&out, m, &t);
  *m = out;
}
void Pre23(qv_matrix23* m, const qv_matrix23& t) {
  // As Pre34: t acts before m.
  qv_matrix23 out;
  QvMatrix23Mul(&out, &t, m);
  *m = out;
}
void Post23(qv_matrix23* m, const qv_matrix23& t) {
  // As Post34: t acts after m.
  qv_matrix23 out;
  QvMatrix23Mul(&out, m, &t);
  *m = out;
}

// Sums the signed products of a determinant into positive and negative parts.
void Accumulate(qv_scalar p, qv_scalar* pos, qv_scalar* neg) {
  if (p >= 0.0f)
    *pos += p;
  else
    *neg += p;
}

// The inverse's two rejections: tiny determinant, or one lost in cancellation.
bool DeterminantUsable(qv_scalar pos, qv_scalar neg) {
  qv_scalar det = pos + neg;
  // This test comes first, so the division below has a nonzero divisor.
  if (std::fabs(det) <= kQvDegenerateLength) return false;
  // neg is zero or less, so pos - neg is the sum of the magnitudes of the products. With pos 5 and
  // neg -4 the determinant is 1 out of 9, a ratio of about 0.11; a tiny ratio means that little
  // but rounding is left.
  return std::fabs(det / (pos - neg)) >= 1e-15f;
}

}  // namespace

// ---------------------------------------------------------------- 3x4
void QvMatrix34Copy(qv_matrix34* dst, const qv_matrix34* src) { *dst = *src; }

// The product applies a first and then b. Elements of out are written while a and b are still
// being read, so out must be a different matrix from both; Pre34 and Post34 use a local for this
// reason.
void QvMatrix34Mul(qv_matrix34* out, const qv_matrix34* a, const qv_matrix34* b) {
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 3; j++) {
      out->m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j];
    }
  }
  // The fourth column, which is not stored, stands for 0, 0, 0, 1, so b's translation is added to
  // the last row alone.
  for (int j = 0; j < 3; j++) out->m[3][j] += b->m[3][j];
}

void QvMatrix34Identity(qv_matrix34* m) { *m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}}; }

void QvMatrix34RotateX(qv_matrix34* m, qv_angle a) {
  qv_scalar s, c;
  SinCos(a, &s, &c);
  *m = {{{1, 0, 0}, {0, c, s}, {0, -s, c}, {0, 0, 0}}};
}

void QvMatrix34RotateY(qv_matrix34* m, qv_angle a) {
  qv_scalar s, c;
  SinCos(a, &s, &c);
  *m = {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}, {0, 0, 0}}};
}

void QvMatrix34RotateZ(qv_matrix34* m, qv_angle a) {
  qv_scalar s, c;
  SinCos(a, &s, &c);
  *m = {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}, {0, 0, 0}}};
}

// axis must already be of unit length; it is passed on without being normalised.
void QvMatrix34Rotate(qv_matrix34* m, qv_angle a, const qv_vector3* axis) {
  qv_scalar s, c;
  SinCos(a, &s, &c);
  RotateCosSin(m, c, s, axis->v[0], axis->v[1], axis->v[2]);
}

void QvMatrix34Translate(qv_matrix34* m, qv_scalar x, qv_scalar y, qv_scalar z) {
  *m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}}};
}

void QvMatrix34Scale(qv_matrix34* m, qv_scalar sx, qv_scalar sy, qv_scalar sz) {
  *m = {{{sx, 0, 0}, {0, sy, 0}, {0, 0, sz}, {0, 0, 0}}};
}

// Each point's y and z grow by its x times sy and sz, while x is unchanged.
void QvMatrix34ShearX(qv_matrix34* m, qv_scalar sy, qv_scalar sz) {
  *m = {{{1, sy, sz}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
}

void QvMatrix34ShearY(qv_matrix34* m, qv_scalar sx, qv_scalar sz) {
  *m = {{{1, 0, 0}, {sx, 1, sz}, {0, 0, 1}, {0, 0, 0}}};
}

void QvMatrix34ShearZ(qv_matrix34* m, qv_scalar sx, qv_scalar sy) {
  *m = {{{1, 0, 0}, {0, 1, 0}, {sx, sy, 1}, {0, 0, 0}}};
}

// Returns the determinant, or 0 when the matrix is rejected. dst is filled while src is still
// being read, so the two must be different matrices.
qv_scalar QvMatrix34Inverse(qv_matrix34* dst, const qv_matrix34* src) {
  const auto& a = src->m;
  qv_scalar pos = 0, neg = 0;
  // The six products of the 3x3 determinant are summed by sign so that DeterminantUsable can
  // compare the result with the size of its terms.
  Accumulate(a[0][0] * a[1][1] * a[2][2], &pos, &neg);
  Accumulate(a[0][1] * a[1][2] * a[2][0], &pos, &neg);
  Accumulate(a[0][2] * a[1][0] * a[2][1], &pos, &neg);
  Accumulate(-a[0][2] * a[1][1] * a[2][0], &pos, &neg);
  Accumulate(-a[0][1] * a[1][0] * a[2][2], &pos, &neg);
  Accumulate(-a[0][0] * a[1][2] * a[2][1], &pos, &neg);
  // Rejection happens before the first write, so dst keeps its old contents.
  if (!DeterminantUsable(pos, neg)) return 0;
  qv_scalar det = pos + neg;
  qv_scalar r = 1.0f / det;
  auto& d = dst->m;
  // Transposed cofactors over the determinant: the element at row i, column j comes from the minor
  // of row j, column i.
  d[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * r;
  d[1][0] = -(a[1][0] * a[2][2] - a[1][2] * a[2][0]) * r;
  d[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * r;
  d[0][1] = -(a[0][1] * a[2][2] - a[0][2] * a[2][1]) * r;
  d[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * r;
  d[2][1] = -(a[0][0] * a[2][1] - a[0][1] * a[2][0]) * r;
  d[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * r;
  d[1][2] = -(a[0][0] * a[1][2] - a[0][2] * a[1][0]) * r;
  d[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * r;
  for (int j = 0; j < 3; j++) {
    // The new translation is the old one sent through the inverted 3x3 part and negated, so that
    // part must be complete first. A scale by 2 with translation (4, 0, 0) gives determinant 8,
    // diagonal 0.5 and translation (-2, 0, 0).
    d[3][j] = -(a[3][0] * d[0][j] + a[3][1] * d[1][j] + a[3][2] * d[2][j]);
  }
  return det;
}

// Inverse by transposition, valid when the first three rows are perpendicular unit vectors, with
// no test that they are. dst must not be src, since the transposed elements would overwrite ones
// still to be read.
void QvMatrix34LPInverse(qv_matrix34* dst, const qv_matrix34* src) {
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) dst->m[i][j] = src->m[j][i];
  }
  for (int j = 0; j < 3; j++) dst->m[3][j] = -Dot3(src->m[3], src->m[j]);
}

// Rebuilds perpendicular unit rows from rows 2 and 1; row 0 of the source is not read. Row 2 keeps
// its direction, and row 1 is turned within the plane of the two until it is perpendicular. With
// usable rows the result is right-handed, even if the source was mirrored.
void QvMatrix34LPNormalise(qv_matrix34* dst, const qv_matrix34* src) {
  qv_scalar r0[3], r1[3], r2[3], x[3];
  Unit3(r2, src->m[2], 1, 0, 0);
  Cross3(x, src->m[1], r2);
  Unit3(r0, x, 1, 0, 0);
  Cross3(r1, r2, r0);
  // The rows are gathered in locals before any is stored, so dst may be src.
  qv_scalar t[3] = {src->m[3][0], src->m[3][1], src->m[3][2]};
  std::memcpy(dst->m[0], r0, sizeof r0);
  std::memcpy(dst->m[1], r1, sizeof r1);
  std::memcpy(dst->m[2], r2, sizeof r2);
  std::memcpy(dst->m[3], t, sizeof t);
}

// Turns a drag of (dx, dy) into the rotation of a ball. The axis lies in the XY plane at right
// angles to the drag, and the tangent of the angle is the drag length over the radius.
void QvMatrix34RollingBall(qv_matrix34* m, int32_t dx, int32_t dy, int32_t radius) {
  qv_scalar fx = qv_scalar(dx), fy = qv_scalar(dy), fr = qv_scalar(radius);
  qv_scalar d = std::sqrt(fx * fx + fy * fy);
  // No drag has no direction, and d is a divisor below.
  if (d == 0.0f) {
    QvMatrix34Identity(m);
    return;
  }
  qv_scalar h = std::sqrt(d * d + fr * fr);
  // A drag of (3, 4) with radius 12 gives d = 5 and h = 13: cosine 12/13, sine 5/13 and axis
  // (-0.8, 0.6, 0).
  RotateCosSin(m, fr / h, d / h, -fy / d, fx / d, 0.0f);
}

// Builds the matrix that carries the cube from -1 to 1 onto the box: the centre becomes the
// translation and the half sizes become the scale.
void QvBoundsToMatrix34(qv_matrix34* m, const qv_bounds3* b) {
  *m = {};
  for (int i = 0; i < 3; i++) {
    m->m[3][i] = (b->min.v[i] + b->max.v[i]) * 0.5f;
    // A flat axis gets scale 1 in place of 0, which would make the matrix singular. Bounds 2 and 6
    // give centre 4 and scale 2, so -1 maps to 2 and 1 maps to 6.
    m->m[i][i] = b->max.v[i] == b->min.v[i] ? 1.0f : (b->max.v[i] - b->min.v[i]) * 0.5f;
  }
}

// Drops the fourth column, so the result matches the source just when that column is 0, 0, 0, 1; a
// perspective term is lost.
void QvMatrix34Copy4(qv_matrix34* dst, const qv_matrix4* src) {
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 3; j++) dst->m[i][j] = src->m[i][j];
  }
}

void QvMatrix34ApplyPoint(qv_vector3* dst, const qv_vector3* src, const qv_matrix34* m) {
  // The copy lets dst and src be the same vector; the other apply functions do likewise.
  qv_vector3 s = *src;
  for (int j = 0; j < 3; j++) {
    dst->v[j] = s.v[0] * m->m[0][j] + s.v[1] * m->m[1][j] + s.v[2] * m->m[2][j] + m->m[3][j];
  }
}

// Leaves out the translation row, as suits directions and offsets.
void QvMatrix34ApplyVector(qv_vector3* dst, const qv_vector3* src, const qv_matrix34* m) {
  qv_vector3 s = *src;
  for (int j = 0; j < 3; j++) dst->v[j] = s.v[0] * m->m[0][j] + s.v[1] * m->m[1][j] + s.v[2] * m->m[2][j];
}

// The fourth component weights the translation: 1 treats src as a point, 0 as a direction.
void QvMatrix34Apply(qv_vector3* dst, const qv_vector4* src, const qv_matrix34* m) {
  qv_vector4 s = *src;
  for (int j = 0; j < 3; j++) {
    dst->v[j] = s.v[0] * m->m[0][j] + s.v[1] * m->m[1][j] + s.v[2] * m->m[2][j] + s.v[3] * m->m[3][j];
  }
}

// Multiplies by the transposed 3x3 part, which undoes QvMatrix34ApplyVector when the matrix
// preserves lengths.
void QvMatrix34TransposeApplyVector(qv_vector3* dst, const qv_vector3* src, const qv_matrix34* m) {
  qv_vector3 s = *src;
  for (int i = 0; i < 3; i++) dst->v[i] = Dot3(m->m[i], s.v);
}

// Multiplies by the transpose of the full 4x4 form. For any p, the dot product of dst with p
// equals that of src with p sent through m, which makes this the way to carry plane-like
// coefficients back through a transform.
void QvMatrix34TransposeApply(qv_vector4* dst, const qv_vector4* src, const qv_matrix34* m) {
  qv_vector4 s = *src;
  for (int i = 0; i < 3; i++) dst->v[i] = Dot3(m->m[i], s.v);
  // The last element of the implied fourth column is 1, hence the added fourth component.
  dst->v[3] = Dot3(m->m[3], s.v) + s.v[3];
}

// a acts before m, and may be the same matrix as m.
void QvMatrix34PreMultiply(qv_matrix34* m, const qv_matrix34* a) { Pre34(m, *a); }
void QvMatrix34PostMultiply(qv_matrix34* m, const qv_matrix34* a) { Post34(m, *a); }

// The Pre/Post family: build the elementary matrix, then multiply.
#define QV_PRE_POST_34(Name, Params, Args) \
  void QvMatrix34Pre##Name Params {        \
    qv_matrix34 t;                         \
    QvMatrix34##Name Args;                 \
    Pre34(m, t);                           \
  }                                        \
  void QvMatrix34Post##Name Params {       \
    qv_matrix34 t;                         \
    QvMatrix34##Name Args;                 \
    Post34(m, t);                          \
  }
// Each use defines a Pre and a Post function. Args must name the local t as the destination,
// because the macro body declares it. Translation is written out below, as its Post form needs no
// product.
QV_PRE_POST_34(RotateX, (qv_matrix34 * m, qv_angle a), (&t, a))
QV_PRE_POST_34(RotateY, (qv_matrix34 * m, qv_angle a), (&t, a))
QV_PRE_POST_34(RotateZ, (qv_matrix34 * m, qv_angle a), (&t, a))
QV_PRE_POST_34(Rotate, (qv_matrix34 * m, qv_angle a, const qv_vector3* axis), (&t, a, axis))
QV_PRE_POST_34(Scale, (qv_matrix34 * m, qv_scalar x, qv_scalar y, qv_scalar z), (&t, x, y, z))
QV_PRE_POST_34(ShearX, (qv_matrix34 * m, qv_scalar a, qv_scalar b), (&t, a, b))
QV_PRE_POST_34(ShearY, (qv_matrix34 * m, qv_scalar a, qv_scalar b), (&t, a, b))
QV_PRE_POST_34(ShearZ, (qv_matrix34 * m, qv_scalar a, qv_scalar b), (&t, a, b))
#undef QV_PRE_POST_34

void QvMatrix34PreTranslate(qv_matrix34* m, qv_scalar x, qv_scalar y, qv_scalar z) {
  // The offset passes through m's own rows: if m scales by 2, an offset of 1 in x adds 2 to the
  // translation, where QvMatrix34PostTranslate would add 1.
  qv_matrix34 t;
  QvMatrix34Translate(&t, x, y, z);
  Pre34(m, t);
}

qv_matrix34* QvMatrix34PostTranslate(qv_matrix34* m, qv_scalar x, qv_scalar y, qv_scalar z) {
  // Multiplying by a translation on the right changes just the last row, so adding to it gives the
  // full product.
  m->m[3][0] += x;
  m->m[3][1] += y;
  m->m[3][2] += z;
  return m;
}

// ---------------------------------------------------------------- 2x3
void QvMatrix23Copy(qv_matrix23* dst, const qv_matrix23* src) { *dst = *src; }

// The 2x3 counterpart of QvMatrix34Mul: a acts first, the implied third column is 0, 0, 1, and out
// must be neither a nor b.
void QvMatrix23Mul(qv_matrix23* out, const qv_matrix23* a, const qv_matrix23* b) {
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 2; j++) out->m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j];
  }
  out->m[2][0] += b->m[2][0];
  out->m[2][1] += b->m[2][1];
}

void QvMatrix23Identity(qv_matrix23* m) { *m = {{{1, 0}, {0, 1}, {0, 0}}}; }

void QvMatrix23Rotate(qv_matrix23* m, qv_angle a) {
  qv_scalar s, c;
  SinCos(a, &s, &c);
  *m = {{{c, s}, {-s, c}, {0, 0}}};
}

void QvMatrix23Translate(qv_matrix23* m, qv_scalar x, qv_scalar y) { *m = {{{1, 0}, {0, 1}, {x, y}}}; }
void QvMatrix23Scale(qv_matrix23* m, qv_scalar sx, qv_scalar sy) { *m = {{{sx, 0}, {0, sy}, {0, 0}}}; }
void QvMatrix23ShearX(qv_matrix23* m, qv_scalar sy) { *m = {{{1, sy}, {0, 1}, {0, 0}}}; }
void QvMatrix23ShearY(qv_matrix23* m, qv_scalar sx) { *m = {{{1, 0}, {sx, 1}, {0, 0}}}; }

// Returns the reciprocal of the determinant, where QvMatrix34Inverse returns the determinant
// itself: a determinant of 4 gives 0.25. A rejected matrix gives 0 and leaves dst alone.
qv_scalar QvMatrix23Inverse(qv_matrix23* dst, const qv_matrix23* src) {
  const auto& a = src->m;
  qv_scalar pos = 0, neg = 0;
  Accumulate(a[0][0] * a[1][1], &pos, &neg);
  Accumulate(-a[0][1] * a[1][0], &pos, &neg);
  if (!DeterminantUsable(pos, neg)) return 0;
  qv_scalar r = 1.0f / (pos + neg);
  // The last row is the negated translation sent through the inverse. Building the result in a
  // local allows dst to be src.
  qv_matrix23 d = {{{a[1][1] * r, -a[0][1] * r},
                    {-a[1][0] * r, a[0][0] * r},
                    {(a[1][0] * a[2][1] - a[1][1] * a[2][0]) * r, (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * r}}};
  *dst = d;
  return r;
}

// Same terms as QvMatrix23Inverse without the division, so the determinant must be 1, as it is for
// a rotation.
void QvMatrix23LPInverse(qv_matrix23* dst, const qv_matrix23* src) {
  const auto& a = src->m;
  qv_matrix23 d = {{{a[1][1], -a[0][1]},
                    {-a[1][0], a[0][0]},
                    {a[1][0] * a[2][1] - a[1][1] * a[2][0], a[0][1] * a[2][0] - a[0][0] * a[2][1]}}};
  *dst = d;
}

// Row 1 keeps its direction and row 0 is derived from it at right angles, ignoring the source's
// row 0. A row 1 of (0, 2) becomes (0, 1) and gives row 0 as (1, 0).
void QvMatrix23LPNormalise(qv_matrix23* dst, const qv_matrix23* src) {
  qv_vector2 r1 = {{src->m[1][0], src->m[1][1]}};
  QvVector2Normalise(&r1, &r1);
  qv_matrix23 d = {{{r1.v[1], -r1.v[0]}, {r1.v[0], r1.v[1]}, {src->m[2][0], src->m[2][1]}}};
  *dst = d;
}

void QvMatrix23ApplyPoint(qv_vector2* dst, const qv_vector2* src, const qv_matrix23* m) {
  qv_vector2 s = *src;
  for (int j = 0; j < 2; j++) dst->v[j] = s.v[0] * m->m[0][j] + s.v[1] * m->m[1][j] + m->m[2][j];
}

void QvMatrix23ApplyVector(qv_vector2* dst, const qv_vector2* src, const qv_matrix23* m) {
  qv_vector2 s = *src;
  for (int j = 0; j < 2; j++) dst->v[j] = s.v[0] * m->m[0][j] + s.v[1] * m->m[1][j];
}

void QvMatrix23TransposeApplyVector(qv_vector2* dst, const qv_vector2* src, const qv_matrix23* m) {
  qv_vector2 s = *src;
  for (int i = 0; i < 2; i++) dst->v[i] = m->m[i][0] * s.v[0] + m->m[i][1] * s.v[1];
}

void QvMatrix23PreMultiply(qv_matrix23* m, const qv_matrix23* a) { Pre23(m, *a); }
void QvMatrix23PostMultiply(qv_matrix23* m, const qv_matrix23* a) { Post23(m, *a); }

// The same scheme as the 3x4 family: a local t takes the elementary matrix and is then multiplied
// in on either side.
#define QV_PRE_POST_23(Name, Params, Args) \
  void QvMatrix23Pre##Name Params {        \
    qv_matrix23 t;                         \
    QvMatrix23##Name Args;                 \
    Pre23(m, t);                           \
  }                                        \
  void QvMatrix23Post##Name Params {       \
    qv_matrix23 t;                         \
    QvMatrix23##Name Args;                 \
    Post23(m, t);                          \
  }
QV_PRE_POST_23(Rotate, (qv_matrix23 * m, qv_angle a), (&t, a))
QV_PRE_POST_23(Scale, (qv_matrix23 * m, qv_scalar x, qv_scalar y), (&t, x, y))
QV_PRE_POST_23(ShearX, (qv_matrix23 * m, qv_scalar s), (&t, s))
QV_PRE_POST_23(ShearY, (qv_matrix23 * m, qv_scalar s), (&t, s))
#undef QV_PRE_POST_23

void QvMatrix23PreTranslate(qv_matrix23* m, qv_scalar x, qv_scalar y) {
  // The offset goes through m's rows before it reaches the translation.
  qv_matrix23 t;
  QvMatrix23Translate(&t, x, y);
  Pre23(m, t);
}

qv_matrix23* QvMatrix23PostTranslate(qv_matrix23* m, qv_scalar x, qv_scalar y) {
  m->m[2][0] += x;
  m->m[2][1] += y;
  return m;
}

// ---------------------------------------------------------------- 4x4
void QvMatrix4Copy(qv_matrix4* dst, const qv_matrix4* src) { *dst = *src; }

// a acts first, then b. out must be neither operand, since it is written while they are read.
void QvMatrix4Mul(qv_matrix4* out, const qv_matrix4* a, const qv_matrix4* b) {
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      out->m[i][j] =
          a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
    }
  }
}

void QvMatrix4Identity(qv_matrix4* m) { *m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }

void QvMatrix4Scale(qv_matrix4* m, qv_scalar sx, qv_scalar sy, qv_scalar sz) {
  *m = {{{sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, sz, 0}, {0, 0, 0, 1}}};
}

void QvMatrix4ShearZ(qv_matrix4* m, qv_scalar sx, qv_scalar sy) {
  QvMatrix4Identity(m);
  m->m[2][0] = sx;
  m->m[2][1] = sy;
}

namespace {
// Expands along the first element of each triple. Passing columns instead of rows gives the same
// value, because a matrix and its transpose have equal determinants.
qv_scalar Det3(qv_scalar a1, qv_scalar a2, qv_scalar a3, qv_scalar b1, qv_scalar b2, qv_scalar b3, qv_scalar c1,
               qv_scalar c2, qv_scalar c3) {
  return a1 * (b2 * c3 - b3 * c2) - b1 * (a2 * c3 - a3 * c2) + c1 * (a2 * b3 - a3 * b2);
}

// Minor of element (r, c): the determinant without row r and column c.
qv_scalar Minor4(const qv_matrix4* m, int r, int c) {
  qv_scalar e[9];
  int n = 0;
  for (int i = 0; i < 4; i++) {
    if (i == r) continue;
    for (int j = 0; j < 4; j++) {
      // Collects the nine remaining elements row by row, so e[0], e[3] and e[6] form the first
      // remaining column.
      if (j != c) e[n++] = m->m[i][j];
    }
  }
  return Det3(e[0], e[3], e[6], e[1], e[4], e[7], e[2], e[5], e[8]);
}
}  // namespace

// Each minor reads the whole of src outside one row and column, so dst must be a separate matrix.
void QvMatrix4Adjoint(qv_matrix4* dst, const qv_matrix4* src) {
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      qv_scalar cof = Minor4(src, i, j);
      // Swapping the indices transposes the cofactors, and the sign alternates like a chessboard:
      // element (0, 1) is negated, (1, 1) is not.
      dst->m[j][i] = ((i + j) & 1) ? -cof : cof;
    }
  }
}

// Expands along row 0, with alternating signs.
qv_scalar QvMatrix4Determinant(const qv_matrix4* m) {
  qv_scalar det = 0;
  for (int j = 0; j < 4; j++) {
    qv_scalar term = m->m[0][j] * Minor4(m, 0, j);
    det += (j & 1) ? -term : term;
  }
  return det;
}

qv_scalar QvMatrix4Inverse(qv_matrix4* dst, const qv_matrix4* src) {
  // The adjoint goes into dst before the determinant is tested, so after a return of 0 dst holds
  // the unscaled adjoint, not its old contents. src is read again for the determinant and must be
  // a different matrix.
  QvMatrix4Adjoint(dst, src);
  qv_scalar det = QvMatrix4Determinant(src);
  if (std::fabs(det) < kQvDegenerateLength) return 0;
  qv_scalar r = 1.0f / det;
  for (auto& row : dst->m) {
    for (auto& e : row) e *= r;
  }
  return det;
}

// fov is the full angle of view. aspect and the sine of half of fov are divisors, as is yon -
// hither, so none of them may be zero.
void QvMatrix4Perspective(qv_matrix4* m, qv_angle fov, qv_scalar aspect, qv_scalar hither, qv_scalar yon) {
  qv_scalar s, c;
  // The unsigned shift halves the angle: 0x4000, a quarter turn, becomes 0x2000, whose cotangent
  // is 1.
  SinCos(qv_angle(fov >> 1), &s, &c);
  qv_scalar cot = c / s;
  *m = {};
  m->m[0][0] = cot / aspect;
  m->m[1][1] = cot;
  m->m[2][2] = (yon + hither) / (yon - hither);
  // Puts -z into the fourth component, so points with negative z get a positive divisor.
  m->m[2][3] = -1;
  m->m[3][2] = -2 * yon * hither / (yon - hither);
}

void QvMatrix4Apply(qv_vector4* dst, const qv_vector4* src, const qv_matrix4* m) {
  qv_vector4 s = *src;
  for (int j = 0; j < 4; j++) {
    dst->v[j] = s.v[0] * m->m[0][j] + s.v[1] * m->m[1][j] + s.v[2] * m->m[2][j] + s.v[3] * m->m[3][j];
  }
}

// The fourth component is set to 1 so that the translation row counts. The result is not divided
// by its own fourth component; that is left to the caller.
void QvMatrix4ApplyPoint(qv_vector4* dst, const qv_vector3* src, const qv_matrix4* m) {
  qv_vector4 s = {{src->v[0], src->v[1], src->v[2], 1}};
  QvMatrix4Apply(dst, &s, m);
}

void QvMatrix4ApplyVector(qv_vector4* dst, const qv_vector3* src, const qv_matrix4* m) {
  // A zero fourth component cancels the translation row.
  qv_vector4 s = {{src->v[0], src->v[1], src->v[2], 0}};
  QvMatrix4Apply(dst, &s, m);
}

// Multiplies by the rows in place of the columns: the dot product of dst with any p equals that of
// src with p sent through m.
void QvMatrix4TransposeApply(qv_vector4* dst, const qv_vector4* src, const qv_matrix4* m) {
  qv_vector4 s = *src;
  for (int i = 0; i < 4; i++) {
    dst->v[i] = m->m[i][0] * s.v[0] + m->m[i][1] * s.v[1] + m->m[i][2] * s.v[2] + m->m[i][3] * s.v[3];
  }
}

void QvMatrix4TransposeApplyPoint(qv_vector4* dst, const qv_vector3* src, const qv_matrix4* m) {
  qv_vector4 s = {{src->v[0], src->v[1], src->v[2], 1}};
  QvMatrix4TransposeApply(dst, &s, m);
}

void QvMatrix4TransposeApplyVector(qv_vector4* dst, const qv_vector3* src, const qv_matrix4* m) {
  qv_vector4 s = {{src->v[0], src->v[1], src->v[2], 0}};
  QvMatrix4TransposeApply(dst, &s, m);
}

void QvMatrix4Copy34(qv_matrix4* dst, const qv_matrix34* src) {
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 3; j++) dst->m[i][j] = src->m[i][j];
    // Writes out the column that the 3x4 form leaves implied.
    dst->m[i][3] = i == 3 ? 1.0f : 0.0f;
  }
}

// Widens a to 4x4 and multiplies, with a acting first. out must not be b, as in QvMatrix4Mul.
void QvMatrix4Mul34(qv_matrix4* out, const qv_matrix34* a, const qv_matrix4* b) {
  qv_matrix4 a4;
  QvMatrix4Copy34(&a4, a);
  QvMatrix4Mul(out, &a4, b);
}

void QvMatrix4PreMultiply34(qv_matrix4* m, const qv_matrix34* a) {
  // m is both operand and destination, so the old value is copied before the product overwrites
  // it.
  qv_matrix4 copy = *m;
  QvMatrix4Mul34(m, a, &copy);
}

// ---------------------------------------------------------------- planes
int QvPlaneEquation(qv_vector4* plane, const qv_vector3* p0, const qv_vector3* p1, const qv_vector3* p2) {
  // The normal is the cross product of the edges from p0, so swapping p1 and p2 reverses it. For
  // (0, 0, 5), (1, 0, 5) and (0, 1, 5) it is (0, 0, 1), with fourth element 5.
  qv_vector3 e1, e2, n;
  QvVector3Sub(&e1, p1, p0);
  QvVector3Sub(&e2, p2, p0);
  QvVector3Cross(&n, &e1, &e2);
  qv_scalar l = QvVector3Length(&n);
  // Coincident or collinear points give a cross product of almost no length. The plane then falls
  // back to the Z axis through p0, and the return value 0 tells the caller.
  int found = l > kQvDegenerateLength;
  if (found)
    QvVector3Scale(&n, &n, 1.0f / l);
  else
    QvVector3Set(&n, 0, 0, 1);
  plane->v[0] = n.v[0];
  plane->v[1] = n.v[1];
  plane->v[2] = n.v[2];
  // Stored with a positive sign: a point p lies on the plane when its dot product with the normal
  // equals this value.
  plane->v[3] = QvVector3Dot(&n, p0);
  return found;
}
