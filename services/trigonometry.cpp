// Table trigonometry: quadrant rules over the quarter-wave sine table, the
// bisection inverse sines and the octant arctangent, and rotation builders.
#include "services/trigonometry.h"

#include <cmath>

// Answers sines and cosines by folding an angle into one quarter wave of whole-degree entries, and
// inverts them by searching the same entries. Degrees pass through NormaliseDegrees and 16-bit
// angles through AngleToDegrees, and either result is a valid input for TableSin and TableCos. The
// arctangent does not use the table but interpolates on the ratio of the components. The matrix
// setters take their cosine and sine from these lookups, and the Pre and Post functions build such
// a rotation and multiply it into the caller's matrix. The table is constant, so no call depends
// on an earlier one.
const float kSine_table[kSine_table_size] = {
    0.0f,      0.017452f, 0.034899f, 0.052336f, 0.069756f, 0.087156f, 0.104528f, 0.121869f, 0.139173f, 0.156434f,
    0.173648f, 0.190809f, 0.207912f, 0.224951f, 0.241922f, 0.258819f, 0.275637f, 0.292372f, 0.309017f, 0.325568f,
    0.342020f, 0.358368f, 0.374607f, 0.390731f, 0.406737f, 0.422618f, 0.438371f, 0.453990f, 0.469472f, 0.484810f,
    0.500000f, 0.515038f, 0.529919f, 0.544639f, 0.559193f, 0.573576f, 0.587785f, 0.601815f, 0.615661f, 0.629320f,
    0.642788f, 0.656059f, 0.669131f, 0.681998f, 0.694658f, 0.707107f, 0.719340f, 0.731354f, 0.743145f, 0.754710f,
    0.766044f, 0.777146f, 0.788011f, 0.798636f, 0.809017f, 0.819152f, 0.829038f, 0.838671f, 0.848048f, 0.857167f,
    0.866025f, 0.874620f, 0.882948f, 0.891007f, 0.898794f, 0.906308f, 0.913545f, 0.920505f, 0.927184f, 0.933580f,
    0.939693f, 0.945519f, 0.951057f, 0.956305f, 0.961262f, 0.965926f, 0.970296f, 0.974370f, 0.978148f, 0.981627f,
    0.984808f, 0.987688f, 0.990268f, 0.992546f, 0.994522f, 0.996195f, 0.997564f, 0.998630f, 0.999391f, 0.999848f,
    1.0f,
};

int NormaliseDegrees(int degrees) {
  // Widened so that the most negative int has a magnitude.
  long long d = degrees;
  // For example, -450 gives 360 - 90 = 270. A result of 360 is allowed, since the table functions
  // fold it to index 0 or 90.
  return d >= 0 ? static_cast<int>(d % 360) : static_cast<int>(360 - (-d) % 360);
}

// angle x 360 / 65536, truncated: exact in integers.
int AngleToDegrees(qv_angle angle) { return static_cast<int>(angle) * 45 / 8192; }

