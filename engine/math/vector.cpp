// Angle conversion and the 2-, 3- and 4-component vector operations.
#include <cmath>

#include "engine/math/qv_math.h"

// For example, 65537 gives 1, and -1.5 truncates to -1 and wraps to 65535.
qv_angle QvAngleFromUnits(qv_scalar units) {
  // Truncate toward zero, clamped so the conversion is always defined, then wrap.
  if (!(units == units)) return 0;
  // INT32_MAX has no exact float and would round up to 2^31, which overflows the int32 cast. This
  // limit is 2^31 - 128.
  constexpr qv_scalar kLimit = 2147483520.0f;  // largest float below 2^31
  // Both comparisons are false for NaN, so only the early return above keeps NaN from reaching the
  // cast.
  if (units > kLimit) units = kLimit;
  if (units < -kLimit) units = -kLimit;
  // Going through uint32 makes the narrowing a plain modulo 65536 for negative values too.
  return static_cast<qv_angle>(static_cast<uint32_t>(static_cast<int32_t>(units)));
}

// ---------------------------------------------------------------- two components
void QvVector2Copy(qv_vector2* dst, const qv_vector2* src) { *dst = *src; }

qv_vector2* QvVector2Set(qv_vector2* dst, qv_scalar x, qv_scalar y) {
  dst->v[0] = x;
  dst->v[1] = y;
  return dst;
}

qv_vector2* QvVector2SetInt(qv_vector2* dst, int32_t x, int32_t y) {
  // A float holds integers exactly only up to 2^24, so larger coordinates may round: 16777217
  // becomes 16777216.
  return QvVector2Set(dst, qv_scalar(x), qv_scalar(y));
}

qv_vector2* QvVector2SetFloat(qv_vector2* dst, float x, float y) { return QvVector2Set(dst, x, y); }

void QvVector2Negate(qv_vector2* dst, const qv_vector2* src) {
  dst->v[0] = -src->v[0];
  dst->v[1] = -src->v[1];
}

void QvVector2Add(qv_vector2* dst, const qv_vector2* a, const qv_vector2* b) {
  dst->v[0] = a->v[0] + b->v[0];
  dst->v[1] = a->v[1] + b->v[1];
}

// Passing dst as a source works because each component is read before it is written and no other
// component depends on it.
void QvVector2Accumulate(qv_vector2* dst, const qv_vector2* a) { QvVector2Add(dst, dst, a); }

void QvVector2Sub(qv_vector2* dst, const qv_vector2* a, const qv_vector2* b) {
  dst->v[0] = a->v[0] - b->v[0];
  dst->v[1] = a->v[1] - b->v[1];
}

void QvVector2Scale(qv_vector2* dst, const qv_vector2* src, qv_scalar s) {
  dst->v[0] = src->v[0] * s;
  dst->v[1] = src->v[1] * s;
}

void QvVector2InvScale(qv_vector2* dst, const qv_vector2* src, qv_scalar s) {
  // Divides each component instead of multiplying by a reciprocal, so each result is rounded once.
  // There is no guard: s must not be zero, or the components become infinite or NaN.
  dst->v[0] = src->v[0] / s;
  dst->v[1] = src->v[1] / s;
}

qv_scalar QvVector2Dot(const qv_vector2* a, const qv_vector2* b) { return a->v[0] * b->v[0] + a->v[1] * b->v[1]; }

// The squares are formed in float, so components beyond about 1.8e19 overflow to infinity.
qv_scalar QvVector2LengthSquared(const qv_vector2* a) { return QvVector2Dot(a, a); }
qv_scalar QvVector2Length(const qv_vector2* a) { return std::sqrt(QvVector2LengthSquared(a)); }

qv_vector2* QvVector2Normalise(qv_vector2* dst, const qv_vector2* src) {
  qv_scalar l = QvVector2Length(src);
  // Written as a greater-than test so that a NaN length also takes the fallback. A source of (3,
  // 4) has length 5 and gives about (0.6, 0.8).
  if (l > kQvDegenerateLength) {
    // The length is already computed, so dst may be src. One division serves both components.
    QvVector2Scale(dst, src, 1.0f / l);
    return dst;
  }
  return QvVector2Set(dst, 1.0f, 0.0f);
}

// ---------------------------------------------------------------- three components
void QvVector3Copy(qv_vector3* dst, const qv_vector3* src) { *dst = *src; }

