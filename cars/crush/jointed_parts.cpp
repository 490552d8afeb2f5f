// Car parts that come loose: their joints, the rules that knock them off and
// the per-car lists of jointed and detached parts.
#include "cars/crush/jointed_parts.h"

#include "cars/crush_data.h"
#include "cars/crush_settings.h"
#include "engine/scene/qv_model.h"
#include "physics/zolt/zolt.h"
#include "services/random.h"

namespace {

constexpr qv_angle kQuarter_turn = 16380;
constexpr float kLimit_lean = 0.01f;  // how far each limit record leans off its plane
constexpr int kJoint_limit_records = 2;

qv_vector3 Unit(const qv_vector3& v) {
  qv_vector3 out;
  QvVector3Normalise(&out, &v);
  return out;
}

// Both anchors of a joint at the model point p.
void SetJointAnchors(tPhysics_joint* joint, const qv_vector3& p, const qv_matrix34* part_to_parent) {
  joint->anchor = p;
  QvMatrix34ApplyPoint(&joint->parent_anchor, &p, part_to_parent);
}

// Each u of the limit records leans a little towards its own v.
void LeanLimitRecords(tZolt_joint_limit* limits) {
  for (int r = 0; r < kJoint_limit_records; ++r) {
    qv_vector3 leaned = limits[r].body_axis;
    qv_vector3 lean;
    QvVector3Scale(&lean, &limits[r].partner_axis, kLimit_lean);
    QvVector3Accumulate(&leaned, &lean);
    limits[r].body_axis = Unit(leaned);
  }
}

// Appends a record to a list of room entries; 0 when it is full.
int AppendLoosePart(tLoose_part* list, int32_t* count, int room, const tLoose_part& part) {
  if (*count >= room) return 0;
  list[(*count)++] = part;
  return 1;
}

}  // namespace

void SetUpBallJoint(tPhysics_joint* joint, const tDetach_data* detach, const qv_model* model,
                    const qv_matrix34* part_to_parent) {
  joint->kind = kZolt_joint_ball_and_socket;
  SetJointAnchors(joint, model->vertices[detach->joint_vertex].p, part_to_parent);
  joint->limit_count = kJoint_limit_records;
  const int a = detach->axis / 2;
  const float s = (detach->axis & 1) ? 1.0f : -1.0f;
  const int b = (a + 1) % 3, c = (a + 2) % 3;
  tZolt_joint_limit* limits = ZoltJointLimits(joint);
  for (int r = 0; r < kJoint_limit_records; ++r) {
    tZolt_joint_limit& limit = limits[r];
    limit.kind = 0;
    limit.threshold = 0;
    limit.partner_axis = {};
    limit.partner_axis.v[a] = s;
    qv_vector3 u{};
    const int side = r == 0 ? b : c;
    u.v[side] = (detach->axis_signs >> side & 1) ? -1.0f : 1.0f;
    u.v[a] = kLimit_lean * s;
    limit.body_axis = Unit(u);
  }
}

void SetUpHingeJoint(tPhysics_joint* joint, const tFlap_data* flap, const qv_model* model,
                     const qv_matrix34* part_to_parent) {
  joint->kind = kZolt_joint_quick_hinge;
  const qv_vector3& a = model->vertices[flap->hinge_vertex_1].p;
  const qv_vector3& b = model->vertices[flap->hinge_vertex_2].p;
  const qv_vector3& c = model->vertices[flap->edge_vertex].p;
  SetJointAnchors(joint, a, part_to_parent);
  qv_vector3 along;
  QvVector3Sub(&along, &b, &a);
  const qv_vector3 axis = Unit(along);
  joint->hinge_axis = joint->partner_hinge_axis = axis;
  qv_vector3 p{{1, 0, 0}};
  if (axis.v[0] != 0 || axis.v[2] != 0) p = Unit({{-axis.v[2], 0, axis.v[0]}});
  joint->axis_1 = p;
  qv_vector3 second;
  QvVector3Cross(&second, &axis, &p);
  joint->axis_2 = Unit(second);
  joint->limit_count = kJoint_limit_records;

  // The edge's direction square to the axis: the flap's closed position.
  qv_vector3 edge, on_axis;
  QvVector3Sub(&edge, &c, &a);
  QvVector3Scale(&on_axis, &axis, QvVector3Dot(&edge, &axis));
  QvVector3Sub(&edge, &edge, &on_axis);
  const qv_vector3 u = Unit(edge);
  tZolt_joint_limit* limits = ZoltJointLimits(joint);
  limits[0].body_axis = limits[1].body_axis = u;
  qv_vector3 v;
  QvVector3Cross(&v, &axis, &u);
  limits[0].partner_axis = Unit(v);
  qv_matrix34 turn;
  QvMatrix34Rotate(&turn, qv_angle(flap->max_angle - kQuarter_turn), &axis);
  QvMatrix34ApplyVector(&limits[1].partner_axis, &u, &turn);
  LeanLimitRecords(limits);
}

int IsPartOverJointLimit(const tLoose_part* part) {
  const tCollision_object* body = part->body;
  if (!body || !body->joint || !body->parent) return 0;
  tZolt_joint_limit* limits = ZoltJointLimits(body->joint);
  for (int r = 0; r < body->joint->limit_count; ++r) {
    qv_vector3 world, in_parent;
    QvMatrix34ApplyVector(&world, &limits[r].body_axis, &body->matrix);
    QvMatrix34TransposeApplyVector(&in_parent, &world, &body->parent->matrix);
    if (QvVector3Dot(&in_parent, &limits[r].partner_axis) > kJoint_limit_cosine) return 1;
  }
  return 0;
}

int ShouldDetachJointedPart(const tLoose_part* part, uint32_t now) {
  switch (part->detach->behaviour) {
    case kDetach_fully:
      return 1;
    case kDetach_normal:
    case kDetach_stubborn: {
      if (!IsPartOverJointLimit(part)) return 0;
      const float ramp = gCrush_settings.detach_ramp_time;
      const uint32_t age = now - part->time;
      if (float(age) >= ramp) return 1;
      return PercentageChance(int(float(age) * 100 / ramp));
    }
    default:
      return 0;
  }
}

void CompactCrushPartLists(tCar_crush* crush) {
  int32_t kept = 0;
  for (int i = 0; i < crush->jointed_count; ++i) {
    const tLoose_part part = crush->jointed[i];
    if (part.detach->state == kDetach_jointed ||
        (part.detach->state == kDetach_detached &&
         !AppendLoosePart(crush->detached, &crush->detached_count, kMax_detached_parts, part)))
      crush->jointed[kept++] = part;
  }
  crush->jointed_count = kept;
  kept = 0;
  for (int i = 0; i < crush->detached_count; ++i) {
    const tLoose_part part = crush->detached[i];
    if (part.detach->state == kDetach_detached ||
        (part.detach->state == kDetach_jointed &&
         !AppendLoosePart(crush->jointed, &crush->jointed_count, kMax_jointed_parts, part)))
      crush->detached[kept++] = part;
  }
  crush->detached_count = kept;
}
