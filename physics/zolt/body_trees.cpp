// Body trees and joints: tree links and walks, joints becoming constraint
// rows of a block per tree, the quick-hinge pair, moving jointed trees over
// a sub-step, joint limits, the overturn check and joint friction.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "physics/zolt/zolt_local.h"

using zolt::Add;
using zolt::Cross;
using zolt::Dot;
using zolt::Sub;
using zolt::Vec;

using zolt::Place;
using zolt::Turn;
using zolt::Unturn;
namespace {

constexpr int kMax_limit_rows = 40;
constexpr double kLimit_margin = 0.001;
constexpr double kTiny_axis = 1e-6;
constexpr double kTiny_spin = 2.3841858e-7;
constexpr double kPivot = 1e-9;
constexpr double kOverturn_time = 0.04;
constexpr double kOverturn_spin_cut = 0.1;
constexpr qv_scalar kOverturn_inertia = 25.0f;
constexpr double kFriction_step = 0.04;

bool Rigid(const tCollision_object* b) { return (b->flags & kZolt_body_rigid) != 0; }
bool HasJoint(const tCollision_object* b) { return b->joint && b->joint->kind != kZolt_joint_free; }
bool HasWorldJoint(const tCollision_object* b) { return b->world_joint && b->world_joint->kind != kZolt_joint_free; }

// The body the children's joint rows refer to: the body, or for a rigidly
// attached body its own partner.
tCollision_object* PartnerForChildren(tCollision_object* body) {
  return Rigid(body) && body->partner ? body->partner : body;
}

void Translate(qv_matrix34* m, const qv_vector3& by) {
  for (int a = 0; a < 3; ++a) m->m[3][a] += by.v[a];
}

// Moves the body's actor so that its joint anchor meets its partner's.
void MeetPartner(tCollision_object* body) {
  qv_matrix34* m = ZoltActorMatrix(body);
  qv_vector3 at = Place(body->joint->anchor, *m);
  qv_vector3 target = Place(body->joint->parent_anchor, *ZoltActorMatrix(body->partner));
  Translate(m, Sub(target, at));
}

// Moves the body's actor so that its world joint's anchor lies at world_anchor.
void MeetWorldAnchor(tCollision_object* body) {
  qv_matrix34* m = ZoltActorMatrix(body);
  Translate(m, Sub(body->world_anchor, Place(body->world_joint->anchor, *m)));
}

// ---------------------------------------------------------------- rows
// The rows a world joint is written as, -1 for a kind outside 1 to 3 (the
// row count takes none for it, the row writer raises error 5).
int WorldJointRows(const tCollision_object* b) {
  if (!HasWorldJoint(b)) return 0;
  switch (b->world_joint->kind) {
    case kZolt_joint_universal:
      return 4;
    // Its three point rows are written, so they are counted, and the
    // overturn check steps over the three of them.
    case kZolt_joint_hinge:
    case kZolt_joint_ball_and_socket:
      return 3;
    default:
      return -1;
  }
}

// The rows a joint to the parent is written as, -1 for a kind outside 1 to 4.
int ParentJointRows(int kind) {
  switch (kind) {
    case kZolt_joint_hinge:
      return 5;
    case kZolt_joint_universal:
      return 4;
    case kZolt_joint_ball_and_socket:
      return 3;
    case kZolt_joint_quick_hinge:
      return 2;
    default:
      return -1;
  }
}

int CountJointRows(tCollision_object* body, tCollision_object* partner) {
  body->partner = partner;
  body->pair_block = 0;
  int n = 0;
  if (HasJoint(body) && !Rigid(body)) {
    // A quick hinge takes its two rows only with a partner not yet paired;
    // without one it becomes a plain hinge for good.
    if (body->joint->kind == kZolt_joint_quick_hinge) {
      if (partner && partner->pair_block == 0)
        body->pair_block = partner->pair_block = -1;
      else
        body->joint->kind = kZolt_joint_hinge;
    }
    n = ParentJointRows(body->joint->kind);
    if (n < 0) ZoltRaiseError(kZolt_error_joint_count_kind, nullptr);
  }
  n += std::max(WorldJointRows(body), 0);
  for (tCollision_object* c = body->child; c; c = c->next) n += CountJointRows(c, PartnerForChildren(body));
  return n;
}

tCollision_contact* NewRow(tCollision_contact*& at, tCollision_object* body, tCollision_object* other, int kind) {
  tCollision_contact* r = at++;
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->body = body;
  r->other = other;
  r->kind = kind;
  return r;
}

// A direction of the body's frame seen from the partner's frame.
qv_vector3 InPartner(const tCollision_object* body, const tCollision_object* partner, const qv_vector3& v) {
  return Unturn(Turn(v, body->matrix), partner->matrix);
}

void PointRow(tCollision_contact*& at, tCollision_object* body, tCollision_object* partner, const qv_vector3& dir) {
  tCollision_contact* r = NewRow(at, body, partner, kZolt_row_point);
  r->point_a = Sub(body->joint->anchor, body->centre_of_mass);
  r->point_b = Sub(body->joint->parent_anchor, partner->centre_of_mass);
  r->normal_a = dir;
  r->normal_b = InPartner(body, partner, dir);
}

void AngularRow(tCollision_contact*& at, tCollision_object* body, tCollision_object* partner, const qv_vector3& axis) {
  tCollision_contact* r = NewRow(at, body, partner, kZolt_row_angular);
  r->normal_a = axis;
  if (partner) r->normal_b = InPartner(body, partner, axis);
}

const qv_vector3 kAxes[3] = {{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}};

// ---------------------------------------------------------------- the quick-hinge pair
// The body's spin and velocity follow its partner's across the hinge: its
// spin about the hinge axis is its own, its anchor moves with the partner's
// along the hinge axis.
void FollowPartner(tCollision_object* body, tCollision_object* partner) {
  const tPhysics_joint* j = body->joint;
  qv_vector3 axis = zolt::Unit(j->hinge_axis);
  qv_vector3 own = zolt::Scale(axis, Dot(body->angular_velocity, axis));
  qv_vector3 partner_spin = Unturn(Turn(partner->angular_velocity, partner->matrix), body->matrix);
  body->angular_velocity = Add(zolt::AddScaled(partner_spin, axis, -Dot(partner_spin, axis)), own);
  // Anchor velocities along the hinge axis (world).
  qv_vector3 world_axis = Turn(axis, body->matrix);
  qv_vector3 arm_b = Turn(Sub(j->anchor, body->centre_of_mass), body->matrix);
  qv_vector3 arm_p = Turn(Sub(j->parent_anchor, partner->centre_of_mass), partner->matrix);
  qv_vector3 vb = Add(body->velocity, Cross(Turn(body->angular_velocity, body->matrix), arm_b));
  qv_vector3 vp = Add(partner->velocity, Cross(Turn(partner->angular_velocity, partner->matrix), arm_p));
  double gap = Dot(Sub(vp, vb), world_axis);
  body->velocity = zolt::AddScaled(body->velocity, world_axis, gap);
  body->local_velocity = Unturn(body->velocity, body->matrix);
}

// The pair's three remaining constraints (a point row along the hinge axis
// and angular rows about axis 1 and axis 2) solved at once: their response
// with the bodies alone, inverted, is the pair's coupling; their impulses
// are applied to the bodies alone (both halves are marked as being built).
void ZoltSolveQuickHinge(tCollision_object* body, tCollision_object* partner) {
  tZolt_pair_half *half = ZoltPairHalf(body), *other = ZoltPairHalf(partner);
  if (!half || !other) return;
  half->state = other->state = 0;
  tCollision_contact* rows = half->rows;
  tCollision_contact* at = rows;
  PointRow(at, body, partner, zolt::Unit(body->joint->hinge_axis));
  AngularRow(at, body, partner, body->joint->axis_1);
  AngularRow(at, body, partner, body->joint->axis_2);
  tCollision_contact* pointers[3] = {&rows[0], &rows[1], &rows[2]};
  qv_scalar M[3][3], inverse[3][3], targets[3];
  ZoltBuildRowMatrix(pointers, 3, &M[0][0], 3);
  ZoltInvert3x3(inverse, M);
  std::memcpy(half->coupling, inverse, sizeof inverse);
  std::memcpy(other->coupling, inverse, sizeof inverse);
  ZoltJointVelocityErrors(pointers, 3, targets);
  for (int r = 0; r < 3; ++r) {
    double j = 0;
    for (int c = 0; c < 3; ++c) j += double(inverse[r][c]) * targets[c];
    ZoltApplyImpulse(&rows[r], qv_scalar(j));
  }
  FollowPartner(body, partner);
  half->state = other->state = 1;
}

// The pair block: a half for each body and the pair's rows.
struct Pair_block {
  tZolt_pair_half halves[2];
  tCollision_contact rows[3];
};

void BuildPair(tCollision_object* body, tCollision_object* partner) {
  auto* pair = static_cast<Pair_block*>(WorkspaceAlloc(sizeof(Pair_block)));
  WorkspaceReserve(sizeof(Pair_block));
  tCollision_object* bodies[2] = {body, partner};
  for (int k = 0; k < 2; ++k) {
    tZolt_pair_half& h = pair->halves[k];
    h.state = 0;
    h.other = bodies[1 - k];
    h.rows = pair->rows;
    qv_matrix34 inverse;
    QvMatrix34LPInverse(&inverse, &bodies[k]->matrix);
    QvMatrix34Mul(&h.other_relative, &bodies[1 - k]->matrix, &inverse);
    bodies[k]->pair_block = reinterpret_cast<intptr_t>(&h);
  }
  ZoltSolveQuickHinge(body, partner);
}

// Writes the counted rows into [at, end). A joint whose rows do not all fit
// (a tree past the solve's 100 rows) is left out whole, its pair unbuilt:
// writing every counted row ran past the block into the workspace.
void ZoltFillJointRows(tCollision_object* body, tCollision_contact*& at, tCollision_contact* end) {
  if (HasJoint(body) && !Rigid(body)) {
    tCollision_object* partner = body->partner;
    if (!partner) ZoltRaiseError(kZolt_error_no_partner, nullptr);
    const tPhysics_joint* j = body->joint;
    int rows = ParentJointRows(j->kind);
    if (rows < 0) ZoltRaiseError(kZolt_error_joint_kind, nullptr);
    if (end - at >= rows) {
      if (j->kind == kZolt_joint_quick_hinge) {
        PointRow(at, body, partner, j->axis_1);
        PointRow(at, body, partner, j->axis_2);
        BuildPair(body, partner);
      } else {
        for (const qv_vector3& axis : kAxes) PointRow(at, body, partner, axis);
        if (j->kind == kZolt_joint_hinge) {
          AngularRow(at, body, partner, j->axis_1);
          AngularRow(at, body, partner, j->axis_2);
        } else if (j->kind == kZolt_joint_universal) {
          AngularRow(at, body, partner, j->axis_1);
        }
      }
    }
  }
  if (HasWorldJoint(body)) {
    const tPhysics_joint* w = body->world_joint;
    const int rows = WorldJointRows(body);
    if (rows < 0) ZoltRaiseError(kZolt_error_joint_kind, nullptr);
    if (end - at >= rows) {
      for (const qv_vector3& axis : kAxes) {
        tCollision_contact* r = NewRow(at, body, nullptr, kZolt_row_point);
        r->point_a = Sub(w->anchor, body->centre_of_mass);
        r->normal_a = axis;
      }
      if (w->kind == kZolt_joint_universal) AngularRow(at, body, nullptr, w->axis_1);
    }
  }
  for (tCollision_object* c = body->child; c; c = c->next) ZoltFillJointRows(c, at, end);
}

// ---------------------------------------------------------------- the block's factorisation
// L D L^T of the block's response matrix into its factor (L below the
// diagonal, D on it); dependent rows get a zero pivot.
void FactorBlock(tZolt_constraint_block* block) {
  int n = block->row_count;
  const qv_scalar* A = block->response;
  qv_scalar* F = block->factor;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      double sum = A[i * n + j];
      for (int k = 0; k < j; ++k) sum -= double(F[i * n + k]) * F[j * n + k] * F[k * n + k];
      F[i * n + j] = F[j * n + j] != 0 ? qv_scalar(sum / F[j * n + j]) : 0;
    }
    double d = A[i * n + i];
    for (int k = 0; k < i; ++k) d -= double(F[i * n + k]) * F[i * n + k] * F[k * n + k];
    F[i * n + i] = d > kPivot * std::max(1.0, double(A[i * n + i])) ? qv_scalar(d) : 0;
  }
}

