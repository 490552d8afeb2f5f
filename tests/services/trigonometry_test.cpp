// Table trigonometry: quadrant rules, degrees from angles, the bisection
// inverses, the octant arctangent and which side the rotations act on.
#include "services/trigonometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Angles count 65536 units to the full turn, and turning them into degrees drops the fraction:
// 16383 units are 89.99 degrees and read as 89, so that row expects the sine of 89 and not 1.
TEST(Trigonometry, TableValuesFollowTheQuadrantRules) {
  struct Case {
    const char* what;
    float got, want;
  } cases[] = {
      {"SinAngle(16384)", SinAngle(16384), 1.0f},
      {"SinAngle(16383) is SinDegrees(89)", SinAngle(16383), SinDegrees(89)},
      {"SinDegrees(-90)", SinDegrees(-90), -1.0f},
      {"CosDegrees(-360)", CosDegrees(-360), 1.0f},
      {"SinDegrees(150)", SinDegrees(150), 0.5f},
      {"SinDegrees(210)", SinDegrees(210), -0.5f},
      {"SinDegrees(330)", SinDegrees(330), -0.5f},
      {"SinDegrees(750)", SinDegrees(750), 0.5f},
      {"CosDegrees(120)", CosDegrees(120), -0.5f},
      {"CosDegrees(240)", CosDegrees(240), -0.5f},
      {"CosDegrees(300)", CosDegrees(300), 0.5f},
      {"CosAngle(65535) is CosDegrees(359)", CosAngle(65535), CosDegrees(359)},
      {"TanDegrees(45)", TanDegrees(45), 1.0f},
      {"TanAngle(8192) is TanDegrees(45)", TanAngle(8192), 1.0f},
      {"ArcSinDegrees(0)", ArcSinDegrees(0.0f), 0.0f},
      {"ArcSinDegrees(-0.5) mirrors 0.5", ArcSinDegrees(-0.5f), -ArcSinDegrees(0.5f)},
      {"ArcCosDegrees(0.5) is 90 less the bisection", ArcCosDegrees(0.5f), 90.0f - ArcSinDegrees(0.5f)},
      {"ArcCosDegrees(-0.5) is 90 more", ArcCosDegrees(-0.5f), ArcSinDegrees(0.5f) + 90.0f},
      {"ArcTan2Degrees(1, 1)", ArcTan2Degrees(1.0f, 1.0f), 45.0f},
      {"ArcTan2Degrees(1, 2), linear in the octant", ArcTan2Degrees(1.0f, 2.0f), 22.5f},
      {"ArcTan2Degrees(0, -1)", ArcTan2Degrees(0.0f, -1.0f), 180.0f},
      {"ArcTan2Degrees(-1, 0)", ArcTan2Degrees(-1.0f, 0.0f), 270.0f},
      {"ArcTan2Degrees(0, 0)", ArcTan2Degrees(0.0f, 0.0f), 0.0f},
      {"ArcTan2Degrees(-1, 2)", ArcTan2Degrees(-1.0f, 2.0f), 337.5f},
      {"ArcTan2Degrees(2, -1)", ArcTan2Degrees(2.0f, -1.0f), 112.5f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.got, c.want) << c.what;
  // EXPECT_FLOAT_EQ takes 0 and -0 as equal, so only the sign bit can show that the sine of -360
  // comes back as a negated zero.
  EXPECT_TRUE(std::signbit(SinDegrees(-360))) << "a negative multiple of 360 reads as 360";
  EXPECT_EQ(AngleToDegrees(65535), 359);
}

TEST(Trigonometry, BisectionEndsWithinOneDegreeBelow) {
  // The search may stop short of the exact angle by up to a degree, so the inverse of 1 has to
  // land in [89, 90) and cannot be compared with 90 itself.
  float a = ArcSinDegrees(1.0f);
  EXPECT_GE(a, 89.0f);
  EXPECT_LT(a, 90.0f);
  float half = ArcSinDegrees(0.5f);
  EXPECT_GE(half, 29.0f);
  EXPECT_LE(half, 30.0f + 1.0f);
  // Beyond the table's domain the argument is held to it, not read past the table.
  EXPECT_FLOAT_EQ(ArcSinDegrees(2.0f), a);
  EXPECT_FLOAT_EQ(ArcSinDegrees(-7.0f), -a);
  // NaN has to give a finite angle, the 90 degrees that belong to a cosine of 0.
  EXPECT_FLOAT_EQ(ArcCosDegrees(NAN), 90.0f);
}

TEST(Trigonometry, ArcTangentInAngleUnits) {
  // On the y axis the expected values are whole degrees times 182, as 65536 / 360 = 182.04 loses
  // its fraction: 90 * 182 = 16380, not 16384, and 270 * 182 = 49140.
  EXPECT_EQ(ArcTan2Angle(1.0f, 0.0f), 16380);
  EXPECT_EQ(ArcTan2Angle(-1.0f, 0.0f), 49140);
  EXPECT_EQ(ArcTan2Angle(0.0f, 0.0f), 0);
  // The diagonals are exact eighths of a turn, 8192 units each: 225 degrees is 5 * 8192 = 40960
  // and 315 degrees is 7 * 8192 = 57344.
  EXPECT_EQ(ArcTan2Angle(1.0f, 1.0f), 8192);
  EXPECT_EQ(ArcTan2Angle(-1.0f, -1.0f), 40960);
  EXPECT_EQ(ArcTan2Angle(-1.0f, 1.0f), 57344);
  EXPECT_EQ(ArcTan2Angle(1.0f, 3.0f), 2730);  // 8192 / 3, truncated
  EXPECT_EQ(ArcTan2Angle(NAN, 1.0f), 0);
}

// The row must hold at least three floats. A comparison with 0 leaves next to no tolerance, so the
// cosine of a quarter turn has to come out as a true zero.
void ExpectRow(const float* row, float a, float b, float c) {
  EXPECT_FLOAT_EQ(row[0], a);
  EXPECT_FLOAT_EQ(row[1], b);
  EXPECT_FLOAT_EQ(row[2], c);
}

TEST(Trigonometry, PreRotationActsFirstAndPostRotationLast) {
  qv_matrix34 z;
  SetMatrix34RotateZ(&z, 16384);  // 90 degrees: x turns into y
  ExpectRow(z.m[0], 0.0f, 1.0f, 0.0f);
  ExpectRow(z.m[1], -1.0f, 0.0f, 0.0f);
  ExpectRow(z.m[3], 0.0f, 0.0f, 0.0f);

  qv_vector3 axis{{0.0f, 0.0f, 1.0f}};
  qv_matrix34 about_z;
  AxisRotationMatrix(&about_z, 16384, &axis);
  for (int r = 0; r < 4; ++r) ExpectRow(about_z.m[r], z.m[r][0], z.m[r][1], z.m[r][2]);

  // Row 3 holds the translation, so the point moved by 5 along x shows whether a rotation was
  // applied before or after the move.
  const qv_matrix34 moved{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 0, 0}}};
  qv_matrix34 pre = moved, post = moved;
  PreRotateMatrix34Z(&pre, 16384);
  PostRotateMatrix34Z(&post, 16384);
  ExpectRow(pre.m[3], 5.0f, 0.0f, 0.0f);   // turned, then moved
  ExpectRow(post.m[3], 0.0f, 5.0f, 0.0f);  // moved, then turned with the rest
  ExpectRow(post.m[0], 0.0f, 1.0f, 0.0f);

  qv_matrix34 x = moved;
  PostRotateMatrix34Axis(&x, 16384, &axis);
  ExpectRow(x.m[3], 0.0f, 5.0f, 0.0f);
  qv_matrix34 y;
  SetMatrix34RotateY(&y, 16384);
  ExpectRow(y.m[0], 0.0f, 0.0f, -1.0f);
  SetMatrix34RotateX(&y, 16384);
  ExpectRow(y.m[1], 0.0f, 0.0f, 1.0f);

  // The flat matrix keeps its translation in row 2; turning last carries (5, 0) to (0, 5), turning
  // first leaves it alone.
  const qv_matrix23 flat{{{1, 0}, {0, 1}, {5, 0}}};
  qv_matrix23 pre23 = flat, post23 = flat;
  PreRotateMatrix23(&pre23, 16384);
  PostRotateMatrix23(&post23, 16384);
  EXPECT_FLOAT_EQ(pre23.m[2][0], 5.0f);
  EXPECT_FLOAT_EQ(post23.m[2][1], 5.0f);
  EXPECT_FLOAT_EQ(post23.m[0][1], 1.0f);
}

}  // namespace
