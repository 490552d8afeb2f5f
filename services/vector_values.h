// Small by-value vector and matrix helpers, for formulas that read more
// plainly with values than with the engine's out-parameters.
#pragma once

#include <cmath>

#include "engine/math/qv_math.h"

namespace vector_values {

// A vector no longer than this has no direction.
constexpr float kDegenerate_length = 2.3841858e-7f;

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
inline qv_vector3 Cross(const qv_vector3& a, const qv_vector3& b) {
  return Vec(a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2], a.v[0] * b.v[1] - a.v[1] * b.v[0]);
}
inline float Length(const qv_vector3& a) { return std::sqrt(Dot(a, a)); }
// The unit vector of a, or fallback when a is no longer than the degenerate length.
inline qv_vector3 Unit(const qv_vector3& a, const qv_vector3& fallback = Vec(1, 0, 0)) {
  float l = Length(a);
  return l > kDegenerate_length ? Scale(a, 1 / l) : fallback;
}

// Row r of the matrix: the frame's axis r in the world, or (r = 3) its origin.
inline qv_vector3 Row(const qv_matrix34& m, int r) { return Vec(m.m[r][0], m.m[r][1], m.m[r][2]); }
inline qv_vector3 Translation(const qv_matrix34& m) { return Row(m, 3); }
// A direction of the frame into the world (row vector times rotation).
inline qv_vector3 ToWorld(const qv_matrix34& m, const qv_vector3& v) {
  return Add(Add(Scale(Row(m, 0), v.v[0]), Scale(Row(m, 1), v.v[1])), Scale(Row(m, 2), v.v[2]));
}
// A world direction into the frame (transposed rotation).
inline qv_vector3 ToFrame(const qv_matrix34& m, const qv_vector3& v) {
  return Vec(Dot(v, Row(m, 0)), Dot(v, Row(m, 1)), Dot(v, Row(m, 2)));
}
// A point of the frame into the world, and a world point into the frame.
inline qv_vector3 PointToWorld(const qv_matrix34& m, const qv_vector3& p) { return Add(ToWorld(m, p), Row(m, 3)); }
inline qv_vector3 PointToLocal(const qv_matrix34& m, const qv_vector3& p) { return ToFrame(m, Sub(p, Row(m, 3))); }

}  // namespace vector_values