void SolveBlock(const tZolt_constraint_block* block, const qv_scalar* targets, qv_scalar* x) {
  int n = block->row_count;
  const qv_scalar* F = block->factor;
  for (int i = 0; i < n; ++i) {
    double y = targets[i];
    for (int k = 0; k < i; ++k) y -= double(F[i * n + k]) * x[k];
    x[i] = qv_scalar(y);
  }
  for (int i = 0; i < n; ++i) x[i] = F[i * n + i] != 0 ? qv_scalar(x[i] / F[i * n + i]) : 0;
  for (int i = n - 1; i >= 0; --i) {
    double z = x[i];
    for (int k = i + 1; k < n; ++k) z -= double(F[k * n + i]) * x[k];
    x[i] = F[i * n + i] != 0 ? qv_scalar(z) : 0;
  }
}

// The response matrix of the block's rows; pointers receives the rows.
void BuildBlockMatrix(tZolt_constraint_block* block, tCollision_contact** pointers) {
  int n = std::min<int>(block->row_count, kZolt_max_solver_rows);
  for (int i = 0; i < n; ++i) pointers[i] = &block->rows[i];
  ZoltBuildRowMatrix(pointers, n, block->response, block->row_count);
}

void RefactorBlock(tZolt_constraint_block* block) {
  tCollision_contact* pointers[kZolt_max_solver_rows];
  BuildBlockMatrix(block, pointers);
  FactorBlock(block);
}

