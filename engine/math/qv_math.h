// The engine's maths: scalars, 16-bit angles, vectors, 3x4/2x3/4x4 matrices,
// actor transforms of seven forms, Euler angles in 24 axis orders,
// quaternions, and the 16.16 fixed-point toolkit with its tables.
//
// Conventions: points are row vectors multiplied on the left, so a x b
// applies a first; row 3 of a 3x4 matrix is the translation. Every
// normalisation treats a length of 2^-22 or less as degenerate and
// substitutes a fixed direction.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- scalars and angles
using qv_scalar = float;
using qv_angle = uint16_t;  // 65536 units = one turn; arithmetic wraps

// Lengths at or below this are degenerate for every normalisation.
constexpr qv_scalar kQvDegenerateLength = 2.3841858e-07f;  // 2^-22

constexpr qv_scalar kQvAngleToRadians = 9.587379924285257e-05f;  // 2pi / 65536
constexpr qv_scalar kQvRadiansToAngle = 10430.378350470453f;     // 65536 / 2pi
constexpr qv_scalar kQvDegreesToAngle = 182.0444f;               // 65536 / 360

// Angle units (any scalar) to an angle: truncated toward zero, then the low
// 16 bits kept. Values beyond the 32-bit range are clamped first; NaN gives 0.
qv_angle QvAngleFromUnits(qv_scalar units);
inline qv_scalar QvAngleToRadians(qv_angle a) { return qv_scalar(a) * kQvAngleToRadians; }
inline qv_angle QvRadiansToAngle(qv_scalar r) { return QvAngleFromUnits(r * kQvRadiansToAngle); }
inline qv_angle QvDegreesToAngle(qv_scalar d) { return QvAngleFromUnits(d * kQvDegreesToAngle); }

// ---------------------------------------------------------------- records
struct qv_vector2 {
  qv_scalar v[2];
};
struct qv_vector3 {
  qv_scalar v[3];
};
struct qv_vector4 {
  qv_scalar v[4];
};  // also planes: unit normal (a, b, c) and d

struct qv_bounds3 {
  qv_vector3 min;
  qv_vector3 max;
};

struct qv_matrix34 {
  qv_scalar m[4][3];
};  // rows 0-2 linear part, row 3 translation
struct qv_matrix23 {
  qv_scalar m[3][2];
};  // rows 0-1 linear part, row 2 translation
struct qv_matrix4 {
  qv_scalar m[4][4];
};

struct qv_quat {
  qv_scalar x, y, z, w;  // w is the scalar part
};

// Euler order byte: bits 0-1 first axis (0 X, 1 Y, 2 Z), bit 2 odd parity,
// bit 3 repeated first axis, bit 4 rotating frame.
enum : uint8_t {
  QV_EULER_XYZ_S = 0,
  QV_EULER_XYX_S = 8,
  QV_EULER_XZY_S = 4,
  QV_EULER_XZX_S = 12,
  QV_EULER_YZX_S = 1,
  QV_EULER_YZY_S = 9,
  QV_EULER_YXZ_S = 5,
  QV_EULER_YXY_S = 13,
  QV_EULER_ZXY_S = 2,
  QV_EULER_ZXZ_S = 10,
  QV_EULER_ZYX_S = 6,
  QV_EULER_ZYZ_S = 14,
  QV_EULER_ZYX_R = 16,
  QV_EULER_XYX_R = 24,
  QV_EULER_YZX_R = 20,
  QV_EULER_XZX_R = 28,
  QV_EULER_XZY_R = 17,
  QV_EULER_YZY_R = 25,
  QV_EULER_ZXY_R = 21,
  QV_EULER_YXY_R = 29,
  QV_EULER_YXZ_R = 18,
  QV_EULER_ZXZ_R = 26,
  QV_EULER_XYZ_R = 22,
  QV_EULER_ZYZ_R = 30,
};

struct qv_euler {
  qv_angle a, b, c;
  uint8_t order;
};

