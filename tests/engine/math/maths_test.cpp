// Vectors, matrices, transforms, Euler angles, quaternions and fixed point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/math/qv_math.h"

namespace {

// Checks the maths library against known values, against identities such as a matrix times its
// inverse, and against double-precision results from the standard library. Degenerate input gets
// particular attention: zero vectors, tiny determinants, gimbal lock and out-of-range arguments
// have prescribed results. Matrices hold their translation in the last row and act on row vectors,
// so the left factor of a product applies first. Angles are 16-bit fractions of a turn, 0x4000
// being 90 degrees, and are compared around the circle. The tests share helpers but no state, and
// the random ones seed their own generators.
constexpr float kPi = 3.14159265358979f;

// Compares the 4 rows of 3 stored elements and carries on after a mismatch, so one run shows the
// full pattern of wrong elements. A tolerance of 0 demands equal values.
void ExpectMatrixNear(const qv_matrix34& a, const qv_matrix34& b, float tol) {
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 3; j++) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << "element " << i << "," << j;
  }
}

qv_matrix34 Identity34() {
  qv_matrix34 m;
  QvMatrix34Identity(&m);
  return m;
}

// Smallest distance between two angles around the circle.
int AngleDistance(qv_angle a, qv_angle b) {
  // The mask folds the difference into one turn, and the longer way round is replaced by the
  // shorter. For 0xFFFF and 1 the masked difference is 0xFFFE, above half a turn, so the result is
  // 0x10000 - 0xFFFE = 2.
  int d = (a - b) & 0xFFFF;
  return d > 0x8000 ? 0x10000 - d : d;
}

// ---------------------------------------------------------------- vectors and angles
TEST(Vectors, NormaliseSubstitutesFixedDirectionWhenDegenerate) {
  struct Case {
    qv_vector3 in, out;
  };
  // This length still gets the substitute (1, 0, 0), while twice the length normalises to (0, 1,
  // 0). Together the two cases pin down the side of the limit on which equality falls.
  const float edge = 2.3841858e-07f;  // exactly 2^-22: degenerate (strict test)
  const Case cases[] = {
      {{{0, 0, 0}}, {{1, 0, 0}}},       {{{0, 1e-8f, 0}}, {{1, 0, 0}}},    {{{0, edge, 0}}, {{1, 0, 0}}},
      {{{0, 3, 4}}, {{0, 0.6f, 0.8f}}}, {{{0, 2 * edge, 0}}, {{0, 1, 0}}},
  };
  for (const Case& c : cases) {
    qv_vector3 d;
    // The function returns its destination, which lets callers nest it in other calls.
    EXPECT_EQ(QvVector3Normalise(&d, &c.in), &d);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(d.v[i], c.out.v[i]);
  }
  qv_vector2 z2 = {{0, 0}}, d2;
  QvVector2Normalise(&d2, &z2);
  EXPECT_EQ(d2.v[0], 1.0f);
  EXPECT_EQ(d2.v[1], 0.0f);
}

TEST(Vectors, SubtractsSecondFromFirstAndSetsFromIntegers) {
  qv_vector3 a = {{5, 5, 5}}, b = {{1, 2, 3}}, d;
  QvVector3Sub(&d, &a, &b);
  EXPECT_EQ(d.v[0], 4);
  EXPECT_EQ(d.v[2], 2);
  QvVector3SetInt(&d, -3, 0, 7);
  EXPECT_EQ(d.v[0], -3.0f);
  EXPECT_EQ(d.v[1], 0.0f);
  EXPECT_EQ(d.v[2], 7.0f);
  // The order of the operands matters: X cross Y gives +Z, and swapping them would give -1 here.
  qv_vector3 x = {{1, 0, 0}}, y = {{0, 1, 0}};
  QvVector3Cross(&d, &x, &y);
  EXPECT_EQ(d.v[2], 1.0f);
}

