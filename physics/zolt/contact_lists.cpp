// Contact lists: time-sorted insertion of at most four records with the
// world-contact rejections, and gathering lists into the pass's buffer.
#include <algorithm>
#include <cmath>

#include "physics/zolt/zolt_local.h"

namespace {

constexpr double kDuplicate_near = 0.0045;  // squared distance
constexpr double kDuplicate_same = 0.0005;  // squared distance for agreeing normals
constexpr double kDuplicate_agree = 0.95;   // normal dot product
constexpr qv_scalar kAnchor_margin = 0.01f;

// Opens the place for a record of `time` in a sorted list of count records:
// its index, or -1 when it is later than a full list's four.
int OpenPlace(tCollision_contact* list, int count, qv_scalar time) {
  int at = 0;
  while (at < count && !(list[at].time > time)) ++at;
  if (at == kZolt_contact_list_size) return -1;
  int last = std::min(count, kZolt_contact_list_size - 1);
  for (int i = last; i > at; --i) list[i] = list[i - 1];
  return at;
}

// Contacts of a root held by a world joint are ignored near the joint's anchor.
bool NearWorldAnchor(const tCollision_object* body, const qv_vector3& point) {
  if (body->parent || !body->world_joint || body->world_joint->kind == kZolt_joint_free) return false;
  const qv_vector3& anchor = body->world_joint->anchor;
  const qv_bounds3& b = body->local_bounds;
  qv_scalar reach = 0;
  for (int a = 0; a < 3; ++a) {
    reach = std::max(reach, std::min(std::fabs(b.min.v[a] - anchor.v[a]), std::fabs(b.max.v[a] - anchor.v[a])));
  }
  reach = std::min(reach, (b.max.v[1] - b.min.v[1]) * 0.5f) + kAnchor_margin;
  for (int a = 0; a < 3; ++a) {
    if (!(std::fabs(point.v[a] - anchor.v[a]) <= reach)) return false;
  }
  return true;
}

// Opens the place of a record of `time` and fills what every contact has;
// NULL when the record is later than a full list's four.
tCollision_contact* NewRecord(tCollision_contact* list, int count, qv_scalar time, tCollision_object* body,
                              tCollision_object* other, tCollision_face* face, int kind) {
  int at = OpenPlace(list, count, time);
  if (at < 0) return nullptr;
  tCollision_contact& c = list[at];
  c.time = time;
  c.body = body;
  c.other = other;
  c.face = face;
  c.kind = kind;
  return &c;
}

bool NearDuplicate(const tCollision_contact* list, int count, const qv_vector3& point, const qv_vector3& normal) {
  for (int i = 0; i < count; ++i) {
    double d2 = zolt::LengthSquared(zolt::Sub(point, list[i].point_a));
    if (!(d2 < kDuplicate_near)) continue;
    double dot = zolt::Dot(normal, list[i].normal_a);
    if ((dot > kDuplicate_agree && d2 < kDuplicate_same) || dot < -kDuplicate_agree) return true;
  }
  return false;
}

}  // namespace

int ZoltInsertWorldContact(tCollision_contact* list, const qv_vector3* point, qv_scalar time, const qv_vector3* normal,
                           int count, tCollision_object* body, int kind, tCollision_face* face,
                           const qv_vector3* second_point, const qv_vector3* world_normal) {
  if (NearWorldAnchor(body, *point)) return count;
  qv_vector3 relative = zolt::Sub(*point, body->centre_of_mass);
  if (NearDuplicate(list, count, relative, *normal)) return count;
  tCollision_contact* c = NewRecord(list, count, time, body, nullptr, face, kind);
  if (!c) return count;
  c->point_a = relative;
  if (second_point) c->point_b = *second_point;
  c->normal_a = *normal;
  if (world_normal) c->normal_b = *world_normal;
  return std::min(count + 1, kZolt_contact_list_size);
}

int ZoltInsertPairContact(tCollision_contact* list, const qv_vector3* point_a, qv_scalar time,
                          const qv_vector3* point_b, const qv_vector3* world_normal, int count,
                          tCollision_object* body_a, tCollision_object* body_b, int kind, qv_scalar extra) {
  tCollision_contact* c = NewRecord(list, count, time, body_a, body_b, nullptr, kind);
  if (!c) return count;
  c->extra = extra;
  c->point_a = zolt::Sub(*point_a, body_a->centre_of_mass);
  c->point_b = zolt::Sub(*point_b, body_b->centre_of_mass);
  QvMatrix34TransposeApplyVector(&c->normal_a, world_normal, &body_a->matrix);
  QvMatrix34TransposeApplyVector(&c->normal_b, world_normal, &body_b->matrix);
  return std::min(count + 1, kZolt_contact_list_size);
}

int AppendContacts(tCollision_contact* array, int count, const tCollision_contact* list, int n) {
  for (int i = 0; i < n && count < kZolt_contact_buffer_size; ++i) {
    if (list[i].kind != kZolt_contact_consumed) array[count++] = list[i];
  }
  return count;
}