enum : uint16_t {
  QV_TRANSFORM_MATRIX34 = 0,
  QV_TRANSFORM_MATRIX34_LP = 1,  // linear part is a pure rotation
  QV_TRANSFORM_QUAT = 2,
  QV_TRANSFORM_EULER = 3,
  QV_TRANSFORM_LOOK_UP = 4,
  QV_TRANSFORM_TRANSLATION = 5,
  QV_TRANSFORM_IDENTITY = 6,
  QV_TRANSFORM_TYPE_COUNT = 7,
};

// Every form keeps its translation where a matrix keeps row 3, so the
// position of any non-identity transform may be read there.
struct qv_transform {
  uint16_t type;
  union {
    qv_matrix34 mat;
    struct {
      qv_quat q;
      qv_scalar _pad[5];
      qv_vector3 t;
    } quat;
    struct {
      qv_euler e;
      qv_scalar _pad[7];
      qv_vector3 t;
    } euler;
    struct {
      qv_vector3 look;
      qv_vector3 up;
      qv_scalar _pad[3];
      qv_vector3 t;
    } look_up;
    struct {
      qv_scalar _pad[9];
      qv_vector3 t;
    } translate;
  } t;
};

using qv_fixed = int32_t;  // value x 65536

// ---------------------------------------------------------------- vectors
// Destination first; unless noted the destination may also be a source.
void QvVector2Copy(qv_vector2* dst, const qv_vector2* src);
qv_vector2* QvVector2Set(qv_vector2* dst, qv_scalar x, qv_scalar y);
qv_vector2* QvVector2SetInt(qv_vector2* dst, int32_t x, int32_t y);
qv_vector2* QvVector2SetFloat(qv_vector2* dst, float x, float y);
void QvVector2Negate(qv_vector2* dst, const qv_vector2* src);
void QvVector2Add(qv_vector2* dst, const qv_vector2* a, const qv_vector2* b);
void QvVector2Accumulate(qv_vector2* dst, const qv_vector2* a);
void QvVector2Sub(qv_vector2* dst, const qv_vector2* a, const qv_vector2* b);  // a - b
void QvVector2Scale(qv_vector2* dst, const qv_vector2* src, qv_scalar s);
void QvVector2InvScale(qv_vector2* dst, const qv_vector2* src, qv_scalar s);
qv_scalar QvVector2Dot(const qv_vector2* a, const qv_vector2* b);
qv_scalar QvVector2Length(const qv_vector2* a);
qv_scalar QvVector2LengthSquared(const qv_vector2* a);
qv_vector2* QvVector2Normalise(qv_vector2* dst, const qv_vector2* src);  // degenerate: (1, 0)

void QvVector3Copy(qv_vector3* dst, const qv_vector3* src);
qv_vector3* QvVector3Set(qv_vector3* dst, qv_scalar x, qv_scalar y, qv_scalar z);
qv_vector3* QvVector3SetInt(qv_vector3* dst, int32_t x, int32_t y, int32_t z);
qv_vector3* QvVector3SetFloat(qv_vector3* dst, float x, float y, float z);
void QvVector3Negate(qv_vector3* dst, const qv_vector3* src);
void QvVector3Add(qv_vector3* dst, const qv_vector3* a, const qv_vector3* b);
void QvVector3Accumulate(qv_vector3* dst, const qv_vector3* a);
void QvVector3Sub(qv_vector3* dst, const qv_vector3* a, const qv_vector3* b);  // a - b
void QvVector3Scale(qv_vector3* dst, const qv_vector3* src, qv_scalar s);
void QvVector3InvScale(qv_vector3* dst, const qv_vector3* src, qv_scalar s);
qv_scalar QvVector3Dot(const qv_vector3* a, const qv_vector3* b);
void QvVector3Cross(qv_vector3* dst, const qv_vector3* a, const qv_vector3* b);  // dst must not be a or b
qv_scalar QvVector3Length(const qv_vector3* a);
qv_scalar QvVector3LengthSquared(const qv_vector3* a);
qv_vector3* QvVector3Normalise(qv_vector3* dst, const qv_vector3* src);  // degenerate: (1, 0, 0)
// No guard: only for vectors known to be non-zero; an infinite length leaves dst as it was.
void QvVector3NormaliseQuick(qv_vector3* dst, const qv_vector3* src);

