// Vector, plane and packing helpers.
#include "services/vector_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The amount carries the sign of its component: -3 less -1 is -2. The third component would cross
// zero, 0.5 - 1 = -0.5, and is held at 0.
TEST(VectorHelpers, ReduceTowardsZeroStopsAtZero) {
  qv_vector3 v{{3.f, -3.f, 0.5f}};
  qv_vector3 amount{{1.f, -1.f, 1.f}};
  ReduceVectorTowardsZero(&v, &amount);
  EXPECT_FLOAT_EQ(v.v[0], 2.f);
  EXPECT_FLOAT_EQ(v.v[1], -2.f);
  EXPECT_FLOAT_EQ(v.v[2], 0.f);
}

TEST(VectorHelpers, NotFiniteAndNonZero) {
  float inf = std::numeric_limits<float>::infinity();
  qv_vector3 ok{{1, 2, 3}}, bad{{1, NAN, 3}};
  qv_vector4 four{{0, 0, 0, inf}};
  qv_vector2 two{{0, 0}};
  EXPECT_EQ(IsVector3NotFinite(&ok), 0);
  EXPECT_EQ(IsVector3NotFinite(&bad), 1);
  EXPECT_EQ(IsVector4NotFinite(&four), 1);
  EXPECT_EQ(IsVector2NotFinite(&two), 0);
  // A null vector answers 0, the same as a finite one.
  EXPECT_EQ(IsVector3NotFinite(nullptr), 0);
  qv_vector3 zero{{0, 0, 0}};
  EXPECT_EQ(IsVectorNonZero(&zero), 0);
  EXPECT_EQ(IsVectorNonZero(&ok), 1);
}

TEST(VectorHelpers, PlanesAndLocalPoints) {
  qv_vector3 n{{0, 1, 0}}, p{{5, 2, 7}};
  qv_vector4 plane;
  // The fourth component is the dot product of normal and point, 1 * 2 = 2. Distances subtract it,
  // so a height of 3 lies 1 in front and a height of 1 lies behind.
  PlaneFromNormalAndPoint(&plane, &n, &p);
  EXPECT_FLOAT_EQ(plane.v[3], 2.f);
  qv_vector3 above{{0, 3, 0}}, below{{0, 1, 0}};
  EXPECT_FLOAT_EQ(PointPlaneDistance(&above, &n, 2.f), 1.f);
  EXPECT_EQ(IsPointInFrontOfPlane(&above, &n, 2.f), 1);
  EXPECT_EQ(IsPointInFrontOfPlane(&below, &n, 2.f), 0);
  // A frame turned a quarter about y and moved to (10, 0, 0).
  qv_matrix34 m{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {10, 0, 0}}};
  // The translation comes off first, leaving (0, 0, 5), which is then dotted with each row: row 0
  // gives -5 and row 2 gives 0.
  qv_vector3 world{{10, 0, 5}}, local;
  TransformPointToLocal(&local, &world, &m);
  EXPECT_NEAR(local.v[0], -5.f, 1e-6);
  EXPECT_NEAR(local.v[2], 0.f, 1e-6);
  qv_vector4 neg;
  NegateVector4(&neg, &plane);
  EXPECT_FLOAT_EQ(neg.v[1], -1.f);
}

TEST(VectorHelpers, PackedVectorsRoundTripWithinAStep) {
  qv_vector3 in{{-10.f, 0.f, 9.99f}}, out;
  tPacked_vector3 packed;
  PackVectorTo16Bit(&packed, &in, -10.f, 10.f);
  EXPECT_EQ(packed.x, 0);
  UnpackVectorFrom16Bit(&out, &packed, -10.f, 10.f);
  // One step of the 16-bit scale is the range over 65535, here about 0.0003, and bounds the error
  // of each component.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.v[i], in.v[i], 20.f / 65535.f);
}

TEST(VectorHelpers, FindNamedInListIgnoresCase) {
  struct Named {
    Named* next;
    const char* name;
    int value;
  } c{nullptr, "Gamma", 3}, b{&c, "beta", 2}, a{&b, "ALPHA", 1};
  // The match is the last node, so the search has to walk the whole list.
  EXPECT_EQ(FindNamedInList("gamma", &a), &c);
  EXPECT_EQ(FindNamedInList("Alpha", &a), &a);
  EXPECT_EQ(FindNamedInList("delta", &a), nullptr);
}

}  // namespace