TEST(Angles, ConvertWithTruncationAndWrap) {
  EXPECT_FLOAT_EQ(QvAngleToRadians(0x4000), kPi / 2);
  EXPECT_EQ(QvRadiansToAngle(kPi / 2), 16384);
  // A negative angle wraps into the unsigned range: -16384 + 65536 = 49152, which is 0xC000.
  EXPECT_EQ(QvRadiansToAngle(-kPi / 2), 0xC000);
  // 2147483520 is the largest float below 2^31. Converting a larger float to a 32-bit int is
  // undefined in C++, so the function must limit its input first, and both arguments then give the
  // same angle.
  EXPECT_EQ(QvAngleFromUnits(1e30f), QvAngleFromUnits(2147483520.0f));  // clamped, not undefined
  EXPECT_EQ(QvAngleFromUnits(NAN), 0);
}

// ---------------------------------------------------------------- matrices
TEST(Matrix34, InverseRejectsTinyDeterminantsAndKeepsDestination) {
  qv_matrix34 m, d;
  // The determinant is the product of the scales, about 1e-9, which counts as singular. The return
  // value 0 signals that, and the destination must keep its earlier content, which is why it is
  // filled with a known translation first.
  QvMatrix34Scale(&m, 1e-3f, 1e-3f, 1e-3f);
  QvMatrix34Translate(&d, 7, 8, 9);
  const qv_matrix34 before = d;
  EXPECT_EQ(QvMatrix34Inverse(&d, &m), 0.0f);
  EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);

  QvMatrix34Scale(&m, 2, 2, 2);
  // On success the determinant of the source is returned, 2 * 2 * 2 = 8 here. The reflection below
  // returns -1, so callers should test for 0 and not for a positive value.
  EXPECT_FLOAT_EQ(QvMatrix34Inverse(&d, &m), 8.0f);
  EXPECT_FLOAT_EQ(d.m[0][0], 0.5f);
  EXPECT_FLOAT_EQ(d.m[2][2], 0.5f);

  QvMatrix34Scale(&m, -1, 1, 1);
  EXPECT_FLOAT_EQ(QvMatrix34Inverse(&d, &m), -1.0f);
}

TEST(Matrix34, InverseTimesMatrixIsIdentityForAffineAndRigidMatrices) {
  // A fixed seed repeats the same matrices on the next run, so a failure can be reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-3, 3);
  std::uniform_int_distribution<int> ang(0, 65535);
  for (int n = 0; n < 50; n++) {
    // Affine: rotation, non-uniform scale, shear and translation.
    qv_matrix34 m, inv, prod;
    QvMatrix34RotateX(&m, qv_angle(ang(rng)));
    QvMatrix34PostRotateY(&m, qv_angle(ang(rng)));
    // The scales stay at least 0.5 in magnitude, which keeps the determinant at 0.125 or more in
    // size and clear of the singular limit. The negative Z scale makes it a mirror image, so
    // inverses of left-handed matrices are covered as well.
    QvMatrix34PostScale(&m, 0.5f + std::fabs(u(rng)), 0.5f + std::fabs(u(rng)), -0.5f - std::fabs(u(rng)));
    QvMatrix34PostShearX(&m, u(rng) / 3, u(rng) / 3);
    QvMatrix34PostTranslate(&m, u(rng), u(rng), u(rng));
    ASSERT_NE(QvMatrix34Inverse(&inv, &m), 0.0f);
    QvMatrix34Mul(&prod, &inv, &m);
    ExpectMatrixNear(prod, Identity34(), 1e-4f);
    QvMatrix34Mul(&prod, &m, &inv);
    ExpectMatrixNear(prod, Identity34(), 1e-4f);

    // Length-preserving: rotation about an arbitrary axis plus translation.
    qv_vector3 axis = {{u(rng), u(rng), u(rng)}};
    // Source and destination are the same vector, so the function must not overwrite a component
    // before it has finished using it.
    QvVector3Normalise(&axis, &axis);
    QvMatrix34Rotate(&m, qv_angle(ang(rng)), &axis);
    QvMatrix34PostTranslate(&m, u(rng), u(rng), u(rng));
    // This inverse is valid only for matrices that preserve lengths, which is why m is rebuilt
    // from a rotation and a translation and the scaled, sheared one is not reused.
    QvMatrix34LPInverse(&inv, &m);
    QvMatrix34Mul(&prod, &m, &inv);
    ExpectMatrixNear(prod, Identity34(), 1e-5f);

    // 4x4 general inverse.
    qv_matrix4 m4, i4, p4;
    for (auto& row : m4.m) {
      for (auto& e : row) e = u(rng);
    }
    // Near-singular matrices magnify rounding error beyond the 1e-3 tolerance, so they are left
    // out. The continue ends the whole pass, so a check added after this block would be skipped
    // for them too.
    if (std::fabs(QvMatrix4Determinant(&m4)) < 0.1f) continue;
    ASSERT_NE(QvMatrix4Inverse(&i4, &m4), 0.0f);
    QvMatrix4Mul(&p4, &m4, &i4);
    for (int i = 0; i < 4; i++) {
      for (int j = 0; j < 4; j++) EXPECT_NEAR(p4.m[i][j], i == j ? 1.0f : 0.0f, 1e-3f);
    }
  }
}