void QvVector4Copy(qv_vector4* dst, const qv_vector4* src);
qv_scalar QvVector4Dot(const qv_vector4* a, const qv_vector4* b);

// ---------------------------------------------------------------- 3x4 matrices
// Setting operations overwrite the whole matrix. Pre operations compute
// m = T x m (T acts first), Post operations m = m x T (T acts last).
void QvMatrix34Copy(qv_matrix34* dst, const qv_matrix34* src);
void QvMatrix34Mul(qv_matrix34* out, const qv_matrix34* a, const qv_matrix34* b);  // out is neither a nor b
void QvMatrix34Identity(qv_matrix34* m);
void QvMatrix34RotateX(qv_matrix34* m, qv_angle a);
void QvMatrix34RotateY(qv_matrix34* m, qv_angle a);
void QvMatrix34RotateZ(qv_matrix34* m, qv_angle a);
void QvMatrix34Rotate(qv_matrix34* m, qv_angle a, const qv_vector3* unit_axis);
void QvMatrix34Translate(qv_matrix34* m, qv_scalar x, qv_scalar y, qv_scalar z);
void QvMatrix34Scale(qv_matrix34* m, qv_scalar sx, qv_scalar sy, qv_scalar sz);
void QvMatrix34ShearX(qv_matrix34* m, qv_scalar sy, qv_scalar sz);
void QvMatrix34ShearY(qv_matrix34* m, qv_scalar sx, qv_scalar sz);
void QvMatrix34ShearZ(qv_matrix34* m, qv_scalar sx, qv_scalar sy);
// General inverse: returns the determinant, or 0 with dst untouched when the
// matrix is singular or too ill-conditioned. dst must not be src.
qv_scalar QvMatrix34Inverse(qv_matrix34* dst, const qv_matrix34* src);
void QvMatrix34LPInverse(qv_matrix34* dst, const qv_matrix34* src);  // rotation + translation only; dst != src
// Re-orthonormalises keeping the direction of row 2; row 1 only fixes the roll.
void QvMatrix34LPNormalise(qv_matrix34* dst, const qv_matrix34* src);
void QvMatrix34RollingBall(qv_matrix34* m, int32_t dx, int32_t dy, int32_t radius);
void QvBoundsToMatrix34(qv_matrix34* m, const qv_bounds3* bounds);  // maps the cube -1..1 onto the box
void QvMatrix34Copy4(qv_matrix34* dst, const qv_matrix4* src);
void QvMatrix34ApplyPoint(qv_vector3* dst, const qv_vector3* src, const qv_matrix34* m);
void QvMatrix34ApplyVector(qv_vector3* dst, const qv_vector3* src, const qv_matrix34* m);
void QvMatrix34Apply(qv_vector3* dst, const qv_vector4* src, const qv_matrix34* m);
void QvMatrix34TransposeApplyVector(qv_vector3* dst, const qv_vector3* src, const qv_matrix34* m);
// Moves plane equations: m taken as a 4x4 with last column (0, 0, 0, 1), transposed.
void QvMatrix34TransposeApply(qv_vector4* dst, const qv_vector4* src, const qv_matrix34* m);
void QvMatrix34PreMultiply(qv_matrix34* m, const qv_matrix34* a);
void QvMatrix34PostMultiply(qv_matrix34* m, const qv_matrix34* a);
void QvMatrix34PreRotateX(qv_matrix34* m, qv_angle a);
void QvMatrix34PreRotateY(qv_matrix34* m, qv_angle a);
void QvMatrix34PreRotateZ(qv_matrix34* m, qv_angle a);
void QvMatrix34PostRotateX(qv_matrix34* m, qv_angle a);
void QvMatrix34PostRotateY(qv_matrix34* m, qv_angle a);
void QvMatrix34PostRotateZ(qv_matrix34* m, qv_angle a);
void QvMatrix34PreRotate(qv_matrix34* m, qv_angle a, const qv_vector3* unit_axis);
void QvMatrix34PostRotate(qv_matrix34* m, qv_angle a, const qv_vector3* unit_axis);
void QvMatrix34PreTranslate(qv_matrix34* m, qv_scalar x, qv_scalar y, qv_scalar z);
qv_matrix34* QvMatrix34PostTranslate(qv_matrix34* m, qv_scalar x, qv_scalar y, qv_scalar z);
void QvMatrix34PreScale(qv_matrix34* m, qv_scalar sx, qv_scalar sy, qv_scalar sz);
void QvMatrix34PostScale(qv_matrix34* m, qv_scalar sx, qv_scalar sy, qv_scalar sz);
void QvMatrix34PreShearX(qv_matrix34* m, qv_scalar sy, qv_scalar sz);
void QvMatrix34PreShearY(qv_matrix34* m, qv_scalar sx, qv_scalar sz);
void QvMatrix34PreShearZ(qv_matrix34* m, qv_scalar sx, qv_scalar sy);
void QvMatrix34PostShearX(qv_matrix34* m, qv_scalar sy, qv_scalar sz);
void QvMatrix34PostShearY(qv_matrix34* m, qv_scalar sx, qv_scalar sz);
void QvMatrix34PostShearZ(qv_matrix34* m, qv_scalar sx, qv_scalar sy);

