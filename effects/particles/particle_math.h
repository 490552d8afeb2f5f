// Small vector helpers of the effect pools.
#pragma once

#include <cmath>

#include "engine/math/qv_math.h"

namespace particles {

inline qv_vector3 Vec(float x, float y, float z) { return qv_vector3{{x, y, z}}; }
inline qv_vector3 Add(const qv_vector3& a, const qv_vector3& b) {
  return Vec(a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2]);
}
inline qv_vector3 Sub(const qv_vector3& a, const qv_vector3& b) {
  return Vec(a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]);
}
inline qv_vector3 Scale(const qv_vector3& a, float s) { return Vec(a.v[0] * s, a.v[1] * s, a.v[2] * s); }
inline float Dot(const qv_vector3& a, const qv_vector3& b) {
  return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2];
}
inline float Length(const qv_vector3& a) { return std::sqrt(Dot(a, a)); }
inline qv_vector3 Cross(const qv_vector3& a, const qv_vector3& b) {
  return Vec(a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2], a.v[0] * b.v[1] - a.v[1] * b.v[0]);
}
// The matrix's rotation applied to v (rows 0-2 are the images of the axes).
inline qv_vector3 Rotate(const qv_matrix34& m, const qv_vector3& v) {
  qv_vector3 out;
  for (int j = 0; j < 3; ++j) out.v[j] = v.v[0] * m.m[0][j] + v.v[1] * m.m[1][j] + v.v[2] * m.m[2][j];
  return out;
}
// The transpose of the rotation applied to v: a world direction in the matrix's frame.
inline qv_vector3 Unrotate(const qv_matrix34& m, const qv_vector3& v) {
  return Vec(v.v[0] * m.m[0][0] + v.v[1] * m.m[0][1] + v.v[2] * m.m[0][2],
             v.v[0] * m.m[1][0] + v.v[1] * m.m[1][1] + v.v[2] * m.m[1][2],
             v.v[0] * m.m[2][0] + v.v[1] * m.m[2][1] + v.v[2] * m.m[2][2]);
}
inline qv_vector3 Translation(const qv_matrix34& m) { return Vec(m.m[3][0], m.m[3][1], m.m[3][2]); }
inline qv_vector3 PointToWorld(const qv_matrix34& m, const qv_vector3& p) { return Add(Rotate(m, p), Translation(m)); }
inline qv_vector3 PointToLocal(const qv_matrix34& m, const qv_vector3& p) {
  return Unrotate(m, Sub(p, Translation(m)));
}

}  // namespace particles
