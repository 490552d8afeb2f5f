// Euler angles in the 24 axis orders, quaternions, and their conversions to and
// from matrices (the classic Euler-angle conversion, transposed for row vectors).
#include <array>
#include <cmath>
#include <utility>

#include "engine/math/qv_math.h"

namespace {

// Axis bookkeeping of an order byte.
struct EulerAxes {
  // Row and column indices into a matrix: i is the first axis, j and k the remaining two, so one
  // set of formulas serves the different orders by permuting its subscripts.
  int i, j, k;
  // odd marks an axis order that is not a cyclic run of X, Y, Z; repeat means the third turn is
  // about the first axis again; rotating means the turns are about the moving axes.
  bool odd, repeat, rotating;
};

// Bits 0-1 of the order byte hold the first axis, bit 2 the parity, bit 3 repeat and bit 4
// rotating. Order 5 (binary 00101) has first axis 1 and odd set, so it picks row 3, {1, 0, 2}: Y,
// X, Z.
EulerAxes AxesOf(uint8_t order) {
  // Rows by first axis then parity; a first-axis field of 3 reads as X.
  static constexpr std::array<std::array<int, 3>, 8> kAxes = {{
      {0, 1, 2},
      {0, 2, 1},
      {1, 2, 0},
      {1, 0, 2},
      {2, 0, 1},
      {2, 1, 0},
      {0, 1, 2},
      {0, 2, 1},
  }};
  bool odd = (order >> 2) & 1;
  const auto& a = kAxes[(order & 3) * 2 + odd];
  return {.i = a[0],
          .j = a[1],
          .k = a[2],
          .odd = odd,
          .repeat = ((order >> 3) & 1) != 0,
          .rotating = ((order >> 4) & 1) != 0};
}

// Negation wraps in 16 bits: 0x4000 becomes 0xC000, and the half turn 0x8000 stays as it is.
qv_angle Negate(qv_angle a) { return qv_angle(-a); }

// Above this the Euler extraction is clear of gimbal lock.
constexpr qv_scalar kGimbalEpsilon = 1.9073486e-06f;  // 2^-19

}  // namespace

void QvEulerToMatrix34(qv_matrix34* m, const qv_euler* euler) {
  EulerAxes ax = AxesOf(euler->order);
  qv_angle a = euler->a, b = euler->b, c = euler->c;
  // Turns about moving axes equal turns about fixed axes taken in reverse order, so exchanging the
  // outer angles lets the fixed-axis formulas serve both.
  if (ax.rotating) std::swap(a, c);
  // The formulas below assume a cyclic axis order; an odd one reverses the sense of each turn.
  if (ax.odd) a = Negate(a), b = Negate(b), c = Negate(c);
  qv_scalar ti = QvAngleToRadians(a), tj = QvAngleToRadians(b), th = QvAngleToRadians(c);
  qv_scalar ci = std::cos(ti), si = std::sin(ti), cj = std::cos(tj), sj = std::sin(tj);
  qv_scalar ch = std::cos(th), sh = std::sin(th);
  qv_scalar cc = ci * ch, cs = ci * sh, sc = si * ch, ss = si * sh;
  int i = ax.i, j = ax.j, k = ax.k;
  auto& r = m->m;
  if (ax.repeat) {
    r[i][i] = cj, r[j][i] = sj * si, r[k][i] = sj * ci;
    r[i][j] = sj * sh, r[j][j] = cc - cj * ss, r[k][j] = -cj * cs - sc;
    r[i][k] = -sj * ch, r[j][k] = cj * sc + cs, r[k][k] = cj * cc - ss;
  } else {
    r[i][i] = cj * ch, r[j][i] = sj * sc - cs, r[k][i] = sj * cc + ss;
    r[i][j] = cj * sh, r[j][j] = sj * ss + cc, r[k][j] = sj * cs - sc;
    r[i][k] = -sj, r[j][k] = cj * si, r[k][k] = cj * ci;
  }
  // The result is a pure rotation, so the translation row is cleared.
  r[3][0] = r[3][1] = r[3][2] = 0;
}