TEST(Matrix23, InverseOfScaleWithTranslationAndReflection) {
  qv_matrix23 m, d;
  QvMatrix23Scale(&m, 2, 4);
  QvMatrix23PostTranslate(&m, 2, 4);
  // Unlike the 3D version, this returns the reciprocal of the determinant: 1 / (2 * 4) = 0.125.
  // Undoing x * 2 + 2 gives x * 0.5 - 1, and y likewise gives y * 0.25 - 1, hence the -1 in both
  // translation elements.
  EXPECT_FLOAT_EQ(QvMatrix23Inverse(&d, &m), 0.125f);
  EXPECT_FLOAT_EQ(d.m[0][0], 0.5f);
  EXPECT_FLOAT_EQ(d.m[1][1], 0.25f);
  EXPECT_FLOAT_EQ(d.m[2][0], -1.0f);
  EXPECT_FLOAT_EQ(d.m[2][1], -1.0f);
  QvMatrix23Scale(&m, -1, 1);
  EXPECT_NE(QvMatrix23Inverse(&d, &m), 0.0f);
  QvMatrix23Scale(&m, 1e-4f, 1e-4f);
  EXPECT_EQ(QvMatrix23Inverse(&d, &m), 0.0f);
}

TEST(Matrices, DegenerateNormalisationsSubstituteFixedDirections) {
  qv_matrix34 m = Identity34(), d;
  // Clears the third row, which has no direction left to normalise and must become (1, 0, 0). In
  // the 2D matrix below it is the second row that is empty, and the translation has to pass
  // through unchanged.
  m.m[2][0] = m.m[2][1] = m.m[2][2] = 0;
  QvMatrix34LPNormalise(&d, &m);
  EXPECT_EQ(d.m[2][0], 1.0f);
  EXPECT_EQ(d.m[2][1], 0.0f);
  EXPECT_EQ(d.m[2][2], 0.0f);

  qv_matrix23 m23 = {{{1, 0}, {0, 0}, {3, 4}}}, d23;
  QvMatrix23LPNormalise(&d23, &m23);
  EXPECT_EQ(d23.m[1][0], 1.0f);
  EXPECT_EQ(d23.m[1][1], 0.0f);
  EXPECT_EQ(d23.m[2][0], 3.0f);

  // The three points lie on one line, so they define no normal and (0, 0, 1) is substituted. The
  // last element is the dot product of that normal with p0, which is 3, positive and not negated.
  qv_vector3 p0 = {{1, 2, 3}}, p1 = {{2, 3, 4}}, p2 = {{3, 4, 5}};
  qv_vector4 plane;
  QvPlaneEquation(&plane, &p0, &p1, &p2);
  EXPECT_EQ(plane.v[0], 0.0f);
  EXPECT_EQ(plane.v[1], 0.0f);
  EXPECT_EQ(plane.v[2], 1.0f);
  EXPECT_EQ(plane.v[3], 3.0f);

  qv_transform look = {};
  look.type = QV_TRANSFORM_LOOK_UP;
  look.t.look_up.up = {{0, 1, 0}};
  QvTransformToMatrix34(&m, &look);
  // Row 2 holds the negated look direction, so the zero look vector, replaced by (1, 0, 0), shows
  // up as -1.
  EXPECT_EQ(m.m[2][0], -1.0f);  // looks along the fallback (1, 0, 0)
}

