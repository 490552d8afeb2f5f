// Scalar, vector and plane helpers of the game, and the 16-bit packing of
// vectors that travels inside network messages.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"
#include "services/binary_io.h"

// Three values quantised between a minimum and a maximum (wire format).
struct tPacked_vector3 {
  uint16_t x, y, z;
};

// 1 when v is not NULL and any component is infinity or NaN.
int IsVector2NotFinite(const qv_vector2* v);
int IsVector3NotFinite(const qv_vector3* v);
int IsVector4NotFinite(const qv_vector4* v);
int IsVectorNonZero(const qv_vector3* v);
// Each component moves towards zero by amount; one that would cross or reach zero becomes 0.
void ReduceVectorTowardsZero(qv_vector3* v, const qv_vector3* amount);
void CopyBounds(qv_bounds3* dst, const qv_bounds3* src);
void NegateVector4(qv_vector4* dst, const qv_vector4* src);
void SetVector4(qv_vector4* v, qv_scalar a, qv_scalar b, qv_scalar c, qv_scalar d);
// plane = (normal, normal . point)
void PlaneFromNormalAndPoint(qv_vector4* plane, const qv_vector3* normal, const qv_vector3* point);
qv_scalar PointPlaneDistance(const qv_vector3* point, const qv_vector3* normal, qv_scalar d);
int IsPointInFrontOfPlane(const qv_vector3* point, const qv_vector3* normal, qv_scalar d);
// The world point in the frame of an orthonormal matrix.
void TransformPointToLocal(qv_vector3* out, const qv_vector3* point, const qv_matrix34* m);
void PackVectorTo16Bit(tPacked_vector3* out, const qv_vector3* in, float min, float max);
void UnpackVectorFrom16Bit(qv_vector3* out, const tPacked_vector3* in, float min, float max);
// A vector packed over -range..range as three little-endian u16, and back.
void WritePackedVector(tByte_writer* w, const qv_vector3& v, float range);
qv_vector3 ReadPackedVector(tByte_reader* r, float range);
// Reads a matrix of 12 little-endian floats (row by row); false when any is
// infinity or NaN, which a sender must never be able to place in the world.
bool ReadFiniteMatrix(tByte_reader* r, qv_matrix34* m);

// A record that begins {next, name}, as the game's named lists do.
struct tNamed_record {
  tNamed_record* next;
  const char* name;
};
// The first record of the list whose name equals name ignoring case, or NULL.
template <typename T>
T* FindNamedInList(const char* name, T* first);
tNamed_record* FindNamedRecord(const char* name, tNamed_record* first);

template <typename T>
T* FindNamedInList(const char* name, T* first) {
  static_assert(sizeof(T) >= sizeof(tNamed_record));
  return reinterpret_cast<T*>(FindNamedRecord(name, reinterpret_cast<tNamed_record*>(first)));
}