// ---------------------------------------------------------------- 2x3 matrices
void QvMatrix23Copy(qv_matrix23* dst, const qv_matrix23* src);
void QvMatrix23Mul(qv_matrix23* out, const qv_matrix23* a, const qv_matrix23* b);  // out is neither a nor b
void QvMatrix23Identity(qv_matrix23* m);
void QvMatrix23Rotate(qv_matrix23* m, qv_angle a);
void QvMatrix23Translate(qv_matrix23* m, qv_scalar x, qv_scalar y);
void QvMatrix23Scale(qv_matrix23* m, qv_scalar sx, qv_scalar sy);
void QvMatrix23ShearX(qv_matrix23* m, qv_scalar sy);
void QvMatrix23ShearY(qv_matrix23* m, qv_scalar sx);
// General inverse: returns 1/determinant, or 0 with dst untouched on failure.
qv_scalar QvMatrix23Inverse(qv_matrix23* dst, const qv_matrix23* src);
void QvMatrix23LPInverse(qv_matrix23* dst, const qv_matrix23* src);
void QvMatrix23LPNormalise(qv_matrix23* dst, const qv_matrix23* src);
void QvMatrix23ApplyPoint(qv_vector2* dst, const qv_vector2* src, const qv_matrix23* m);
void QvMatrix23ApplyVector(qv_vector2* dst, const qv_vector2* src, const qv_matrix23* m);
void QvMatrix23TransposeApplyVector(qv_vector2* dst, const qv_vector2* src, const qv_matrix23* m);
void QvMatrix23PreMultiply(qv_matrix23* m, const qv_matrix23* a);
void QvMatrix23PostMultiply(qv_matrix23* m, const qv_matrix23* a);
void QvMatrix23PreRotate(qv_matrix23* m, qv_angle a);
void QvMatrix23PostRotate(qv_matrix23* m, qv_angle a);
void QvMatrix23PreTranslate(qv_matrix23* m, qv_scalar x, qv_scalar y);
qv_matrix23* QvMatrix23PostTranslate(qv_matrix23* m, qv_scalar x, qv_scalar y);
void QvMatrix23PreScale(qv_matrix23* m, qv_scalar sx, qv_scalar sy);
void QvMatrix23PostScale(qv_matrix23* m, qv_scalar sx, qv_scalar sy);
void QvMatrix23PreShearX(qv_matrix23* m, qv_scalar sy);
void QvMatrix23PostShearX(qv_matrix23* m, qv_scalar sy);
void QvMatrix23PreShearY(qv_matrix23* m, qv_scalar sx);
void QvMatrix23PostShearY(qv_matrix23* m, qv_scalar sx);