TEST(Matrices, RollingBallPerspectiveAndTranslations) {
  qv_matrix34 m, r;
  QvMatrix34RollingBall(&m, 0, 0, 50);
  ExpectMatrixNear(m, Identity34(), 0);
  // A drag equal to the radius turns the ball by the arctangent of 50 / 50, which is 45 degrees or
  // 0x2000, about the Y axis. A drag of zero has no axis and must give the exact identity.
  QvMatrix34RollingBall(&m, 50, 0, 50);
  QvMatrix34RotateY(&r, 0x2000);
  ExpectMatrixNear(m, r, 1e-6f);

  qv_matrix4 p;
  // With a 90 degree field of view the scale is the cotangent of 45 degrees, which is 1. The -1 in
  // column 3 of row 2 makes the resulting w the negated z, as a perspective divide looking down -Z
  // needs.
  QvMatrix4Perspective(&p, 0x4000, 1, 1, 10);
  EXPECT_NEAR(p.m[0][0], 1.0f, 1e-6f);
  EXPECT_NEAR(p.m[1][1], 1.0f, 1e-6f);
  EXPECT_EQ(p.m[2][3], -1.0f);
  EXPECT_EQ(p.m[3][3], 0.0f);

  // PostTranslate adds in parent space; PreTranslate moves along the matrix's own axes.
  QvMatrix34RotateZ(&m, 0x4000);
  QvMatrix34PostTranslate(&m, 1, 0, 0);
  QvMatrix34PostTranslate(&m, 1, 0, 0);
  EXPECT_FLOAT_EQ(m.m[3][0], 2.0f);
  // After the quarter turn the matrix's own X axis points along the parent's Y. The step therefore
  // leaves x at 2 and raises y to 1.
  QvMatrix34PreTranslate(&m, 1, 0, 0);
  EXPECT_NEAR(m.m[3][0], 2.0f, 1e-6f);
  EXPECT_NEAR(m.m[3][1], 1.0f, 1e-6f);
}

TEST(Matrices, PlaneMovesWithTransposeApply) {
  // The plane z = 2 moved by the inverse transpose of a translation.
  qv_matrix34 t, inv;
  QvMatrix34Translate(&t, 0, 0, 5);
  QvMatrix34LPInverse(&inv, &t);
  qv_vector4 plane = {{0, 0, 1, -2}}, moved;  // a.x + b.y + c.z + d = 0 form
  // The inverse moves by -5, so the last element becomes -2 - 5 = -7, the plane z = 7. Passing t
  // itself would give -2 + 5 = 3 and move the plane the wrong way.
  QvMatrix34TransposeApply(&moved, &plane, &inv);
  EXPECT_FLOAT_EQ(moved.v[3], -7.0f);
}

// ---------------------------------------------------------------- transforms
TEST(Transforms, ProductTypeTable) {
  // The table is symmetric. Type 0 absorbs whatever it meets and type 6 leaves the other operand's
  // type unchanged. Two operands of type 2 give type 1, while type 2 with type 5 stays type 2. A
  // renumbering of the types would have to be carried over here.
  const uint16_t expected[7][7] = {
      {0, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 2, 2}, {0, 1, 1, 1, 1, 3, 3},
      {0, 1, 1, 1, 1, 4, 4}, {0, 1, 2, 3, 4, 5, 5}, {0, 1, 2, 3, 4, 5, 6},
  };
  for (uint16_t a = 0; a < 7; a++) {
    for (uint16_t b = 0; b < 7; b++) {
      EXPECT_EQ(QvTransformCombineType(a, b), expected[a][b]) << a << "x" << b;
    }
  }
  // 9 is outside the table, and an unknown type must fall back to the general matrix instead of
  // being used as an index.
  EXPECT_EQ(QvTransformCombineType(9, 6), QV_TRANSFORM_MATRIX34);
}