namespace {

// Needs d in 0..360, and each branch then gives an index in 0..90. For 210 it returns
// -kSine_table[30], which is -0.5.
float TableSin(int d) {
  if (d <= 90) return kSine_table[d];
  if (d <= 180) return kSine_table[180 - d];
  if (d <= 270) return -kSine_table[d - 180];
  return -kSine_table[360 - d];
}

// Reads the sine table from the other end, as cos d = sin(90 - d). For 120 it returns
// -kSine_table[30] = -0.5, and for 300 kSine_table[30] = 0.5.
float TableCos(int d) {
  if (d <= 90) return kSine_table[90 - d];
  if (d <= 180) return -kSine_table[d - 90];
  if (d <= 270) return -kSine_table[270 - d];
  return kSine_table[d - 270];
}

// The bisection over the table for 0 <= x <= 1: sin t >= t / 90 up to 90
// degrees and the gap stays below 19 degrees, so the answer lies in
// [90x - 19, 90x]. With x at most 1 every index stays within the table.
float BisectArcSin(float x) {
  // Without the floor at 0 a small x would give a negative index: x = 0.1 would start at -10.
  float lo = std::fmax(90.0f * x - 19.0f, 0.0f);
  float hi = 90.0f * x;
  // The gap starts at 19 or less, so five halvings are enough. For x = 0.5 the interval 26..45
  // shrinks to 30.75..31.34375 and 30.75 is returned. For x = 1 the result is 89.40625, not 90.
  while (hi - lo >= 1.0f) {
    float mid = (hi + lo) * 0.5f;
    if (kSine_table[static_cast<int>(mid)] > x)
      hi = mid;
    else
      lo = mid;
  }
  return lo;
}

// The table's domain: outside -1..1 the bisection would index past its end.
float HeldToUnit(float x) { return std::isnan(x) ? 0.0f : std::fmin(std::fmax(x, -1.0f), 1.0f); }

// The octant arctangent in units of one octant (0..8).
float Octants(float y, float x) {
  // Needs x other than 0. The smaller component is divided by the larger, so the ratio used stays
  // within 0..1, and the quadrant decides whether it is added to or taken from an even octant. For
  // y = 1, x = 2 the result is 0.5 (22.5 degrees); for y = 2, x = 1 it is 2 - 0.5 = 1.5 (67.5
  // degrees).
  float ax = std::fabs(x), ay = std::fabs(y);
  bool flat = ax >= ay;
  // One of these may divide by zero: with y = 0, q is infinite, but flat is then true and only r
  // is used.
  float r = ay / ax, q = ax / ay;
  if (x > 0.0f && y >= 0.0f) return flat ? r : 2.0f - q;
  if (x < 0.0f && y >= 0.0f) return flat ? 4.0f - r : 2.0f + q;
  if (x < 0.0f) return flat ? 4.0f + r : 6.0f - q;
  return flat ? 8.0f - r : 6.0f + q;
}

void Rows(qv_matrix34* m, float a0, float a1, float a2, float b0, float b1, float b2, float c0, float c1, float c2) {
  *m = qv_matrix34{{{a0, a1, a2}, {b0, b1, b2}, {c0, c1, c2}, {0.0f, 0.0f, 0.0f}}};
}

// Returns the result of a setter by value, so that the single-axis Pre and Post functions fit in
// one expression.
qv_matrix34 Built(void (*build)(qv_matrix34*, qv_angle), qv_angle angle) {
  qv_matrix34 r;
  build(&r, angle);
  return r;
}

// The product goes to a local first because m is also an operand, and writing into it directly
// could overwrite values still to be read.
void PreMultiply(qv_matrix34* m, const qv_matrix34& r) {
  qv_matrix34 product;
  QvMatrix34Mul(&product, &r, m);
  QvMatrix34Copy(m, &product);
}

void PostMultiply(qv_matrix34* m, const qv_matrix34& r) {
  qv_matrix34 product;
  QvMatrix34Mul(&product, m, &r);
  QvMatrix34Copy(m, &product);
}

}  // namespace

float SinDegrees(int degrees) { return TableSin(NormaliseDegrees(degrees)); }
float CosDegrees(int degrees) { return TableCos(NormaliseDegrees(degrees)); }

float TanDegrees(int degrees) {
  int d = NormaliseDegrees(degrees);
  // At 270 degrees the sine is -1 and the cosine -0, so the quotient is positive infinity, as it
  // is at 90.
  return TableSin(d) / TableCos(d);
}

float SinAngle(qv_angle angle) { return TableSin(AngleToDegrees(angle)); }
float CosAngle(qv_angle angle) { return TableCos(AngleToDegrees(angle)); }

// Truncation makes every angle from 16384 to 16566 count as 90 degrees, so all of them give
// infinity.
float TanAngle(qv_angle angle) {
  int d = AngleToDegrees(angle);
  return TableSin(d) / TableCos(d);
}

float ArcSinDegrees(float x) {
  x = HeldToUnit(x);
  // The bisection handles only 0..1, so a negative x uses the odd symmetry of the sine.
  return x < 0.0f ? -BisectArcSin(-x) : BisectArcSin(x);
}

float ArcCosDegrees(float x) {
  x = HeldToUnit(x);
  // Taken from 90 degrees minus the arcsine: 0.5 gives 90 - 30.75 = 59.25 and -0.5 gives 120.75.
  // For x = 1 it is 0.59375, not 0.
  return x >= 0.0f ? 90.0f - BisectArcSin(x) : BisectArcSin(-x) + 90.0f;
}

float ArcTan2Degrees(float y, float x) {
  // The y axis is settled here because the quadrant tests in Octants have no case for x = 0.
  if (x == 0.0f) return y < 0.0f ? 270.0f : y > 0.0f ? 90.0f : 0.0f;
  return 45.0f * Octants(y, x);
}

