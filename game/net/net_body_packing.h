// The packed form of a physics body tree that car and object states carry
// between machines: one record per body (its joint kind, its part number,
// velocities quantised to 16 bits, orientation as a 4 x 16-bit quaternion),
// children after their parent; and the two-row matrix form of police cars.
#pragma once

#include <cstdint>
#include <span>

#include "engine/math/qv_math.h"

struct tCollision_object;

// Record head byte: the joint kind in bits 0-3, children follow (bit 7),
// another sibling follows (bit 6).
constexpr uint8_t kNet_record_kind_mask = 0x0F;
constexpr uint8_t kNet_record_has_children = 0x80;
constexpr uint8_t kNet_record_has_sibling = 0x40;
// Record sizes by joint kind: none (0), hinge (1), universal and ball (2, 3).
constexpr int kNet_free_record_size = 40;
constexpr int kNet_hinge_record_size = 12;
constexpr int kNet_joint_record_size = 16;
// Angular speeds are quantised over +-12.5 pi radians per second.
constexpr float kNet_angular_speed_limit = 39.26991f;

// Where UnpackCarPhysics writes the pose: the body's matrix (0), the body's
// actor (1, the parent's actor matrix used for joints), or the body's matrix
// copied into its actor (2).
enum : int {
  kNet_unpack_into_body = 0,
  kNet_unpack_into_actor = 1,
  kNet_unpack_into_both = 2,
};

// value clamped to [lo, hi] and spread over 0..65534; and back.
uint16_t QuantiseTo16Bit(float value, float lo, float hi);
float DequantiseFrom16Bit(uint16_t packed, float lo, float hi);

// The size of a record whose head byte is head; -1 for a joint kind above 3
// (a received record: dropped, never fatal).
int NetRecordSize(uint8_t head);

// One body's record (its flags bits clear) into out: its size, or -1 when out
// is too small. A quick hinge packs as the hinge it is; a body with a joint
// of any other kind above 3 is the physics error 9 (fatal), here and in
// GetBodyTreePhysicsSize.
int PackCarPhysics(const tCollision_object* body, std::span<uint8_t> out);
// One record into body (NULL: nothing written) as mode says: its size, or -1
// when the record is cut short or names a joint kind above 3.
int UnpackCarPhysics(std::span<const uint8_t> record, tCollision_object* body, int mode);

// The body's tree (the body, then each child's tree in sibling order) into out:
// its size, or -1 when it does not fit.
int PackBodyTreePhysics(const tCollision_object* body, std::span<uint8_t> out);
// The size PackBodyTreePhysics gives the body's tree.
int GetBodyTreePhysicsSize(const tCollision_object* body);
// The size of the packed tree data begins with, walking its flags: -1 when a
// record runs past data or names a joint kind above 3.
int GetPackedTreeSize(std::span<const uint8_t> data);
// Whether the packed tree data begins with is body's: its first record carries
// the body's part number.
bool PackedTreeIsFor(std::span<const uint8_t> data, const tCollision_object* body);
// A packed tree into body and its children (a child record whose part number
// the body lacks is skipped): the tree's size, or -1 when the tree is not
// whole (see GetPackedTreeSize) or its first record's part number is not the
// body's, in which case nothing is written.
int UnpackBodyTreePhysics(std::span<const uint8_t> data, tCollision_object* body, int mode);
// The orientation (and for an unjointed record the position) of the first
// record into matrix: the record's size, or -1 for a bad or short record.
int UnpackBodyMatrix(std::span<const uint8_t> data, qv_matrix34* matrix);

// Rows 0 and 1 and the translation (9 floats); unpacking rebuilds row 2 as
// row 0 x row 1.
void PackMatrixTwoRows(float out[9], const qv_matrix34* matrix);
void UnpackMatrixTwoRows(qv_matrix34* out, const float packed[9]);
// The orientation alone as four quantised quaternion components (x, y, z, w).
void PackQuaternion(uint16_t out[4], const qv_matrix34* matrix);
// Unpacking sets the rotation rows only.
void UnpackQuaternion(qv_matrix34* matrix, const uint16_t packed[4]);