// Factorises the block's response matrix and solves it for the rows' impulses.
void ZoltFactorAndSolveBlock(tZolt_constraint_block* block, const qv_scalar* targets, qv_scalar* impulses) {
  FactorBlock(block);
  SolveBlock(block, targets, impulses);
}

// ---------------------------------------------------------------- integration
// The body's spin re-expressed after its frame turned from `before` to its actor.
void KeepWorldSpin(tCollision_object* body, const qv_matrix34& before) {
  body->angular_velocity = Unturn(Turn(body->angular_velocity, before), *ZoltActorMatrix(body));
}

void IntegrateHinged(tCollision_object* body, qv_scalar step) {
  tCollision_object* partner = body->partner;
  const tPhysics_joint* j = body->joint;
  body->saved_spin = body->angular_velocity;
  double relative = Dot(body->angular_velocity, zolt::Unit(j->hinge_axis)) -
                    Dot(partner->angular_velocity, zolt::Unit(j->partner_hinge_axis));
  // The pose relative to the partner is kept, then turned about the hinge.
  qv_matrix34 inverse, relative_pose, before = *ZoltActorMatrix(body);
  QvMatrix34LPInverse(&inverse, &partner->matrix);
  QvMatrix34Mul(&relative_pose, &body->matrix, &inverse);
  QvMatrix34Mul(ZoltActorMatrix(body), &relative_pose, ZoltActorMatrix(partner));
  qv_vector3 axis = zolt::Unit(j->hinge_axis);
  ZoltTurnActor(body, qv_scalar(relative * step), &axis);
  KeepWorldSpin(body, before);
}