TEST(Transforms, ConversionsBetweenForms) {
  qv_transform look = {};
  look.type = QV_TRANSFORM_LOOK_UP;
  look.t.look_up.look = {{0, 0, -1}};
  look.t.look_up.up = {{0, 1, 0}};
  qv_matrix34 m;
  QvTransformToMatrix34(&m, &look);
  ExpectMatrixNear(m, Identity34(), 0);

  // Storing into a look-at with no up vector gives it (0, 1, 0).
  qv_transform lu = {};
  // The type is an input to QvMatrix34ToTransform: it selects the form to store into, so it has to
  // be set before the call.
  lu.type = QV_TRANSFORM_LOOK_UP;
  QvMatrix34Translate(&m, 1, 2, 3);
  QvMatrix34ToTransform(&lu, &m);
  EXPECT_EQ(lu.t.look_up.up.v[1], 1.0f);
  EXPECT_EQ(lu.t.look_up.look.v[2], -1.0f);
  EXPECT_EQ(lu.t.look_up.t.v[2], 3.0f);

  // Identity stores nothing, not even the translation.
  qv_transform id = {};
  id.type = QV_TRANSFORM_IDENTITY;
  id.t.translate.t = {{9, 9, 9}};
  QvMatrix34ToTransform(&id, &m);
  EXPECT_EQ(id.t.translate.t.v[0], 9.0f);

  // General into rigid re-orthonormalises; general into general copies.
  qv_transform gen = {}, rigid = {}, gen2 = {};
  gen.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Scale(&gen.t.mat, 2, 2, 2);
  // The destination type decides what happens to the scale by 2: the length-preserving form
  // normalises it away to the identity, and the general form below keeps it.
  rigid.type = QV_TRANSFORM_MATRIX34_LP;
  QvTransformToTransform(&rigid, &gen);
  ExpectMatrixNear(rigid.t.mat, Identity34(), 1e-6f);
  gen2.type = QV_TRANSFORM_MATRIX34;
  QvTransformToTransform(&gen2, &gen);
  EXPECT_EQ(gen2.t.mat.m[1][1], 2.0f);

  // Every form reproduces a rigid placement and keeps the translation in row 3.
  qv_matrix34 placed;
  qv_euler e = {0x1234, 0x0F00, 0x7000, QV_EULER_XYZ_S};
  QvEulerToMatrix34(&placed, &e);
  QvMatrix34PostTranslate(&placed, 4, 5, 6);
  for (uint16_t type : {0, 1, 2, 3, 4}) {
    qv_transform xf = {};
    xf.type = type;
    // The order is also read by the conversion, to choose how the angles are extracted, so it is
    // set beforehand.
    xf.t.euler.e.order = QV_EULER_XYZ_S;
    xf.t.look_up.up = {{0, 0, 0}};
    QvMatrix34ToTransform(&xf, &placed);
    // Reads the translation through t.mat whatever the type, so the forms must keep it at the same
    // place in the shared storage as row 3 of the matrix.
    EXPECT_EQ(xf.t.mat.m[3][1], 5.0f) << "type " << type;
    QvTransformToMatrix34(&m, &xf);
    // The look-at form keeps a direction and an up vector, not the roll of the original matrix. It
    // can't reproduce this placement, so only its translation is checked.
    if (type != QV_TRANSFORM_LOOK_UP) ExpectMatrixNear(m, placed, 2e-4f);
  }
}

// ---------------------------------------------------------------- Euler angles and quaternions
const uint8_t kAllOrders[24] = {
    QV_EULER_XYZ_S, QV_EULER_XYX_S, QV_EULER_XZY_S, QV_EULER_XZX_S, QV_EULER_YZX_S, QV_EULER_YZY_S,
    QV_EULER_YXZ_S, QV_EULER_YXY_S, QV_EULER_ZXY_S, QV_EULER_ZXZ_S, QV_EULER_ZYX_S, QV_EULER_ZYZ_S,
    QV_EULER_ZYX_R, QV_EULER_XYX_R, QV_EULER_YZX_R, QV_EULER_XZX_R, QV_EULER_XZY_R, QV_EULER_YZY_R,
    QV_EULER_ZXY_R, QV_EULER_YXY_R, QV_EULER_YXZ_R, QV_EULER_ZXZ_R, QV_EULER_XYZ_R, QV_EULER_ZYZ_R,
};

