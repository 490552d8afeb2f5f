// Packing and unpacking of physics body trees for the network car states.
#include "game/net/net_body_packing.h"

#include <cmath>

#include "engine/scene/qv_actor.h"
#include "physics/zolt/zolt.h"
#include "physics/zolt/zolt_types.h"
#include "services/binary_io.h"

namespace {

// Turns a tree of physics bodies into a run of byte records and back. Packing goes depth first and
// sets the child and sibling flags once the records they belong to are written. Unpacking first
// walks those flags to check the whole tree, and only then writes to bodies, parent before child,
// because a jointed record leaves out position and linear velocity and FixUpJoint derives both
// from the parent's new state. The quantising functions at the end serve both directions, so the
// two sides must use the same ranges.
constexpr float kQuat_lo = -1.0f;
constexpr float kQuat_hi = 1.0f;
constexpr size_t kQuat_bytes = 8;

// A body's own joint wins over its world joint, and a free joint counts as none, so such a body
// travels as an unjointed record.
const tPhysics_joint* JointOf(const tCollision_object* body) {
  const tPhysics_joint* joint = body->joint ? body->joint : body->world_joint;
  return joint && joint->kind != kZolt_joint_free ? joint : nullptr;
}

// The record kind of a body. Our own bodies are packed, so a joint no record
// carries is our fault, not a peer's: the physics library's error 9.
uint8_t RecordKind(const tCollision_object* body) {
  const tPhysics_joint* joint = JointOf(body);
  if (!joint) return 0;
  switch (joint->kind) {
    case kZolt_joint_hinge:
    // A car's opened flap is a quick hinge (kind 4): sent as the hinge it is,
    // not refused as a kind above 3, which would end the game at the first
    // door that swings open in a network race.
    case kZolt_joint_quick_hinge:
      return uint8_t(kZolt_joint_hinge);
    case kZolt_joint_universal:
    case kZolt_joint_ball_and_socket:
      return uint8_t(joint->kind);
    default:
      ZoltRaiseError(kZolt_error_network_state, nullptr);
  }
}

qv_vector3 Add(const qv_vector3& a, const qv_vector3& b) {
  return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2]}};
}
qv_vector3 Sub(const qv_vector3& a, const qv_vector3& b) {
  return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]}};
}
float Dot(const qv_vector3& a, const qv_vector3& b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]; }
qv_vector3 Cross(const qv_vector3& a, const qv_vector3& b) {
  qv_vector3 out;
  QvVector3Cross(&out, &a, &b);
  return out;
}
qv_vector3 Rotate(const qv_matrix34& m, const qv_vector3& v) {
  qv_vector3 out;
  QvMatrix34ApplyVector(&out, &v, &m);
  return out;
}
qv_vector3 Apply(const qv_matrix34& m, const qv_vector3& v) {
  qv_vector3 out;
  QvMatrix34ApplyPoint(&out, &v, &m);
  return out;
}

// Three components take 6 bytes, in steps of about 0.0012 radians per second (78.54 / 65534).
// Faster spins are clamped to the limit.
void WriteSpin(tByte_writer* w, const qv_vector3& spin) {
  for (float c : spin.v) WriteU16(w, QuantiseTo16Bit(c, -kNet_angular_speed_limit, kNet_angular_speed_limit));
}
qv_vector3 ReadSpin(tByte_reader* r) {
  qv_vector3 spin;
  for (float& c : spin.v) c = DequantiseFrom16Bit(ReadU16(r), -kNet_angular_speed_limit, kNet_angular_speed_limit);
  return spin;
}
void WriteVector(tByte_writer* w, const qv_vector3& v) {
  for (float c : v.v) WriteF32(w, c);
}
qv_vector3 ReadVector(tByte_reader* r) {
  qv_vector3 v;
  for (float& c : v.v) c = ReadF32(r);
  return v;
}
void WriteQuaternion(tByte_writer* w, const qv_matrix34& m) {
  uint16_t packed[4];
  PackQuaternion(packed, &m);
  for (uint16_t c : packed) WriteU16(w, c);
}
void ReadQuaternion(tByte_reader* r, qv_matrix34* m) {
  uint16_t packed[4];
  for (uint16_t& c : packed) c = ReadU16(r);
  UnpackQuaternion(m, packed);
}

// The matrix a mode writes for body, and the one its parent is read from.
qv_matrix34* PoseOf(tCollision_object* body, int mode) {
  // In actor mode a body without an actor falls back to its own matrix. The into-both mode also
  // works on the body's matrix, which UnpackCarPhysics copies to the actor at the end.
  return mode == kNet_unpack_into_actor && body->actor ? &body->actor->t.t.mat : &body->matrix;
}