void ZoltIntegrateJointedBody(tCollision_object* body, qv_scalar step, tCollision_object** last_world_joint) {
  qv_matrix34* actor = ZoltActorMatrix(body);
  if (HasJoint(body)) {
    tCollision_object* partner = body->partner;
    if (!partner) ZoltRaiseError(kZolt_error_no_partner, nullptr);
    if (Rigid(body)) {
      QvMatrix34Mul(actor, &body->parent_matrix, ZoltActorMatrix(partner));
      // It moves as a part of the partner.
      qv_vector3 arm =
          Sub(Place(body->centre_of_mass, *actor), Place(partner->centre_of_mass, *ZoltActorMatrix(partner)));
      qv_vector3 spin = Turn(partner->angular_velocity, *ZoltActorMatrix(partner));
      body->velocity = Add(partner->velocity, Cross(spin, arm));
      body->angular_velocity = Unturn(spin, *actor);
      body->local_velocity = Unturn(body->velocity, *actor);
    } else {
      switch (body->joint->kind) {
        case kZolt_joint_universal:
        case kZolt_joint_ball_and_socket:
          ZoltIntegrateRotation(body, step);
          break;
        case kZolt_joint_hinge:
        case kZolt_joint_quick_hinge:
          IntegrateHinged(body, step);
          break;
        default:
          ZoltRaiseError(kZolt_error_joint_kind, nullptr);
      }
      MeetPartner(body);
    }
  } else if (HasWorldJoint(body)) {
    ZoltIntegrateRotation(body, step);
    MeetWorldAnchor(body);
  } else {
    Translate(actor, zolt::Scale(body->velocity, step));
    ZoltIntegrateRotation(body, step);
  }
  if (HasWorldJoint(body)) *last_world_joint = body;
  for (tCollision_object* c = body->child; c; c = c->next) ZoltIntegrateJointedBody(c, step, last_world_joint);
}

// ---------------------------------------------------------------- limits
// A limit's body axis seen from the partner's frame at the actors' poses
// (trial) or at the matrices (start).
qv_vector3 AxisInPartner(const qv_matrix34& own, const qv_matrix34& partner, const qv_vector3& axis) {
  return Unturn(Turn(axis, own), partner);
}

// Reflects v about the plane whose normal is n (unit).
qv_vector3 Reflect(const qv_vector3& v, const qv_vector3& n) { return zolt::AddScaled(v, n, -2 * Dot(v, n)); }

// The twist measure: the body's reference vector with the swing taken out by
// two reflections, against the partner's reference vector.
double TwistMeasure(const qv_matrix34& own, const qv_matrix34& partner, const tZolt_joint_limit& axes,
                    const tZolt_joint_limit& refs) {
  qv_vector3 a = zolt::Unit(AxisInPartner(own, partner, axes.body_axis));
  qv_vector3 p = zolt::Unit(axes.partner_axis);
  qv_vector3 r = AxisInPartner(own, partner, refs.body_axis);
  qv_vector3 half = Add(a, p);
  if (zolt::Length(half) > kTiny_axis) r = Reflect(r, zolt::Unit(half));
  r = Reflect(r, p);
  return Dot(r, refs.partner_axis);
}

int LimitRow(tCollision_contact* contacts, int count, tCollision_object* body, tCollision_object* partner,
             const qv_vector3& axis_in_partner, double violation) {
  tCollision_contact* at = contacts + count;
  tCollision_contact* r = NewRow(at, body, partner, kZolt_row_angular);
  r->time = qv_scalar(violation);
  r->point_a = Sub(body->joint->anchor, body->centre_of_mass);
  r->point_b = Sub(body->joint->parent_anchor, partner->centre_of_mass);
  r->normal_b = axis_in_partner;
  r->normal_a = Unturn(Turn(axis_in_partner, *ZoltActorMatrix(partner)), *ZoltActorMatrix(body));
  return count + 1;
}