// Angles inside the range the extraction returns for the order: the middle
// angle within +-67 degrees, or 22..157 degrees (negated for odd parity) when
// the first axis repeats.
qv_euler CanonicalAngles(uint8_t order, std::mt19937& rng) {
  // The limits keep the middle angle away from gimbal lock, which lies at a quarter turn, or at 0
  // and a half turn when the first axis repeats. There the outer angles are not unique, and
  // comparing them one by one would be meaningless.
  std::uniform_int_distribution<int> any(-0x7800, 0x7800), mid(-0x3000, 0x3000), rep(0x1000, 0x7000);
  qv_euler e;
  e.order = order;
  e.a = qv_angle(any(rng));
  e.c = qv_angle(any(rng));
  if (order & 8)
    e.b = qv_angle((order & 4) ? -rep(rng) : rep(rng));
  else
    e.b = qv_angle(mid(rng));
  return e;
}

TEST(Euler, XyzStaticIsRotateXThenYThenZ) {
  qv_euler e = {0x1000, 0x2345, 0x6000, QV_EULER_XYZ_S};
  qv_matrix34 m, rx, ry, rz, t, expect;
  QvEulerToMatrix34(&m, &e);
  QvMatrix34RotateX(&rx, e.a);
  QvMatrix34RotateY(&ry, e.b);
  QvMatrix34RotateZ(&rz, e.c);
  // Multiplying rx by ry and then by rz applies the X rotation first, because vectors are rows and
  // stand on the left.
  QvMatrix34Mul(&t, &rx, &ry);
  QvMatrix34Mul(&expect, &t, &rz);
  ExpectMatrixNear(m, expect, 1e-6f);

  qv_euler x90 = {0x4000, 0, 0, QV_EULER_XYZ_S}, back = {0, 0, 0, QV_EULER_XYZ_S};
  QvEulerToMatrix34(&m, &x90);
  QvMatrix34RotateX(&rx, 0x4000);
  ExpectMatrixNear(m, rx, 1e-6f);
  QvMatrix34ToEuler(&back, &m);
  // One unit, about 0.0055 degrees, is allowed because the conversion to an integer angle
  // truncates.
  EXPECT_LE(AngleDistance(back.a, 0x4000), 1);
  EXPECT_EQ(back.b, 0);
  EXPECT_EQ(back.c, 0);
}

TEST(Euler, RoundTripsInEveryOrder) {
  std::mt19937 rng(11);
  for (uint8_t order : kAllOrders) {
    for (int n = 0; n < 20; n++) {
      SCOPED_TRACE(testing::Message() << "order " << int(order));
      // back starts with the order under test, since the extraction reads that field and fills in
      // the three angles.
      qv_euler e = CanonicalAngles(order, rng), back = {0, 0, 0, order};
      qv_matrix34 m, m2;
      QvEulerToMatrix34(&m, &e);
      QvMatrix34ToEuler(&back, &m);
      EXPECT_LE(AngleDistance(back.a, e.a), 3);
      EXPECT_LE(AngleDistance(back.b, e.b), 3);
      EXPECT_LE(AngleDistance(back.c, e.c), 3);
      QvEulerToMatrix34(&m2, &back);
      ExpectMatrixNear(m2, m, 1e-3f);

      // The quaternion of the angles is the same rotation, and survives a trip through a matrix.
      qv_quat q, q2;
      QvEulerToQuat(&q, &e);
      QvQuatToMatrix34(&m2, &q);
      ExpectMatrixNear(m2, m, 2e-4f);
      QvMatrix34ToQuat(&q2, &m2);
      // A quaternion and its negation are the same rotation, and the extraction may return either.
      // The sign of the dot product tells which one came back, so the components can be compared
      // directly.
      float sign = (q.x * q2.x + q.y * q2.y + q.z * q2.z + q.w * q2.w) < 0 ? -1.0f : 1.0f;
      EXPECT_NEAR(q2.x * sign, q.x, 1e-5f);
      EXPECT_NEAR(q2.y * sign, q.y, 1e-5f);
      EXPECT_NEAR(q2.z * sign, q.z, 1e-5f);
      EXPECT_NEAR(q2.w * sign, q.w, 1e-5f);
    }
  }
}