// ---------------------------------------------------------------- 4x4 matrices
void QvMatrix4Copy(qv_matrix4* dst, const qv_matrix4* src);
void QvMatrix4Mul(qv_matrix4* out, const qv_matrix4* a, const qv_matrix4* b);  // out is neither a nor b
void QvMatrix4Identity(qv_matrix4* m);
void QvMatrix4Scale(qv_matrix4* m, qv_scalar sx, qv_scalar sy, qv_scalar sz);
void QvMatrix4ShearZ(qv_matrix4* m, qv_scalar sx, qv_scalar sy);
// Returns the determinant, or 0 when |det| < 2^-22 (dst then holds the adjoint). dst must not be src.
qv_scalar QvMatrix4Inverse(qv_matrix4* dst, const qv_matrix4* src);
void QvMatrix4Adjoint(qv_matrix4* dst, const qv_matrix4* src);  // dst must not be src
qv_scalar QvMatrix4Determinant(const qv_matrix4* m);
void QvMatrix4Perspective(qv_matrix4* m, qv_angle fov, qv_scalar aspect, qv_scalar hither, qv_scalar yon);
void QvMatrix4Apply(qv_vector4* dst, const qv_vector4* src, const qv_matrix4* m);
void QvMatrix4ApplyPoint(qv_vector4* dst, const qv_vector3* src, const qv_matrix4* m);
void QvMatrix4ApplyVector(qv_vector4* dst, const qv_vector3* src, const qv_matrix4* m);
void QvMatrix4TransposeApply(qv_vector4* dst, const qv_vector4* src, const qv_matrix4* m);
void QvMatrix4TransposeApplyPoint(qv_vector4* dst, const qv_vector3* src, const qv_matrix4* m);
void QvMatrix4TransposeApplyVector(qv_vector4* dst, const qv_vector3* src, const qv_matrix4* m);
void QvMatrix4Copy34(qv_matrix4* dst, const qv_matrix34* src);
void QvMatrix4Mul34(qv_matrix4* out, const qv_matrix34* a, const qv_matrix4* b);  // out is not b
void QvMatrix4PreMultiply34(qv_matrix4* m, const qv_matrix34* a);

// Plane through three points; collinear points give (0, 0, 1, p0.z).
// Returns 1, or 0 when the points were degenerate.
int QvPlaneEquation(qv_vector4* plane, const qv_vector3* p0, const qv_vector3* p1, const qv_vector3* p2);

// ---------------------------------------------------------------- transforms
// Type of the product of two transforms (symmetric); unknown types count as general.
uint16_t QvTransformCombineType(uint16_t a, uint16_t b);
void QvTransformToMatrix34(qv_matrix34* m, const qv_transform* xfm);  // unknown type: m untouched
void QvMatrix34PreTransform(qv_matrix34* m, const qv_transform* xfm);
void QvMatrix34PostTransform(qv_matrix34* m, const qv_transform* xfm);
void QvMatrix4PreTransform(qv_matrix4* m, const qv_transform* xfm);
void QvMatrix34ToTransform(qv_transform* xfm, const qv_matrix34* m);      // keeps xfm's type
void QvTransformToTransform(qv_transform* dst, const qv_transform* src);  // into dst's type

// ---------------------------------------------------------------- Euler angles and quaternions
void QvEulerToMatrix34(qv_matrix34* m, const qv_euler* euler);
qv_euler* QvMatrix34ToEuler(qv_euler* euler, const qv_matrix34* m);  // in euler's own order
void QvEulerToMatrix4(qv_matrix4* m, const qv_euler* euler);
qv_euler* QvMatrix4ToEuler(qv_euler* euler, const qv_matrix4* m);
void QvEulerToQuat(qv_quat* q, const qv_euler* euler);
qv_euler* QvQuatToEuler(qv_euler* euler, const qv_quat* q);
void QvQuatMul(qv_quat* out, const qv_quat* a, const qv_quat* b);  // out is neither a nor b
void QvQuatNormalise(qv_quat* dst, const qv_quat* src);            // no guard against zero
void QvQuatInvert(qv_quat* dst, const qv_quat* src);               // for unit quaternions
// Spherical interpolation along the shorter arc plus `spins` extra turns; not renormalised.
void QvQuatSlerp(qv_quat* out, const qv_quat* q, const qv_quat* r, qv_scalar t, int16_t spins);
void QvQuatToMatrix34(qv_matrix34* m, const qv_quat* q);
void QvMatrix34ToQuat(qv_quat* q, const qv_matrix34* m);
void QvQuatToMatrix4(qv_matrix4* m, const qv_quat* q);
void QvMatrix4ToQuat(qv_quat* q, const qv_matrix4* m);