// The direction of the relative spin in the partner's frame, for a limit
// whose two axes are (nearly) parallel.
qv_vector3 RelativeSpinAxis(const tCollision_object* body, const tCollision_object* partner) {
  qv_vector3 world = Sub(Turn(body->angular_velocity, *ZoltActorMatrix(body)),
                         Turn(partner->angular_velocity, *ZoltActorMatrix(partner)));
  qv_vector3 spin = Unturn(world, *ZoltActorMatrix(partner));
  if (!(zolt::Length(spin) > kTiny_spin)) return Vec(1, 0, 0);
  return zolt::Unit(spin);
}

int BodyLimitRows(tCollision_object* body, tCollision_contact* contacts, int count, int* added) {
  tPhysics_joint* j = body->joint;
  tCollision_object* partner = body->partner;
  if (!j || !partner || j->kind == kZolt_joint_free) return count;
  tZolt_joint_limit* limits = ZoltJointLimits(j);
  const qv_matrix34 &trial = *ZoltActorMatrix(body), &partner_trial = *ZoltActorMatrix(partner);
  for (int i = 0; i < j->limit_count && *added < kMax_limit_rows && count < kZolt_contact_buffer_size; ++i) {
    const tZolt_joint_limit& l = limits[i];
    if (l.kind == kZolt_limit_cone) {
      qv_vector3 a = AxisInPartner(trial, partner_trial, l.body_axis);
      double d = Dot(a, l.partner_axis);
      double d0 = Dot(AxisInPartner(body->matrix, partner->matrix, l.body_axis), l.partner_axis);
      if (!(d < kLimit_margin && d0 >= 0)) continue;
      qv_vector3 axis = Cross(a, l.partner_axis);
      axis = zolt::Length(axis) < kTiny_axis ? RelativeSpinAxis(body, partner) : zolt::Unit(axis);
      count = LimitRow(contacts, count, body, partner, axis, d - d0);
      ++*added;
    } else if (l.kind == kZolt_limit_twist) {
      // A twist without its second record would be read past the joint's end.
      if (i + 1 >= j->limit_count) break;
      const tZolt_joint_limit& refs = limits[++i];
      double m = TwistMeasure(trial, partner_trial, l, refs);
      double m0 = TwistMeasure(body->matrix, partner->matrix, l, refs);
      if (!(m < l.threshold + kLimit_margin && m0 > l.threshold)) continue;
      qv_vector3 axis = zolt::Unit(l.partner_axis);
      // The row turns the body back the way it came.
      qv_vector3 spin = RelativeSpinAxis(body, partner);
      if (Dot(spin, axis) > 0) axis = zolt::Negate(axis);
      count = LimitRow(contacts, count, body, partner, axis, m - m0);
      ++*added;
    } else {
      ZoltRaiseError(kZolt_error_joint_count_kind, nullptr);
    }
  }
  return count;
}

// A sleeping body held by its world joint cannot be pushed: its contacts become one-sided.
void HoldContacts(tCollision_object* body, tCollision_contact* contacts, int count) {
  const tPhysics_joint* w = body->world_joint;
  if (!w || !body->was_asleep) return;
  const tZolt_joint_limit* limits = ZoltJointLimits(const_cast<tPhysics_joint*>(w));
  bool hold = false;
  for (int i = 0; i < w->limit_count; ++i) {
    if (limits[i].kind == kZolt_limit_hold) {
      hold = true;
    } else if (limits[i].kind != kZolt_limit_cone) {
      ZoltRaiseError(kZolt_error_joint_count_kind, nullptr);
    }
  }
  if (!hold) return;
  for (int i = 0; i < count; ++i) {
    tCollision_contact& c = contacts[i];
    // Joint and limit rows are not contacts. A world contact has no other
    // body to take its place as body A (the swap would leave it none): it
    // stays as it is.
    if (c.kind >= kZolt_contact_consumed || !c.other) continue;
    if (c.body == body) {
      std::swap(c.body, c.other);
      std::swap(c.point_a, c.point_b);
      qv_vector3 na = c.normal_a;
      c.normal_a = zolt::Negate(c.normal_b);
      c.normal_b = zolt::Negate(na);
    } else if (c.other != body) {
      continue;
    }
    c.kind = kZolt_row_one_sided;
    gZolt_world.world_joint_break = 1;
  }
}