TEST(Euler, GimbalLockGivesZeroThirdAngle) {
  // With the middle angle at a quarter turn the first and third rotations share an axis, and only
  // their combined effect can be recovered. The extraction must put it all into the first angle,
  // so the matrices are compared and not the original angles.
  qv_euler e = {0x1000, 0x4000, 0x0800, QV_EULER_XYZ_S}, back = {0, 0, 0, QV_EULER_XYZ_S};
  qv_matrix34 m, m2;
  QvEulerToMatrix34(&m, &e);
  QvMatrix34ToEuler(&back, &m);
  EXPECT_EQ(back.c, 0);
  QvEulerToMatrix34(&m2, &back);
  ExpectMatrixNear(m2, m, 1e-3f);
}

TEST(Quaternions, MatrixOfHalfTurnAboutYAndSlerpEnds) {
  qv_matrix34 m, m2;
  // At a half turn w is 0, so an extraction that divides by w would break down here. The sign of y
  // is open, as both quaternions describe this rotation, hence the fabs.
  QvMatrix34RotateY(&m, 0x8000);
  qv_quat q;
  QvMatrix34ToQuat(&q, &m);
  EXPECT_NEAR(std::fabs(q.y), 1.0f, 1e-6f);
  EXPECT_NEAR(q.w, 0.0f, 1e-6f);
  QvQuatToMatrix34(&m2, &q);
  ExpectMatrixNear(m2, m, 1e-6f);

  // b holds the sine and cosine of a half angle of 0.5, so it turns by one radian about Y, and the
  // midpoint from the identity has y = sin(0.25). nb is the same rotation with the opposite sign.
  qv_quat a = {0, 0, 0, 1}, b = {0, std::sin(0.5f), 0, std::cos(0.5f)}, nb = {-b.x, -b.y, -b.z, -b.w}, out;
  QvQuatSlerp(&out, &a, &b, 0, 0);
  EXPECT_NEAR(out.w, 1.0f, 1e-6f);
  QvQuatSlerp(&out, &a, &b, 1, 0);
  EXPECT_NEAR(out.y, b.y, 1e-4f);
  EXPECT_NEAR(out.w, b.w, 1e-4f);
  QvQuatSlerp(&out, &a, &nb, 1, 0);  // shorter arc: the negated end is flipped back
  EXPECT_NEAR(out.y, b.y, 1e-4f);
  QvQuatSlerp(&out, &a, &b, 0.5f, 0);
  EXPECT_NEAR(out.y, std::sin(0.25f), 1e-3f);
  QvQuatSlerp(&out, &b, &b, 0.25f, 0);  // equal: the linear branch
  EXPECT_FLOAT_EQ(out.y, b.y);
}