// Puts a jointed body where its joint holds it and gives it the velocity of
// its anchor.
void FixUpJoint(tCollision_object* body, qv_matrix34* m, int mode) {
  // Needs the rotation rows of m and the body's angular velocity already set, and the parent
  // already unpacked in the same mode, since all of them are read here.
  const tPhysics_joint* joint = JointOf(body);
  if (!joint) return;
  const qv_vector3& a1 = joint->anchor;
  // With the anchor at rest, the centre of mass moves at spin x (centre - anchor), which equals
  // (anchor - centre) x spin. It is worked out in the body's frame and then rotated to the world.
  body->velocity = Rotate(*m, Cross(Sub(a1, body->centre_of_mass), body->angular_velocity));
  const qv_vector3 arm = Rotate(*m, a1);
  if (tCollision_object* parent = body->parent) {
    const qv_matrix34* p = PoseOf(parent, mode);
    const qv_vector3 parent_arm = Sub(joint->parent_anchor, parent->centre_of_mass);
    // Both the parent's spin and its arm are in the parent's frame.
    body->velocity =
        Add(body->velocity, Add(parent->velocity, Rotate(*p, Cross(parent->angular_velocity, parent_arm))));
    // The origin is placed so that the body's rotated anchor lands exactly on the parent's anchor.
    const qv_vector3 at = Sub(Apply(*p, joint->parent_anchor), arm);
    for (int a = 0; a < 3; ++a) m->m[3][a] = at.v[a];
  } else {
    // Without a parent the anchor is a fixed point in the world, so it adds no velocity of its
    // own.
    const qv_vector3 at = Sub(body->world_anchor, arm);
    for (int a = 0; a < 3; ++a) m->m[3][a] = at.v[a];
  }
}

bool Finite(const qv_vector3& v) { return std::isfinite(v.v[0]) && std::isfinite(v.v[1]) && std::isfinite(v.v[2]); }

// The size of one whole record at the start of data, or -1 (bad kind, cut
// short, or an unjointed record with a value that is not a finite number).
int CheckedRecordSize(std::span<const uint8_t> data) {
  if (data.empty()) return -1;
  const int size = NetRecordSize(data[0]);
  if (size < 0 || data.size() < size_t(size)) return -1;
  // Only the unjointed record holds raw floats; the 16-bit fields of the other kinds decode to
  // finite numbers whatever their bits.
  if (size == kNet_free_record_size) {
    // The layout is head 1, part 1, spin 6, velocity 12, quaternion 8, position 12: 40 bytes, with
    // the velocity at offset 8 and the position at 28.
    tByte_reader r = ReaderFromMemory(data.subspan(8), "body record");
    const qv_vector3 velocity = ReadVector(&r);
    SkipBytes(&r, kQuat_bytes);
    if (!Finite(velocity) || !Finite(ReadVector(&r))) return -1;
  }
  return size;
}

// For example, a free body with two hinged children has head bytes 0x80, 0x41 and 0x01 and a size
// of 40 + 12 + 12 = 64. Each level of recursion uses up at least 12 bytes, so the depth is bounded
// by the length of data.
int TreeSize(std::span<const uint8_t> data) {
  const int size = CheckedRecordSize(data);
  if (size < 0) return -1;
  size_t at = size_t(size);
  if (data[0] & kNet_record_has_children) {
    uint8_t head = 0;
    do {
      if (at >= data.size()) return -1;
      head = data[at];
      const int child = TreeSize(data.subspan(at));
      if (child < 0) return -1;
      at += size_t(child);
    } while (head & kNet_record_has_sibling);
  }
  return int(at);
}

// A null body has no children, so everything below a skipped record is skipped too. If siblings
// share a part number, the first one is found.
tCollision_object* ChildWithPart(tCollision_object* body, uint8_t part) {
  if (!body) return nullptr;
  for (tCollision_object* child = body->child; child; child = child->next)
    if (child->part_id == part) return child;
  return nullptr;
}

// Unpacks a tree already checked whole.
size_t UnpackTree(std::span<const uint8_t> data, tCollision_object* body, int mode) {
  // The cast relies on the earlier check of the tree: a -1 here would become a huge offset.
  size_t at = size_t(UnpackCarPhysics(data, body, mode));
  if (data[0] & kNet_record_has_children) {
    uint8_t head = 0;
    do {
      const std::span<const uint8_t> rest = data.subspan(at);
      head = rest[0];
      tCollision_object* child = ChildWithPart(body, rest[1]);
      // A record with no matching child is still walked with a null body, because its length is
      // needed to find the next sibling.
      at += UnpackTree(rest, child, mode);
      if (child) child->asleep = body->asleep;
    } while (head & kNet_record_has_sibling);
  }
  return at;
}