// ---------------------------------------------------------------- fixed point
// Products and sums are formed exactly in 64 bits; ">> n" rounds toward minus
// infinity and "/" truncates toward zero. Results are the low 32 bits:
// overflow and zero divisors are the caller's to avoid.
qv_fixed QvFixedAbs(qv_fixed a);
qv_fixed QvFixedMul(qv_fixed a, qv_fixed b);
qv_fixed QvFixedMac2(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2);
qv_fixed QvFixedMac3(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2, qv_fixed a3, qv_fixed b3);
qv_fixed QvFixedMac4(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2, qv_fixed a3, qv_fixed b3, qv_fixed a4,
                     qv_fixed b4);
qv_fixed QvFixedSqr(qv_fixed a);
qv_fixed QvFixedSqr2(qv_fixed a1, qv_fixed a2);
qv_fixed QvFixedSqr3(qv_fixed a1, qv_fixed a2, qv_fixed a3);
qv_fixed QvFixedSqr4(qv_fixed a1, qv_fixed a2, qv_fixed a3, qv_fixed a4);
qv_fixed QvFixedLength2(qv_fixed a1, qv_fixed a2);  // exact root of the 64-bit sum of squares
qv_fixed QvFixedLength3(qv_fixed a1, qv_fixed a2, qv_fixed a3);
qv_fixed QvFixedLength4(qv_fixed a1, qv_fixed a2, qv_fixed a3, qv_fixed a4);
qv_fixed QvFixedRLength2(qv_fixed a1, qv_fixed a2);  // table reciprocal length
qv_fixed QvFixedRLength3(qv_fixed a1, qv_fixed a2, qv_fixed a3);
qv_fixed QvFixedRLength4(qv_fixed a1, qv_fixed a2, qv_fixed a3, qv_fixed a4);
qv_fixed QvFixedDiv(qv_fixed a, qv_fixed b);
qv_fixed QvFixedDivR(qv_fixed a, qv_fixed b);
qv_fixed QvFixedDivF(qv_fixed a, uint32_t b);  // 1.31 quotient
qv_fixed QvFixedDivFComplement(qv_fixed a, qv_fixed b);
qv_fixed QvFixedMulDiv(qv_fixed a, qv_fixed b, qv_fixed c);
qv_fixed QvFixedMac2Div(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2, qv_fixed c);
qv_fixed QvFixedMac3Div(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2, qv_fixed a3, qv_fixed b3, qv_fixed c);
qv_fixed QvFixedMac4Div(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2, qv_fixed a3, qv_fixed b3, qv_fixed a4,
                        qv_fixed b4, qv_fixed c);
// Each ai is taken as its low 16 bits, a signed 1.15 fraction.
qv_fixed QvFixedFMac2(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2);
qv_fixed QvFixedFMac3(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2, qv_fixed a3, qv_fixed b3);
qv_fixed QvFixedFMac4(qv_fixed a1, qv_fixed b1, qv_fixed a2, qv_fixed b2, qv_fixed a3, qv_fixed b3, qv_fixed a4,
                      qv_fixed b4);
qv_fixed QvFixedRcp(qv_fixed a);
qv_fixed QvFixedSin(qv_angle a);  // table; sin 90 degrees is 65534
qv_fixed QvFixedCos(qv_angle a);
qv_angle QvFixedASin(qv_fixed x);  // x in -1..1 (held there, so no read leaves the table)
qv_angle QvFixedACos(qv_fixed x);
qv_angle QvFixedATan2(qv_fixed y, qv_fixed x);
qv_angle QvFixedATan2Fast(qv_fixed y, qv_fixed x);    // linear inside each octant
uint32_t QvSqrt(uint32_t n);                          // floor of the root
uint32_t QvSqrt64(uint32_t high, uint32_t low);       // floor of the root of high:low
uint32_t QvFastSqrt(uint32_t n);                      // table root, about 8 significant bits
uint32_t QvFastRSqrt(uint32_t n);                     // table 2^32 / root(n); 0 gives 0
uint32_t QvFastRSqrt64(uint32_t high, uint32_t low);  // table 2^32 / root(high:low)