// ---------------------------------------------------------------- friction
void FrictionAcross(tCollision_object* body) {
  const tPhysics_joint* j = body->joint;
  tCollision_object* partner = body->partner;
  if (j && j->friction != 0 && partner && j->kind != kZolt_joint_free) {
    qv_vector3 partner_spin = Unturn(Turn(partner->angular_velocity, partner->matrix), body->matrix);
    qv_vector3 impulse;
    for (int a = 0; a < 3; ++a) {
      // The partner's inertia about this body's axis a.
      qv_vector3 axis = Unturn(Turn(kAxes[a], body->matrix), partner->matrix);
      double inv = 0;
      for (int k = 0; k < 3; ++k) {
        if (partner->inertia.v[k] != 0) inv += double(axis.v[k]) * axis.v[k] / partner->inertia.v[k];
      }
      if (body->inertia.v[a] != 0) inv += 1.0 / body->inertia.v[a];
      impulse.v[a] = inv > 0 ? qv_scalar((partner_spin.v[a] - body->angular_velocity.v[a]) / inv) : 0;
    }
    double size = zolt::Length(impulse), limit = j->friction * kFriction_step;
    if (size > limit) impulse = zolt::Scale(impulse, limit / size);
    qv_vector3 on_partner = Unturn(Turn(impulse, body->matrix), partner->matrix);
    for (int a = 0; a < 3; ++a) {
      if (body->inertia.v[a] != 0) body->angular_velocity.v[a] += impulse.v[a] / body->inertia.v[a];
      if (partner->inertia.v[a] != 0) partner->angular_velocity.v[a] -= on_partner.v[a] / partner->inertia.v[a];
    }
  }
  const tPhysics_joint* w = body->world_joint;
  if (w && w->friction != 0 && w->kind != kZolt_joint_free) {
    qv_vector3 impulse;
    for (int a = 0; a < 3; ++a) impulse.v[a] = body->inertia.v[a] * body->angular_velocity.v[a];
    double size = zolt::Length(impulse), limit = w->friction * kFriction_step;
    if (size > limit) impulse = zolt::Scale(impulse, limit / size);
    for (int a = 0; a < 3; ++a) {
      if (body->inertia.v[a] != 0) body->angular_velocity.v[a] -= impulse.v[a] / body->inertia.v[a];
    }
  }
}

// The rows a block of the joint rows holds, from its first row.
int BlockSize(const tCollision_contact* first) {
  int rows = !first->other        ? WorldJointRows(first->body)
             : first->body->joint ? ParentJointRows(first->body->joint->kind)
                                  : -1;
  if (rows < 0) ZoltRaiseError(kZolt_error_joint_kind, nullptr);
  return rows;
}

// ---------------------------------------------------------------- save and restore
int CopyTree(tCollision_object* first, tCollision_object* array, int capacity, bool save) {
  for (tCollision_object* b = first; b && capacity > 0; b = b->next) {
    tCollision_object* child = b->child;
    if (save) {
      *array = *b;
    } else {
      *b = *array;
    }
    ++array;
    --capacity;
    int left = CopyTree(child, array, capacity, save);
    array += capacity - left;
    capacity = left;
  }
  return capacity;
}

}  // namespace

// ---------------------------------------------------------------- tree links
void ZoltAttachChildBody(tCollision_object* parent, tCollision_object* child) {
  child->parent = parent;
  child->next = parent->child;
  parent->child = child;
}

tCollision_object* ZoltAttachChildList(tCollision_object* parent, tCollision_object* first) {
  tCollision_object* last = first;
  for (tCollision_object* b = first; b; b = b->next) {
    b->parent = parent;
    last = b;
  }
  if (last) {
    last->next = parent->child;
    parent->child = first;
  }
  return last;
}

void ZoltDetachBody(tCollision_object* body) {
  tCollision_object* parent = body->parent;
  if (!parent) return;
  for (tCollision_object** at = &parent->child; *at; at = &(*at)->next) {
    if (*at == body) {
      *at = body->next;
      break;
    }
  }
  body->parent = nullptr;
  body->next = nullptr;
}

int ZoltForEachBodyInTree(tCollision_object* body, tZolt_body_fn fn, void* user) {
  if (int r = fn(body, user)) return r;
  return ZoltForEachDescendantBody(body, fn, user);
}

int ZoltForEachDescendantBody(tCollision_object* body, tZolt_body_fn fn, void* user) {
  for (tCollision_object* c = body->child; c; c = c->next) {
    if (int r = ZoltForEachBodyInTree(c, fn, user)) return r;
  }
  return 0;
}

namespace {
void MoveDescendants(tCollision_object* body, const qv_matrix34& change) {
  for (tCollision_object* c = body->child; c; c = c->next) {
    qv_matrix34 moved;
    QvMatrix34Mul(&moved, &c->matrix, &change);
    ZoltSetActorMatrix(c->actor, &moved);
    MoveDescendants(c, change);
    c->matrix = *ZoltActorMatrix(c);
  }
}
}  // namespace

void ZoltMoveTreeWithActor(tCollision_object* body, const qv_matrix34* change) {
  qv_matrix34 own;
  if (!change) {
    qv_matrix34 inverse, raw;
    QvMatrix34LPInverse(&inverse, &body->matrix);
    QvMatrix34Mul(&raw, &inverse, ZoltActorMatrix(body));
    QvMatrix34LPNormalise(&own, &raw);
    change = &own;
  }
  MoveDescendants(body, *change);
  body->matrix = *ZoltActorMatrix(body);
}