// On failure the records already written stay in out, so its contents are to be used only when a
// size is returned.
int PackTree(const tCollision_object* body, std::span<uint8_t> out) {
  const int size = PackCarPhysics(body, out);
  if (size < 0) return -1;
  size_t at = size_t(size);
  if (body->child) out[0] |= kNet_record_has_children;
  for (const tCollision_object* child = body->child; child; child = child->next) {
    const int n = PackTree(child, out.subspan(at));
    if (n < 0) return -1;
    // The flag goes into the head of the child just packed, so it must be set before at moves on.
    if (child->next) out[at] |= kNet_record_has_sibling;
    at += size_t(n);
  }
  return int(at);
}

}  // namespace

// The range must not be empty, as its width is the divisor. An even top value gives zero an exact
// code in a symmetric range: over -1..1, 0 becomes 32767.5, is cut to 32767, and decodes to 0
// again.
uint16_t QuantiseTo16Bit(float value, float lo, float hi) {
  if (!(value >= lo)) value = lo;  // also a value that is not a number
  if (value > hi) value = hi;
  return static_cast<uint16_t>((value - lo) / (hi - lo) * 65534.0f + 0.5f);
}

// The code 65535, which QuantiseTo16Bit does not produce, decodes to slightly more than hi.
float DequantiseFrom16Bit(uint16_t packed, float lo, float hi) { return lo + float(packed) / 65534.0f * (hi - lo); }

int NetRecordSize(uint8_t head) {
  switch (head & kNet_record_kind_mask) {
    case 0:
      return kNet_free_record_size;
    case kZolt_joint_hinge:
      return kNet_hinge_record_size;
    case kZolt_joint_universal:
    case kZolt_joint_ball_and_socket:
      return kNet_joint_record_size;
    default:
      return -1;
  }
}

int PackCarPhysics(const tCollision_object* body, std::span<uint8_t> out) {
  const uint8_t kind = RecordKind(body);
  const int size = NetRecordSize(kind);
  if (out.size() < size_t(size)) return -1;
  tByte_writer w = WriterToMemory(out.first(size_t(size)));
  WriteU8(&w, kind);
  WriteU8(&w, body->part_id);
  if (kind == kZolt_joint_hinge) {
    // A hinge leaves one free spin, the one about its axis, so a single number is sent and the
    // receiver takes the rest from the parent.
    const float speed = Dot(body->angular_velocity, JointOf(body)->hinge_axis);
    WriteU16(&w, QuantiseTo16Bit(speed, -kNet_angular_speed_limit, kNet_angular_speed_limit));
    WriteQuaternion(&w, body->matrix);
    return size;
  }
  WriteSpin(&w, body->angular_velocity);
  if (kind == 0) WriteVector(&w, body->velocity);
  WriteQuaternion(&w, body->matrix);
  if (kind == 0)
    for (int a = 0; a < 3; ++a) WriteF32(&w, body->matrix.m[3][a]);
  return size;
}

// With a null body the record is still checked and its size returned. The part number is read
// past, not compared: matching it to a body is up to the caller.
int UnpackCarPhysics(std::span<const uint8_t> record, tCollision_object* body, int mode) {
  const int size = CheckedRecordSize(record);
  if (size < 0 || !body) return size;
  tByte_reader r = ReaderFromMemory(record.first(size_t(size)), "body record");
  const uint8_t kind = ReadU8(&r) & kNet_record_kind_mask;
  ReadU8(&r);
  qv_matrix34* m = PoseOf(body, mode);
  if (kind == 0) {
    body->angular_velocity = ReadSpin(&r);
    body->velocity = ReadVector(&r);
    ReadQuaternion(&r, m);
    for (int a = 0; a < 3; ++a) m->m[3][a] = ReadF32(&r);
  } else if (kind == kZolt_joint_hinge) {
    const float speed = DequantiseFrom16Bit(ReadU16(&r), -kNet_angular_speed_limit, kNet_angular_speed_limit);
    ReadQuaternion(&r, m);
    // A receiving body without a joint gets a zero axis, which makes the correction below add
    // nothing.
    const qv_vector3& axis = JointOf(body) ? JointOf(body)->hinge_axis : qv_vector3{};
    if (tCollision_object* parent = body->parent) {
      qv_vector3 spin;
      // The parent's spin is in the parent's frame, so it goes through the world into this body's
      // frame, using the rotation just read into m.
      const qv_vector3 world = Rotate(*PoseOf(parent, mode), parent->angular_velocity);
      QvMatrix34TransposeApplyVector(&spin, &world, m);
      body->angular_velocity = spin;
    }
    // Only the part of the spin along the axis is replaced. With a unit axis, a received speed of
    // 5 and an inherited 2 along it, h is 3 and the sum is 5.
    const float h = speed - Dot(axis, body->angular_velocity);
    for (int a = 0; a < 3; ++a) body->angular_velocity.v[a] += h * axis.v[a];
    FixUpJoint(body, m, mode);
  } else {
    body->angular_velocity = ReadSpin(&r);
    ReadQuaternion(&r, m);
    FixUpJoint(body, m, mode);
  }
  if (mode == kNet_unpack_into_both && body->actor) body->actor->t.t.mat = body->matrix;
  // A pose put into the actor is where the body ends the coming sub-step:
  // the pass keeps it instead of its own trial pose.
  if (mode == kNet_unpack_into_actor && body->actor) body->dormant = kZolt_dormant_placed;
  return size;
}

