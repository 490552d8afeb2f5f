// The game's own table trigonometry: sines of whole degrees from a quarter-wave
// table, the same for 16-bit angles (truncated to whole degrees), arcsine and
// arccosine by bisection over the table, a two-argument arctangent that is
// linear inside each octant, and rotation matrices built from these values.
// Results move in one-degree steps; they are not the engine's trigonometry.
#pragma once

#include "engine/math/qv_math.h"

// The quarter-wave table: entry i is sin(i degrees) to six decimal places.
constexpr int kSine_table_size = 91;
extern const float kSine_table[kSine_table_size];

// Whole degrees to 0..360: d mod 360 for d >= 0, else 360 - ((-d) mod 360),
// so a negative multiple of 360 gives 360 (sine -0, cosine 1).
int NormaliseDegrees(int degrees);
// An angle (65536 units a turn) to whole degrees 0..359, truncated.
int AngleToDegrees(qv_angle angle);

float SinDegrees(int degrees);
float CosDegrees(int degrees);
// Table sine over table cosine (infinite at 90 and 270 degrees).
float TanDegrees(int degrees);
inline float ScalarSinDegrees(int degrees) { return SinDegrees(degrees); }
inline float ScalarCosDegrees(int degrees) { return CosDegrees(degrees); }
inline float ScalarTanDegrees(int degrees) { return TanDegrees(degrees); }
float SinAngle(qv_angle angle);
float CosAngle(qv_angle angle);
float TanAngle(qv_angle angle);

// Degrees whose table sine (cosine) is x, found by bisection to within one
// degree, the lower end of the last interval. x is held to -1..1 (NaN as 0).
float ArcSinDegrees(float x);
float ArcCosDegrees(float x);
inline float ScalarArcSinDegrees(float x) { return ArcSinDegrees(x); }
inline float ScalarArcCosDegrees(float x) { return ArcCosDegrees(x); }

// The direction of (x, y) in degrees 0..360, linear in the ratio of the
// components inside each octant: exact at multiples of 45 degrees, up to about
// 4 degrees off between them. (0, 0) gives 0.
float ArcTan2Degrees(float y, float x);
inline float ScalarArcTan2Degrees(float y, float x) { return ArcTan2Degrees(y, x); }
// The same in angle units (8192 an octant, truncated); on the y axis 16380
// above and 49140 below.
qv_angle ArcTan2Angle(float y, float x);
inline qv_angle ScalarArcTan2Angle(float y, float x) { return ArcTan2Angle(y, x); }

// Rotation matrices (row vectors, zero translation) from the table cosine c and
// sine s of angle: X rows (1,0,0) (0,c,s) (0,-s,c); Y rows (c,0,-s) (0,1,0)
// (s,0,c); Z rows (c,s,0) (-s,c,0) (0,0,1).
void SetMatrix34RotateX(qv_matrix34* m, qv_angle angle);
void SetMatrix34RotateY(qv_matrix34* m, qv_angle angle);
void SetMatrix34RotateZ(qv_matrix34* m, qv_angle angle);
// Rotation by angle about a unit axis.
void AxisRotationMatrix(qv_matrix34* m, qv_angle angle, const qv_vector3* axis);
// m = R x m: the rotation acts before m.
void PreRotateMatrix34X(qv_matrix34* m, qv_angle angle);
void PreRotateMatrix34Y(qv_matrix34* m, qv_angle angle);
void PreRotateMatrix34Z(qv_matrix34* m, qv_angle angle);
void PreRotateMatrix34Axis(qv_matrix34* m, qv_angle angle, const qv_vector3* axis);
// m = m x R: the rotation acts after m.
void PostRotateMatrix34X(qv_matrix34* m, qv_angle angle);
void PostRotateMatrix34Y(qv_matrix34* m, qv_angle angle);
void PostRotateMatrix34Z(qv_matrix34* m, qv_angle angle);
void PostRotateMatrix34Axis(qv_matrix34* m, qv_angle angle, const qv_vector3* axis);
// The 2x3 form: rows (c, s) (-s, c), zero translation; Pre and Post as above.
void SetMatrix23Rotate(qv_matrix23* m, qv_angle angle);
void PreRotateMatrix23(qv_matrix23* m, qv_angle angle);
void PostRotateMatrix23(qv_matrix23* m, qv_angle angle);