void ZoltAlignChildBodies(tCollision_object* body) {
  tCollision_object* partner = PartnerForChildren(body);
  for (tCollision_object* c = body->child; c; c = c->next) {
    if (Rigid(c)) {
      QvMatrix34Mul(&c->matrix, &c->parent_matrix, &partner->matrix);
    } else if (HasJoint(c)) {
      qv_vector3 at = Place(c->joint->anchor, c->matrix), target = Place(c->joint->parent_anchor, partner->matrix);
      Translate(&c->matrix, Sub(target, at));
    }
    ZoltAlignChildBodies(c);
  }
}

void ZoltPullChildrenToParent(tCollision_object* body) {
  tCollision_object* partner = PartnerForChildren(body);
  for (tCollision_object* c = body->child; c; c = c->next) {
    if (Rigid(c)) {
      QvMatrix34Mul(ZoltActorMatrix(c), &c->parent_matrix, ZoltActorMatrix(partner));
    } else if (HasJoint(c)) {
      c->partner = partner;
      MeetPartner(c);
    }
    ZoltPullChildrenToParent(c);
  }
}

void ZoltFixRigidChild(tCollision_object* body) {
  tCollision_object* ancestor = body->parent;
  while (ancestor && Rigid(ancestor) && ancestor->parent) ancestor = ancestor->parent;
  if (!ancestor) return;
  body->flags |= kZolt_body_rigid;
  body->partner = ancestor;
  qv_matrix34 inverse;
  QvMatrix34LPInverse(&inverse, &ancestor->matrix);
  QvMatrix34Mul(&body->parent_matrix, &body->matrix, &inverse);
  // The children's joints now refer to the ancestor.
  for (tCollision_object* c = body->child; c; c = c->next) {
    if (!c->joint) continue;
    tPhysics_joint* j = c->joint;
    j->parent_anchor = Place(j->parent_anchor, body->parent_matrix);
    j->partner_hinge_axis = Turn(j->partner_hinge_axis, body->parent_matrix);
    for (int i = 0; i < j->limit_count; ++i) {
      tZolt_joint_limit& l = ZoltJointLimits(j)[i];
      l.partner_axis = Turn(l.partner_axis, body->parent_matrix);
    }
  }
}

int ZoltSaveBodyTree(tCollision_object* first, tCollision_object* array, int capacity) {
  return CopyTree(first, array, capacity, true);
}

int ZoltRestoreBodyTree(tCollision_object* first, const tCollision_object* array, int capacity) {
  return CopyTree(first, const_cast<tCollision_object*>(array), capacity, false);
}

// ---------------------------------------------------------------- constraints
int ZoltCountJointRows(tCollision_object* root) { return CountJointRows(root, root->parent ? root->partner : nullptr); }

void ZoltPrepareConstraints(tCollision_object* root, qv_scalar step) {
  int n = ZoltCountJointRows(root);
  if (n == 0) {
    if (root->child) {
      ZoltIntegrateJointedTree(root, step);
    } else {
      Translate(ZoltActorMatrix(root), zolt::Scale(root->velocity, step));
      ZoltIntegrateRotation(root, step);
    }
    return;
  }
  // The group solve's matrix holds 100 rows: a block of more would run past
  // it (and past the arrays here), so the block keeps to 100.
  n = std::min(n, kZolt_max_solver_rows);
  // The block, its rows, then the two matrices; the workspace starts every
  // block aligned for its pointers, and the rows follow the block's head on
  // a multiple of its alignment.
  static_assert(sizeof(tZolt_constraint_block) % alignof(tCollision_contact) == 0);
  size_t bytes = sizeof(tZolt_constraint_block) + sizeof(tCollision_contact) * size_t(n) +
                 2 * sizeof(qv_scalar) * size_t(n) * size_t(n);
  auto* base = static_cast<uint8_t*>(WorkspaceAlloc(bytes));
  WorkspaceReserve(bytes);
  auto* block = reinterpret_cast<tZolt_constraint_block*>(base);
  uint8_t* p = base + sizeof *block;
  block->rows = reinterpret_cast<tCollision_contact*>(p);
  block->response = reinterpret_cast<qv_scalar*>(p + sizeof(tCollision_contact) * size_t(n));
  block->factor = block->response + size_t(n) * n;
  tCollision_contact* at = block->rows;
  ZoltFillJointRows(root, at, block->rows + n);
  n = int(at - block->rows);
  block->row_count = n;
  root->constraint_block = block;
  tCollision_contact* pointers[kZolt_max_solver_rows];
  BuildBlockMatrix(block, pointers);
  qv_scalar targets[kZolt_max_solver_rows], impulses[kZolt_max_solver_rows];
  ZoltJointVelocityErrors(pointers, n, targets);
  ZoltFactorAndSolveBlock(block, targets, impulses);
  if (step == 0) return;
  for (int i = 0; i < n; ++i) ZoltApplyImpulse(&block->rows[i], impulses[i]);
  if (step > 0) ZoltIntegrateJointedTree(root, step);
}