// Inverse of QvEulerToMatrix34. euler->order is an input and must be set before the call. The
// angles may differ from those that built the matrix yet name the same rotation: in order 0, (0,
// 135, 0) degrees comes back as (180, 45, 180).
qv_euler* QvMatrix34ToEuler(qv_euler* euler, const qv_matrix34* m) {
  EulerAxes ax = AxesOf(euler->order);
  int i = ax.i, j = ax.j, k = ax.k;
  const auto& r = m->m;
  qv_scalar a, b, c;
  if (ax.repeat) {
    qv_scalar sy = std::sqrt(r[j][i] * r[j][i] + r[k][i] * r[k][i]);
    b = std::atan2(sy, r[i][i]);
    if (sy > kGimbalEpsilon) {
      a = std::atan2(r[j][i], r[k][i]);
      c = std::atan2(r[i][j], -r[i][k]);
    } else {
      // With the middle turn at a pole, the outer two act about the same line and just their
      // combination can be recovered. It is all given to a, and c is set to zero.
      a = std::atan2(-r[k][j], r[j][j]);
      c = 0;
    }
  } else {
    qv_scalar cy = std::sqrt(r[i][i] * r[i][i] + r[i][j] * r[i][j]);
    b = std::atan2(-r[i][k], cy);
    if (cy > kGimbalEpsilon) {
      a = std::atan2(r[j][k], r[k][k]);
      c = std::atan2(r[i][j], r[i][i]);
    } else {
      a = std::atan2(-r[k][j], r[j][j]);
      c = 0;
    }
  }
  qv_angle ea = QvRadiansToAngle(a), eb = QvRadiansToAngle(b), ec = QvRadiansToAngle(c);
  if (ax.odd) ea = Negate(ea), eb = Negate(eb), ec = Negate(ec);
  // Undo the exchange made when building the matrix. At gimbal lock with a rotating order, the
  // zero therefore lands in euler->a.
  if (ax.rotating) std::swap(ea, ec);
  euler->a = ea, euler->b = eb, euler->c = ec;
  return euler;
}

void QvEulerToMatrix4(qv_matrix4* m, const qv_euler* euler) {
  qv_matrix34 m34;
  QvEulerToMatrix34(&m34, euler);
  QvMatrix4Copy34(m, &m34);
}

qv_euler* QvMatrix4ToEuler(qv_euler* euler, const qv_matrix4* m) {
  qv_matrix34 m34;
  QvMatrix34Copy4(&m34, m);
  return QvMatrix34ToEuler(euler, &m34);
}

void QvEulerToQuat(qv_quat* q, const qv_euler* euler) {
  EulerAxes ax = AxesOf(euler->order);
  qv_angle a = euler->a, c = euler->c;
  if (ax.rotating) std::swap(a, c);
  // Half angles on the 16-bit values: a turn of 270 degrees halves to 135,
  // which names the same rotation as -45.
  qv_angle ha = qv_angle(a >> 1), hb = qv_angle(euler->b >> 1), hc = qv_angle(c >> 1);
  // Negating b here and the j component at the end gives the same quaternion as negating all three
  // angles and then reversing the vector part, as an odd axis order requires.
  if (ax.odd) hb = Negate(hb);
  qv_scalar ti = QvAngleToRadians(ha), tj = QvAngleToRadians(hb), th = QvAngleToRadians(hc);
  qv_scalar ci = std::cos(ti), si = std::sin(ti), cj = std::cos(tj), sj = std::sin(tj);
  qv_scalar ch = std::cos(th), sh = std::sin(th);
  qv_scalar cc = ci * ch, cs = ci * sh, sc = si * ch, ss = si * sh;
  qv_scalar v[3], w;
  if (ax.repeat) {
    v[ax.i] = cj * (cs + sc);
    v[ax.j] = sj * (cc + ss);
    v[ax.k] = sj * (cs - sc);
    w = cj * (cc - ss);
  } else {
    v[ax.i] = cj * sc - sj * cs;
    v[ax.j] = cj * ss + sj * cc;
    v[ax.k] = cj * cs - sj * sc;
    w = cj * cc + sj * ss;
  }
  if (ax.odd) v[ax.j] = -v[ax.j];
  *q = {v[0], v[1], v[2], w};
}

// Goes through a matrix, so q must be of unit length and euler->order must already be set.
qv_euler* QvQuatToEuler(qv_euler* euler, const qv_quat* q) {
  qv_matrix34 m;
  QvQuatToMatrix34(&m, q);
  return QvMatrix34ToEuler(euler, &m);
}

// Hamilton product. With the matrices built by QvQuatToMatrix34, the result turns by b first and
// then by a. The components are written one at a time while the operands are still being read, so
// out must be neither a nor b.
void QvQuatMul(qv_quat* out, const qv_quat* a, const qv_quat* b) {
  out->w = a->w * b->w - a->x * b->x - a->y * b->y - a->z * b->z;
  out->x = a->w * b->x + a->x * b->w + a->y * b->z - a->z * b->y;
  out->y = a->w * b->y + a->y * b->w + a->z * b->x - a->x * b->z;
  out->z = a->w * b->z + a->z * b->w + a->x * b->y - a->y * b->x;
}

// The length is a divisor with no test for zero, so src must not be the zero quaternion. dst may
// be src.
void QvQuatNormalise(qv_quat* dst, const qv_quat* src) {
  qv_scalar r = 1.0f / std::sqrt(src->x * src->x + src->y * src->y + src->z * src->z + src->w * src->w);
  *dst = {src->x * r, src->y * r, src->z * r, src->w * r};
}