// ---------------------------------------------------------------- fixed point
TEST(Fixed, EdgeValues) {
  // 64 bits hold both negative results and unsigned ones such as 0x80000000 without changing their
  // value, so one table serves functions with different return types.
  struct Case {
    const char* what;
    int64_t got, want;
  };
  // Values have 16 fraction bits: 0x8000 * 0x8000 / 65536 is 0x4000, and -1 * 1 rounds down to -1,
  // not to 0. 0x1680000 is 360, so 0x4000 becomes 90 degrees. Some results are approximate by
  // design and must stay as they are: the sine of 90 degrees is 65534, short of 65536, and the
  // fast arctangent of 1/2 is 0x1000, or 22.5 degrees, where the true angle is about 26.6.
  const Case cases[] = {
      {"Mul(0.5, 0.5)", QvFixedMul(0x8000, 0x8000), 0x4000},
      {"Mul(-1, 1) rounds down", QvFixedMul(-1, 1), -1},
      {"Div(1, 3) truncates", QvFixedDiv(0x10000, 0x30000), 0x5555},
      {"DivR(-1 ulp, 3)", QvFixedDivR(-1, 0x30000), 0},
      {"angle to degrees", QvFixedMul(0x4000, 0x1680000), 90 * 65536},
      {"degrees to angle", QvFixedMulDiv(90 * 65536, 0x10000, 0x1680000), 0x4000},
      {"Sin(90)", QvFixedSin(0x4000), 65534},
      {"Cos(0)", QvFixedCos(0), 65534},
      {"Sin(0)", QvFixedSin(0), 0},
      {"Cos(270)", QvFixedCos(0xC000), 0},
      {"ATan2(0, -5)", QvFixedATan2(0, -5), 0x8000},
      {"ATan2(7, 7)", QvFixedATan2(7, 7), 0x2000},
      {"ATan2(-7, -7)", QvFixedATan2(-7, -7), 0xA000},
      {"ATan2(1, 0)", QvFixedATan2(1, 0), 0x4000},
      {"ATan2Fast(1, 2)", QvFixedATan2Fast(0x10000, 0x20000), 0x1000},
      {"Sqrt(max)", QvSqrt(0xFFFFFFFFu), 65535},
      {"Sqrt64(2^62)", QvSqrt64(0x40000000u, 0), 0x80000000u},
      {"Length2(3, 4)", QvFixedLength2(3 << 16, 4 << 16), 5 << 16},
      {"FastSqrt(1)", QvFastSqrt(1), 1},
      {"FastSqrt(2^30)", QvFastSqrt(1u << 30), 32768},
      {"FastRSqrt(4)", QvFastRSqrt(4), 0x7FFF8000},
      {"FastRSqrt(0)", QvFastRSqrt(0), 0},
      {"RLength2(2, 0) is one half", QvFixedRLength2(2 << 16, 0), 0x7FFF},
      {"Rcp(2)", QvFixedRcp(2 << 16), 0x8000},
      {"FMac2 takes 1.15 fractions", QvFixedFMac2(0x14000, 0x10000, 0, 0), 0x8000},
      {"DivF(1, 2) as 1.31", QvFixedDivF(1, 2), 0x40000000},
      {"DivFComplement(1, 1)", QvFixedDivFComplement(1, 1), 0},
      {"DivFComplement(1, 2)", QvFixedDivFComplement(1, 2), 0x40000000},
      {"ASin(0)", QvFixedASin(0), 0},
      {"ASin(-1) reads the first entry, a unit short of a quarter turn", QvFixedASin(-0x10000), 0xC001},
      {"ASin(1) reads the last entry", QvFixedASin(0x10000), 0x4000},
      {"ACos(1)", QvFixedACos(0x10000), 0},
      {"ACos(-1)", QvFixedACos(-0x10000), 0x8000},
      {"ASin held above 1", QvFixedASin(0x7FFFFFFF), 0x4000},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Fixed, TableFunctionsTrackTheirFloatCounterparts) {
  // 97 shares no factor with 65536, so the samples are not confined to round angles and cover all
  // four quadrants.
  for (int a = 0; a < 65536; a += 97) {
    EXPECT_NEAR(QvFixedSin(qv_angle(a)) / 65536.0, std::sin(a * 2 * M_PI / 65536), 1e-3) << a;
    double y = std::sin(a * 2 * M_PI / 65536), x = std::cos(a * 2 * M_PI / 65536);
    EXPECT_LE(AngleDistance(QvFixedATan2(qv_fixed(y * 65536), qv_fixed(x * 65536)), qv_angle(a)), 3) << a;
    // 800 units are about 4.4 degrees, against 3 units for the accurate version above; callers of
    // the fast one must tolerate that error.
    EXPECT_LE(AngleDistance(QvFixedATan2Fast(qv_fixed(y * 65536), qv_fixed(x * 65536)), qv_angle(a)), 800) << a;
  }
  // n * 3 + 1 wraps at 32 bits, so the values do not simply grow: 1743392200 is followed by
  // 935209305. The loop runs until a value lands in the top 65536 numbers.
  for (uint32_t n = 1; n < 0xFFFF0000u; n = n * 3 + 1) {
    // A double holds any 32-bit integer exactly, so its square root rounded down is the reference,
    // and the integer version must match it with no tolerance.
    EXPECT_EQ(QvSqrt(n), uint32_t(std::floor(std::sqrt(double(n))))) << n;
    EXPECT_NEAR(QvFastSqrt(n), std::sqrt(double(n)), std::sqrt(double(n)) / 64 + 1) << n;
    // The result is scaled by 2^32, so for n = 4 the reference is 2^31. The allowed error is one
    // part in 64.
    EXPECT_NEAR(QvFastRSqrt(n), 4294967296.0 / std::sqrt(double(n)), 4294967296.0 / std::sqrt(double(n)) / 64) << n;
  }
}

}  // namespace