void ZoltSolveBlock(const tZolt_constraint_block* block, const qv_scalar* targets, qv_scalar* impulses) {
  SolveBlock(block, targets, impulses);
}

void ZoltRefactorBlock(tZolt_constraint_block* block) { RefactorBlock(block); }

void ZoltIntegrateJointedTree(tCollision_object* root, qv_scalar step) {
  tCollision_object* held = nullptr;
  ZoltIntegrateJointedBody(root, step, &held);
  if (!held || held == root) return;
  MeetWorldAnchor(held);
  // Up to the root: each body's partner moves so that their joint anchors
  // meet again (the rigidly attached bodies between them follow the
  // partner); a body without a joint holds nothing to its parent.
  for (tCollision_object* b = held; b->parent;) {
    tCollision_object* up = b->parent;
    if (HasJoint(b) && !Rigid(b)) {
      if (b->partner) up = b->partner;
      qv_vector3 at = Place(b->joint->parent_anchor, *ZoltActorMatrix(up));
      qv_vector3 target = Place(b->joint->anchor, *ZoltActorMatrix(b));
      Translate(ZoltActorMatrix(up), Sub(target, at));
    }
    b = up;
  }
  ZoltPullChildrenToParent(root);
}

void ZoltScaleBodyInertia(tCollision_object* body, qv_scalar factor) {
  body->inertia = zolt::Scale(body->inertia, factor);
  body->inertia_scale *= factor;
  if (tZolt_pair_half* half = ZoltPairHalf(body)) {
    tCollision_object* other = half->other;
    other->inertia = zolt::Scale(other->inertia, factor);
    other->inertia_scale *= factor;
    tCollision_object* child = body->joint && body->partner == other ? body : other;
    if (child->partner) ZoltSolveQuickHinge(child, child->partner);
  }
  for (tCollision_object* b = body; b; b = b->parent) {
    if (b->constraint_block) {
      RefactorBlock(b->constraint_block);
      break;
    }
  }
}

// ---------------------------------------------------------------- limits, overturn, friction
int ZoltAddJointLimitRows(tCollision_object* root, tCollision_contact* contacts, int count) {
  int added = 0;
  ZoltForTree(root, [&](tCollision_object* b) {
    if (b->parent && !(b->flags & kZolt_body_joint_limits_off)) count = BodyLimitRows(b, contacts, count, &added);
    HoldContacts(b, contacts, count);
  });
  return count;
}

void ZoltJointOverturnCheck(tCollision_contact* const* rows, const qv_scalar* impulses, int count) {
  for (int i = 0; i < count; i += std::max(BlockSize(rows[i]), 1)) {
    tCollision_object* body = rows[i]->body;
    if (!body->child || !body->joint || !rows[i]->other) continue;
    if (!(zolt::LengthSquared(body->angular_velocity) > zolt::LengthSquared(body->saved_spin))) continue;
    // The blocks of its children come later.
    for (int k = i + BlockSize(rows[i]); k + 3 <= count; k += std::max(BlockSize(rows[k]), 1)) {
      tCollision_object* child = rows[k]->body;
      if (rows[k]->other != body || !child->joint) continue;
      qv_vector3 L = zolt::Unit(Sub(body->joint->anchor, child->joint->parent_anchor));
      qv_vector3 J = Vec(impulses[k], impulses[k + 1], impulses[k + 2]), along = Vec(0, 0, 0);
      for (int r = 0; r < 3; ++r) along = zolt::AddScaled(along, rows[k + r]->normal_b, impulses[k + r]);
      double half_mass = 0.5 * body->mass;
      if (!(Dot(J, L) >= half_mass && Dot(along, L) >= half_mass)) continue;
      double spin = zolt::Length(body->angular_velocity);
      qv_vector3 axis = zolt::Unit(body->angular_velocity);
      qv_matrix34 turn;
      QvMatrix34Rotate(&turn, QvRadiansToAngle(qv_scalar(spin * kOverturn_time)), &axis);
      qv_vector3 turned = Turn(L, turn);
      qv_vector3 j = zolt::Length(J) < kTiny_spin ? Vec(1, 0, 0) : zolt::Unit(J);
      // L turning across the pull: the body is going over.
      if (Dot(Cross(j, L), Cross(j, turned)) < 0) {
        body->angular_velocity = zolt::Scale(body->angular_velocity, kOverturn_spin_cut);
        ZoltScaleBodyInertia(body, kOverturn_inertia);
      }
    }
  }
}

void ZoltJointFriction(tCollision_object* root) {
  if (root->asleep) return;
  ZoltForTree(root, [](tCollision_object* b) {
    if (!b->asleep) FrictionAcross(b);
  });
}