// Negating the vector part gives the conjugate, which is the inverse for unit quaternions.
void QvQuatInvert(qv_quat* dst, const qv_quat* src) { *dst = {-src->x, -src->y, -src->z, src->w}; }

void QvQuatSlerp(qv_quat* out, const qv_quat* q, const qv_quat* r, qv_scalar t, int16_t spins) {
  qv_scalar c = q->x * r->x + q->y * r->y + q->z * r->z + q->w * r->w;
  qv_quat rr = *r;
  // A quaternion and its negative name the same rotation, so flipping r when the dot product is
  // negative takes the shorter arc.
  if (c < 0) {
    rr = {-r->x, -r->y, -r->z, -r->w};
    c = -c;
  }
  qv_scalar scale0, scale1;
  // Near-equal inputs blend linearly, ignoring spins. This keeps omega at about five angle units
  // or more, so sin_omega stays clear of zero, and a c rounded above 1 does not reach acos.
  if (1.0f - c > 1.1920929e-07f) {  // 2^-23
    // Angles pass through the 16-bit form; one spin adds 32766 units.
    qv_angle omega = QvRadiansToAngle(std::acos(c));
    qv_scalar sin_omega = std::sin(QvAngleToRadians(omega));
    // With no spins, t = 0 gives phi = 0 and weights 1 and 0, while t = 1 gives phi = omega and
    // weights 0 and 1.
    qv_scalar phi = (qv_scalar(omega) + qv_scalar(spins) * 32766.0f) * t;
    scale0 = std::sin(QvAngleToRadians(QvAngleFromUnits(qv_scalar(omega) - phi))) / sin_omega;
    scale1 = std::sin(QvAngleToRadians(QvAngleFromUnits(phi))) / sin_omega;
  } else {
    scale0 = 1.0f - t;
    scale1 = t;
  }
  qv_quat qq = *q;
  *out = {scale0 * qq.x + scale1 * rr.x, scale0 * qq.y + scale1 * rr.y, scale0 * qq.z + scale1 * rr.z,
          scale0 * qq.w + scale1 * rr.w};
}

// Assumes a unit quaternion; the diagonal relies on x*x + y*y + z*z + w*w being 1.
void QvQuatToMatrix34(qv_matrix34* m, const qv_quat* q) {
  qv_scalar x = q->x, y = q->y, z = q->z, w = q->w;
  *m = {{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
         {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
         {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)},
         {0, 0, 0}}};
}

void QvMatrix34ToQuat(qv_quat* q, const qv_matrix34* m) {
  const auto& r = m->m;
  qv_scalar tr = r[0][0] + r[1][1] + r[2][2];
  // For a rotation the trace plus one is 4w², so s is 2w and is at least 1 here, a good divisor
  // for the other components.
  if (tr >= 0) {
    qv_scalar s = std::sqrt(tr + 1.0f);
    qv_scalar h = 0.5f / s;
    *q = {(r[1][2] - r[2][1]) * h, (r[2][0] - r[0][2]) * h, (r[0][1] - r[1][0]) * h, s * 0.5f};
    return;
  }
  // With a negative trace w may be near zero, so the largest diagonal element picks the largest
  // vector component as divisor instead. A half turn about X has diagonal 1, -1, -1: i is 0, s is
  // 2, and the result is (1, 0, 0, 0).
  int i = 0;
  if (r[1][1] > r[0][0]) i = 1;
  if (r[2][2] > r[i][i]) i = 2;
  // j and k follow i cyclically, which keeps the sign of w right in the final difference.
  int j = (i + 1) % 3, k = (j + 1) % 3;
  qv_scalar s = std::sqrt(r[i][i] - (r[j][j] + r[k][k]) + 1.0f);
  qv_scalar h = 0.5f / s;
  qv_scalar v[3];
  v[i] = s * 0.5f;
  v[j] = (r[i][j] + r[j][i]) * h;
  v[k] = (r[i][k] + r[k][i]) * h;
  *q = {v[0], v[1], v[2], (r[j][k] - r[k][j]) * h};
}

void QvQuatToMatrix4(qv_matrix4* m, const qv_quat* q) {
  qv_matrix34 m34;
  QvQuatToMatrix34(&m34, q);
  QvMatrix4Copy34(m, &m34);
}

// Reads the rotation from the upper 3x3 part; the translation row and last column have no effect.
void QvMatrix4ToQuat(qv_quat* q, const qv_matrix4* m) {
  qv_matrix34 m34;
  QvMatrix34Copy4(&m34, m);
  QvMatrix34ToQuat(q, &m34);
}
