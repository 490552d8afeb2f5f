// Scalar, vector and plane helpers, and the packed vectors of network messages.
#include "services/vector_helpers.h"

#include <cstring>

#include "services/helpers.h"

namespace {

// Provides stateless checks and arithmetic on vectors and planes, the packing of vectors into
// messages, and a search through linked named records. A vector is sent by quantising its
// components over -range..range and writing x, y and z in turn, and ReadPackedVector undoes the
// same steps, so both ends must use the same range. The plane functions share one convention, in
// which the fourth value is the normal dotted with a point on the plane.
template <size_t N>
int AnyNotFinite(const qv_scalar (&v)[N]) {
  for (const qv_scalar& c : v)
    if (IsFloatNotFinite(&c)) return 1;
  return 0;
}

}  // namespace

// A null vector counts as finite, so callers that need one must check for it themselves.
int IsVector2NotFinite(const qv_vector2* v) { return v ? AnyNotFinite(v->v) : 0; }
int IsVector3NotFinite(const qv_vector3* v) { return v ? AnyNotFinite(v->v) : 0; }
int IsVector4NotFinite(const qv_vector4* v) { return v ? AnyNotFinite(v->v) : 0; }

// The comparison is exact: -0 counts as zero, while a NaN component counts as non-zero.
int IsVectorNonZero(const qv_vector3* v) { return v->v[0] != 0.f || v->v[1] != 0.f || v->v[2] != 0.f; }

void ReduceVectorTowardsZero(qv_vector3* v, const qv_vector3* amount) {
  for (int i = 0; i < 3; ++i) {
    qv_scalar old = v->v[i];
    v->v[i] -= amount->v[i];
    // The amount must carry the sign of its component. With 5 and 2 the result 3 is kept; with 1
    // and 2 the result -1 has changed sign and becomes 0. The negated test also turns NaN into 0.
    if (!(v->v[i] * old > 0.f)) v->v[i] = 0.f;
  }
}

void CopyBounds(qv_bounds3* dst, const qv_bounds3* src) { std::memcpy(dst, src, sizeof *dst); }

void NegateVector4(qv_vector4* dst, const qv_vector4* src) {
  for (int i = 0; i < 4; ++i) dst->v[i] = -src->v[i];
}

void SetVector4(qv_vector4* v, qv_scalar a, qv_scalar b, qv_scalar c, qv_scalar d) { *v = {{a, b, c, d}}; }

void PlaneFromNormalAndPoint(qv_vector4* plane, const qv_vector3* normal, const qv_vector3* point) {
  *plane = {{normal->v[0], normal->v[1], normal->v[2], QvVector3Dot(normal, point)}};
}

// This is a true distance only for a unit normal; otherwise it is scaled by the normal's length.
// With normal (0, 1, 0) and d = 2, the point (0, 5, 0) gives 3.
qv_scalar PointPlaneDistance(const qv_vector3* point, const qv_vector3* normal, qv_scalar d) {
  return QvVector3Dot(point, normal) - d;
}

int IsPointInFrontOfPlane(const qv_vector3* point, const qv_vector3* normal, qv_scalar d) {
  // The squared length cannot be negative, so it does not flip the side. A point on the plane
  // counts as in front, as does any finite point when the normal is zero.
  return (QvVector3Dot(point, normal) - d) * QvVector3Dot(normal, normal) >= 0.f ? 1 : 0;
}

void TransformPointToLocal(qv_vector3* out, const qv_vector3* point, const qv_matrix34* m) {
  qv_vector3 rel{{point->v[0] - m->m[3][0], point->v[1] - m->m[3][1], point->v[2] - m->m[3][2]}};
  // Collected apart from out, so that out and point may be the same vector.
  qv_vector3 result;
  for (int i = 0; i < 3; ++i) {
    qv_vector3 row{{m->m[i][0], m->m[i][1], m->m[i][2]}};
    result.v[i] = QvVector3Dot(&rel, &row);
  }
  *out = result;
}

void PackVectorTo16Bit(tPacked_vector3* out, const qv_vector3* in, float min, float max) {
  out->x = PackFloatTo16Bit(in->v[0], min, max);
  out->y = PackFloatTo16Bit(in->v[1], min, max);
  out->z = PackFloatTo16Bit(in->v[2], min, max);
}

void WritePackedVector(tByte_writer* w, const qv_vector3& v, float range) {
  tPacked_vector3 packed;
  PackVectorTo16Bit(&packed, &v, -range, range);
  WriteU16(w, packed.x);
  WriteU16(w, packed.y);
  WriteU16(w, packed.z);
}

qv_vector3 ReadPackedVector(tByte_reader* r, float range) {
  tPacked_vector3 packed;
  // Separate statements fix the read order to match WritePackedVector.
  packed.x = ReadU16(r);
  packed.y = ReadU16(r);
  packed.z = ReadU16(r);
  qv_vector3 v;
  UnpackVectorFrom16Bit(&v, &packed, -range, range);
  return v;
}

bool ReadFiniteMatrix(tByte_reader* r, qv_matrix34* m) {
  // The read stands to the left of the && so that a bad value does not stop the later reads, and
  // the reader always moves past the whole matrix. The matrix is overwritten even when the result
  // is false.
  bool finite = true;
  for (auto& row : m->m)
    for (float& c : row) finite = !IsFloatNotFinite(&(c = ReadF32(r))) && finite;
  return finite;
}

void UnpackVectorFrom16Bit(qv_vector3* out, const tPacked_vector3* in, float min, float max) {
  out->v[0] = UnpackFloatFrom16Bit(in->x, min, max);
  out->v[1] = UnpackFloatFrom16Bit(in->y, min, max);
  out->v[2] = UnpackFloatFrom16Bit(in->z, min, max);
}

tNamed_record* FindNamedRecord(const char* name, tNamed_record* first) {
  // Records without a name are skipped, and the first of several equal names wins.
  for (tNamed_record* r = first; r; r = r->next)
    if (r->name && StrCaseCompare(r->name, name) == 0) return r;
  return nullptr;
}