qv_angle ArcTan2Angle(float y, float x) {
  // These lie just short of the quarter turns 49152 and 16384, so AngleToDegrees truncates them to
  // 269 and 89.
  if (x == 0.0f) return y < 0.0f ? 49140 : y > 0.0f ? 16380 : 0;
  float units = 8192.0f * Octants(y, x);
  // Held inside the angle range before the conversion (NaN gives 0).
  if (!(units > 0.0f)) return 0;
  // A tiny negative y beside a positive x can round 8 - r up to 8, which is 65536 units and one
  // more than the angle type holds.
  return static_cast<qv_angle>(static_cast<int>(std::fmin(units, 65535.0f)));
}

// Both values come from the same whole degree, so an angle below 183 units gives the identity.
void SetMatrix34RotateX(qv_matrix34* m, qv_angle angle) {
  float c = CosAngle(angle), s = SinAngle(angle);
  Rows(m, 1.0f, 0.0f, 0.0f, 0.0f, c, s, 0.0f, -s, c);
}

void SetMatrix34RotateY(qv_matrix34* m, qv_angle angle) {
  float c = CosAngle(angle), s = SinAngle(angle);
  Rows(m, c, 0.0f, -s, 0.0f, 1.0f, 0.0f, s, 0.0f, c);
}

void SetMatrix34RotateZ(qv_matrix34* m, qv_angle angle) {
  float c = CosAngle(angle), s = SinAngle(angle);
  Rows(m, c, s, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 1.0f);
}

// The axis must have unit length, or the matrix also scales and skews. With axis (0, 0, 1) the
// rows reduce to those of SetMatrix34RotateZ.
void AxisRotationMatrix(qv_matrix34* m, qv_angle angle, const qv_vector3* axis) {
  float c = CosAngle(angle), s = SinAngle(angle), t = 1.0f - c;
  float x = axis->v[0], y = axis->v[1], z = axis->v[2];
  Rows(m, c + t * x * x, t * x * y + s * z, t * x * z - s * y,  //
       t * x * y - s * z, c + t * y * y, t * y * z + s * x,     //
       t * x * z + s * y, t * y * z - s * x, c + t * z * z);
}

// The rotation has no translation and acts first, so m turns about its own origin and keeps its
// translation row.
void PreRotateMatrix34X(qv_matrix34* m, qv_angle angle) { PreMultiply(m, Built(SetMatrix34RotateX, angle)); }
void PreRotateMatrix34Y(qv_matrix34* m, qv_angle angle) { PreMultiply(m, Built(SetMatrix34RotateY, angle)); }
void PreRotateMatrix34Z(qv_matrix34* m, qv_angle angle) { PreMultiply(m, Built(SetMatrix34RotateZ, angle)); }
// The rotation acts last, so the translation row of m is turned about the outer origin as well.
void PostRotateMatrix34X(qv_matrix34* m, qv_angle angle) { PostMultiply(m, Built(SetMatrix34RotateX, angle)); }
void PostRotateMatrix34Y(qv_matrix34* m, qv_angle angle) { PostMultiply(m, Built(SetMatrix34RotateY, angle)); }
void PostRotateMatrix34Z(qv_matrix34* m, qv_angle angle) { PostMultiply(m, Built(SetMatrix34RotateZ, angle)); }

// The axis is given in the local frame of m, since the rotation is applied before m.
void PreRotateMatrix34Axis(qv_matrix34* m, qv_angle angle, const qv_vector3* axis) {
  qv_matrix34 r;
  AxisRotationMatrix(&r, angle, axis);
  PreMultiply(m, r);
}

// Here the axis is given in the frame that m maps into.
void PostRotateMatrix34Axis(qv_matrix34* m, qv_angle angle, const qv_vector3* axis) {
  qv_matrix34 r;
  AxisRotationMatrix(&r, angle, axis);
  PostMultiply(m, r);
}

void SetMatrix23Rotate(qv_matrix23* m, qv_angle angle) {
  float c = CosAngle(angle), s = SinAngle(angle);
  *m = qv_matrix23{{{c, s}, {-s, c}, {0.0f, 0.0f}}};
}

// Uses a separate product for the same reason as PreMultiply.
void PreRotateMatrix23(qv_matrix23* m, qv_angle angle) {
  qv_matrix23 r, product;
  SetMatrix23Rotate(&r, angle);
  QvMatrix23Mul(&product, &r, m);
  QvMatrix23Copy(m, &product);
}

void PostRotateMatrix23(qv_matrix23* m, qv_angle angle) {
  qv_matrix23 r, product;
  SetMatrix23Rotate(&r, angle);
  QvMatrix23Mul(&product, m, &r);
  QvMatrix23Copy(m, &product);
}