int PackBodyTreePhysics(const tCollision_object* body, std::span<uint8_t> out) { return PackTree(body, out); }

// Gives the space to provide before packing; the flags take no extra bytes, since they share the
// head byte.
int GetBodyTreePhysicsSize(const tCollision_object* body) {
  int size = NetRecordSize(RecordKind(body));
  for (const tCollision_object* child = body->child; child; child = child->next) size += GetBodyTreePhysicsSize(child);
  return size;
}

int GetPackedTreeSize(std::span<const uint8_t> data) { return TreeSize(data); }

bool PackedTreeIsFor(std::span<const uint8_t> data, const tCollision_object* body) {
  return body && data.size() >= 2 && data[1] == body->part_id;
}

int UnpackBodyTreePhysics(std::span<const uint8_t> data, tCollision_object* body, int mode) {
  // The whole tree is measured before the first write, so a tree cut short in its last record
  // leaves every body as it was.
  const int size = TreeSize(data);
  if (size < 0) return -1;
  if (body && !PackedTreeIsFor(data, body)) return -1;
  return int(UnpackTree(data, body, mode));
}

int UnpackBodyMatrix(std::span<const uint8_t> data, qv_matrix34* matrix) {
  const int size = CheckedRecordSize(data);
  if (size < 0) return -1;
  tByte_reader r = ReaderFromMemory(data.first(size_t(size)), "body record");
  const uint8_t kind = ReadU8(&r) & kNet_record_kind_mask;
  // The head byte is already read. What remains before the quaternion is part 1 + spin 6 +
  // velocity 12 = 19, part 1 + speed 2 = 3, or part 1 + spin 6 = 7. For a jointed record the
  // translation in matrix is left alone.
  SkipBytes(&r, kind == 0 ? 19 : kind == kZolt_joint_hinge ? 3 : 7);
  ReadQuaternion(&r, matrix);
  if (kind == 0)
    for (int a = 0; a < 3; ++a) matrix->m[3][a] = ReadF32(&r);
  return size;
}

void PackMatrixTwoRows(float out[9], const qv_matrix34* matrix) {
  for (int a = 0; a < 3; ++a) {
    out[a] = matrix->m[0][a];
    out[3 + a] = matrix->m[1][a];
    out[6 + a] = matrix->m[3][a];
  }
}

void UnpackMatrixTwoRows(qv_matrix34* out, const float packed[9]) {
  const qv_vector3 row0{{packed[0], packed[1], packed[2]}};
  const qv_vector3 row1{{packed[3], packed[4], packed[5]}};
  // This restores the row left out only if the packed rotation was orthonormal and right-handed;
  // scale or mirroring in row 2 is lost.
  const qv_vector3 row2 = Cross(row0, row1);
  for (int a = 0; a < 3; ++a) {
    out->m[0][a] = row0.v[a];
    out->m[1][a] = row1.v[a];
    out->m[2][a] = row2.v[a];
    out->m[3][a] = packed[6 + a];
  }
}

void PackQuaternion(uint16_t out[4], const qv_matrix34* matrix) {
  qv_quat q;
  QvMatrix34ToQuat(&q, matrix);
  const float c[4] = {q.x, q.y, q.z, q.w};
  for (int i = 0; i < 4; ++i) out[i] = QuantiseTo16Bit(c[i], kQuat_lo, kQuat_hi);
}

void UnpackQuaternion(qv_matrix34* matrix, const uint16_t packed[4]) {
  qv_quat q{DequantiseFrom16Bit(packed[0], kQuat_lo, kQuat_hi), DequantiseFrom16Bit(packed[1], kQuat_lo, kQuat_hi),
            DequantiseFrom16Bit(packed[2], kQuat_lo, kQuat_hi), DequantiseFrom16Bit(packed[3], kQuat_lo, kQuat_hi)};
  // Four codes of 32767 decode to all zeros, which has no length to normalise by, so the identity
  // rotation is used instead.
  if (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w < 1e-12f) q = {0, 0, 0, 1};  // no orientation at all
  qv_quat unit;
  QvQuatNormalise(&unit, &q);
  const qv_matrix34 kept = *matrix;  // only the rotation rows change
  QvQuatToMatrix34(matrix, &unit);
  for (int a = 0; a < 3; ++a) matrix->m[3][a] = kept.m[3][a];
}