qv_vector3* QvVector3Set(qv_vector3* dst, qv_scalar x, qv_scalar y, qv_scalar z) {
  dst->v[0] = x;
  dst->v[1] = y;
  dst->v[2] = z;
  return dst;
}

qv_vector3* QvVector3SetInt(qv_vector3* dst, int32_t x, int32_t y, int32_t z) {
  return QvVector3Set(dst, qv_scalar(x), qv_scalar(y), qv_scalar(z));
}

qv_vector3* QvVector3SetFloat(qv_vector3* dst, float x, float y, float z) { return QvVector3Set(dst, x, y, z); }

void QvVector3Negate(qv_vector3* dst, const qv_vector3* src) {
  // Components are independent, so negating in place is fine.
  for (int i = 0; i < 3; i++) dst->v[i] = -src->v[i];
}

void QvVector3Add(qv_vector3* dst, const qv_vector3* a, const qv_vector3* b) {
  for (int i = 0; i < 3; i++) dst->v[i] = a->v[i] + b->v[i];
}

void QvVector3Accumulate(qv_vector3* dst, const qv_vector3* a) { QvVector3Add(dst, dst, a); }

void QvVector3Sub(qv_vector3* dst, const qv_vector3* a, const qv_vector3* b) {
  for (int i = 0; i < 3; i++) dst->v[i] = a->v[i] - b->v[i];
}

void QvVector3Scale(qv_vector3* dst, const qv_vector3* src, qv_scalar s) {
  for (int i = 0; i < 3; i++) dst->v[i] = src->v[i] * s;
}

void QvVector3InvScale(qv_vector3* dst, const qv_vector3* src, qv_scalar s) {
  for (int i = 0; i < 3; i++) dst->v[i] = src->v[i] / s;
}

qv_scalar QvVector3Dot(const qv_vector3* a, const qv_vector3* b) {
  return a->v[0] * b->v[0] + a->v[1] * b->v[1] + a->v[2] * b->v[2];
}

// Right-handed: (1, 0, 0) x (0, 1, 0) gives (0, 0, 1). The later lines still read the components
// of a and b that the earlier ones would have overwritten, which is why dst must be separate.
void QvVector3Cross(qv_vector3* dst, const qv_vector3* a, const qv_vector3* b) {
  dst->v[0] = a->v[1] * b->v[2] - a->v[2] * b->v[1];
  dst->v[1] = a->v[2] * b->v[0] - a->v[0] * b->v[2];
  dst->v[2] = a->v[0] * b->v[1] - a->v[1] * b->v[0];
}

// Comparing squared lengths gives the same order as comparing lengths and saves the root.
qv_scalar QvVector3LengthSquared(const qv_vector3* a) { return QvVector3Dot(a, a); }
qv_scalar QvVector3Length(const qv_vector3* a) { return std::sqrt(QvVector3LengthSquared(a)); }

qv_vector3* QvVector3Normalise(qv_vector3* dst, const qv_vector3* src) {
  qv_scalar l = QvVector3Length(src);
  // Same rule as the two-component version: tiny and NaN lengths fall through to the fixed
  // direction. LookUpToMatrix34 depends on this for its look and side vectors.
  if (l > kQvDegenerateLength) {
    QvVector3Scale(dst, src, 1.0f / l);
    return dst;
  }
  return QvVector3Set(dst, 1.0f, 0.0f, 0.0f);
}

void QvVector3NormaliseQuick(qv_vector3* dst, const qv_vector3* src) {
  // For (0, 3, 4) the squared length is 25, r is 0.2 and the result is about (0, 0.6, 0.8).
  qv_scalar r = 1.0f / std::sqrt(QvVector3LengthSquared(src));
  // r is zero only when the length is infinite, and scaling by it would wipe out the direction. A
  // zero source makes r infinite and passes this test, so the caller must rule it out.
  if (r != 0.0f) QvVector3Scale(dst, src, r);
}

// ---------------------------------------------------------------- four components
void QvVector4Copy(qv_vector4* dst, const qv_vector4* src) { *dst = *src; }

qv_scalar QvVector4Dot(const qv_vector4* a, const qv_vector4* b) {
  // The fourth component is weighted like the others, with no implied 1 and no divide.
  return a->v[0] * b->v[0] + a->v[1] * b->v[1] + a->v[2] * b->v[2] + a->v[3] * b->v[3];
}
