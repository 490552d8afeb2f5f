// Contact and constraint solving: a group's contacts and joint rows become
// rows of one matrix, solved for impulses that separate the contacts and
// hold the joints; friction for the recorded contacts; spin limits.
#include <algorithm>
#include <cmath>

#include "physics/zolt/zolt_local.h"
#include "services/fatal_errors.h"

using zolt::Cross;
using zolt::Dot;
using zolt::Sub;
using zolt::Vec;

namespace {

constexpr int kMax_rows = kZolt_max_solver_rows;
constexpr int kMax_iterations = 50;
constexpr double kSingle_row_pivot = 0.0001;
constexpr double kDependent_pivot = 1e-5;
constexpr double kLeaving = -0.0001;
constexpr double kSatisfied = -0.001;
constexpr double kApproaching = 0.01;
constexpr double kFast = 0.1;
constexpr double kMin_separation = 0.01;
constexpr double kOvershoot = 1.001;
constexpr double kStill_allowance = 0.0099;
constexpr double kPush_per_depth = 25;  // separation speed per unit of depth
constexpr double kNo_approach_target = 0.05;
constexpr double kAngular_minimum = 0.001;
// A target this small is met already (the solve leaves rows that short satisfied).
constexpr double kNeglected_target = 0.001;
constexpr double kFriction = 0.35;
constexpr double kSlip = 0.001;
constexpr double kSingular_response = 0.0001;
constexpr double kRolling_spin = 0.1;
constexpr double kRolling_speed_squared = 0.001;
constexpr double kFriction_point_lift = 0.005;
constexpr double kSub_step = 0.04;
constexpr double kSpin_limit_squared = 2.4649;  // (1.57 radians a sub-step)^2
constexpr double kSpin_scale = 1.2738853;       // 1 / 0.785

tZolt_world& W() { return gZolt_world; }

// One body's part in a row: the row measures sign * (lin . v + ang . spin),
// v and spin in the body's frame.
struct Side {
  tCollision_object* body;
  qv_vector3 lin, ang;
  double sign;
};

struct Row {
  Side side[2];
  int sides;
};

Row gRows[kMax_rows];
tCollision_contact* gRow_pointers[kMax_rows];
qv_scalar gTargets[kMax_rows];
qv_scalar gApproach[kMax_rows];  // each contact row's approach speed before the solve
qv_scalar gImpulses[kMax_rows];
// The factorisation of the active rows (L in workspace area A).
qv_scalar gPivot[kMax_rows];
uint8_t gDependent[kMax_rows];
int gActive[kMax_rows];
uint8_t gIs_active[kMax_rows];
qv_scalar gForward[kMax_rows];
qv_scalar gSolution[kMax_rows];

double InverseMass(const tCollision_object* b) { return b->mass > 0 ? 1.0 / b->mass : 0; }
double InverseInertia(const tCollision_object* b, int axis) {
  return b->inertia.v[axis] != 0 ? 1.0 / b->inertia.v[axis] : 0;
}

bool Angular(const tCollision_contact* c) { return c->kind == kZolt_row_angular; }

Row MakeRow(const tCollision_contact* c) {
  Row r{};
  if (Angular(c)) {
    r.side[0] = {c->body, Vec(0, 0, 0), c->normal_a, 1};
    r.sides = 1;
    if (c->other) r.side[r.sides++] = {c->other, Vec(0, 0, 0), c->normal_b, -1};
  } else {
    r.side[0] = {c->body, c->normal_a, Cross(c->point_a, c->normal_a), 1};
    r.sides = 1;
    if (c->other && c->kind != kZolt_row_one_sided) {
      r.side[r.sides++] = {c->other, c->normal_b, Cross(c->point_b, c->normal_b), -1};
    }
  }
  return r;
}

// The row's separation speed from the bodies' present motion.
double Measure(const Row& r) {
  double m = 0;
  for (int s = 0; s < r.sides; ++s) {
    const Side& d = r.side[s];
    m += d.sign * (Dot(d.lin, d.body->local_velocity) + Dot(d.ang, d.body->angular_velocity));
  }
  return m;
}

double Response(const Row& a, const Row& b) {
  double sum = 0;
  for (int i = 0; i < a.sides; ++i) {
    for (int k = 0; k < b.sides; ++k) {
      const Side &p = a.side[i], &q = b.side[k];
      if (p.body != q.body) continue;
      double e = Dot(p.lin, q.lin) * InverseMass(p.body);
      for (int c = 0; c < 3; ++c) e += double(p.ang.v[c]) * q.ang.v[c] * InverseInertia(p.body, c);
      sum += p.sign * q.sign * e;
    }
  }
  return sum;
}

void ApplySide(const Side& d, double j) {
  tCollision_object* b = d.body;
  double im = InverseMass(b) * j * d.sign;
  qv_vector3 dv = zolt::Scale(d.lin, im), dw;
  b->local_velocity = zolt::Add(b->local_velocity, dv);
  QvMatrix34ApplyVector(&dw, &dv, &b->matrix);
  b->velocity = zolt::Add(b->velocity, dw);
  for (int c = 0; c < 3; ++c) {
    b->angular_velocity.v[c] += qv_scalar(d.ang.v[c] * InverseInertia(b, c) * j * d.sign);
  }
}

// ---------------------------------------------------------------- the quick-hinge pair's coupling
// What an impulse along a row does to the bodies: each body's change of
// body-frame velocity and spin. A body of a built quick-hinge pair responds
// together with its partner: the hinge passes on the impulses on the pair's
// three rows that keep their relative velocities as they were (the pair's
// coupling matrix times the change the impulse gave them).
struct Image {
  static constexpr int kBodies = 4;  // the row's two bodies and their partners
  int n;
  tCollision_object* body[kBodies];
  double dv[kBodies][3], dw[kBodies][3];
};

void AddSide(Image& im, const Side& d, double j) {
  int e = 0;
  while (e < im.n && im.body[e] != d.body) ++e;
  if (e == Image::kBodies) return;  // a row reaches four bodies at most
  if (e == im.n) {
    im.body[im.n++] = d.body;
    std::fill_n(im.dv[e], 3, 0.0);
    std::fill_n(im.dw[e], 3, 0.0);
  }
  double lm = InverseMass(d.body) * j * d.sign;
  for (int c = 0; c < 3; ++c) {
    im.dv[e][c] += d.lin.v[c] * lm;
    im.dw[e][c] += d.ang.v[c] * InverseInertia(d.body, c) * j * d.sign;
  }
}

// The change of a row's separation speed that the image gives.
double MeasureImage(const Row& r, const Image& im) {
  double m = 0;
  for (int s = 0; s < r.sides; ++s) {
    const Side& d = r.side[s];
    for (int e = 0; e < im.n; ++e) {
      if (im.body[e] != d.body) continue;
      for (int c = 0; c < 3; ++c) m += d.sign * (d.lin.v[c] * im.dv[e][c] + d.ang.v[c] * im.dw[e][c]);
    }
  }
  return m;
}

const tZolt_pair_half* ReadyPair(const tCollision_object* b) {
  const tZolt_pair_half* h = ZoltPairHalf(b);
  return h && h->state == 1 ? h : nullptr;
}

bool TouchesPair(const Row& r) {
  for (int s = 0; s < r.sides; ++s) {
    if (ReadyPair(r.side[s].body)) return true;
  }
  return false;
}

// The image of a unit impulse along the row.
void MakeImage(const Row& r, Image& im) {
  im.n = 0;
  for (int s = 0; s < r.sides; ++s) AddSide(im, r.side[s], 1);
  for (int s = 0; s < r.sides; ++s) {
    const tZolt_pair_half* h = ReadyPair(r.side[s].body);
    if (!h) continue;
    Image own{};
    AddSide(own, r.side[s], 1);
    Row pair[3];
    double change[3];
    for (int k = 0; k < 3; ++k) {
      pair[k] = MakeRow(&h->rows[k]);
      change[k] = MeasureImage(pair[k], own);
    }
    for (int k = 0; k < 3; ++k) {
      double passed = 0;
      for (int c = 0; c < 3; ++c) passed -= double(h->coupling[k][c]) * change[c];
      for (int t = 0; t < pair[k].sides; ++t) AddSide(im, pair[k].side[t], passed);
    }
  }
}

void ApplyImage(const Image& im, double j) {
  for (int e = 0; e < im.n; ++e) {
    tCollision_object* b = im.body[e];
    qv_vector3 dv = Vec(qv_scalar(im.dv[e][0] * j), qv_scalar(im.dv[e][1] * j), qv_scalar(im.dv[e][2] * j)), dw;
    b->local_velocity = zolt::Add(b->local_velocity, dv);
    QvMatrix34ApplyVector(&dw, &dv, &b->matrix);
    b->velocity = zolt::Add(b->velocity, dw);
    for (int c = 0; c < 3; ++c) b->angular_velocity.v[c] += qv_scalar(im.dw[e][c] * j);
  }
}

// The row matrix of n rows into M (rows stride apart); a row on a body of a
// built pair moves the partner too.
void FillRowMatrix(const Row* rows, int n, qv_scalar* M, int stride) {
  static Image images[kMax_rows];
  static uint8_t paired[kMax_rows];
  for (int k = 0; k < n; ++k) {
    paired[k] = TouchesPair(rows[k]);
    if (paired[k]) MakeImage(rows[k], images[k]);
  }
  for (int i = 0; i < n; ++i) {
    for (int k = i; k < n; ++k) {
      // The matrix is symmetric: an impulse that reaches no pair moves only its own bodies.
      double e = paired[k]   ? MeasureImage(rows[i], images[k])
                 : paired[i] ? MeasureImage(rows[k], images[i])
                             : Response(rows[i], rows[k]);
      M[i * stride + k] = M[k * stride + i] = qv_scalar(e);
    }
  }
}

qv_vector3 PlaceWorld(const tCollision_object* b, const qv_vector3& point, const qv_matrix34& m) {
  qv_vector3 p = zolt::Add(point, b->centre_of_mass), out;
  QvMatrix34ApplyPoint(&out, &p, &m);
  return out;
}

// How far the contact point has gone through what it touches at the trial
// poses, along the contact normal (positive: penetrating).
double Penetration(const tCollision_contact* c) {
  const qv_matrix34& trial_a = *ZoltActorMatrix(c->body);
  qv_vector3 pa = PlaceWorld(c->body, c->point_a, trial_a), na = zolt::Turn(c->normal_a, trial_a);
  if (c->other) {
    const qv_matrix34& trial_b = *ZoltActorMatrix(c->other);
    qv_vector3 pb = PlaceWorld(c->other, c->point_b, trial_b);
    double depth = Dot(na, Sub(pb, pa));
    if (c->kind == kZolt_contact_point_shape) {
      depth = std::max(depth, Dot(zolt::Turn(c->normal_b, trial_b), Sub(pb, pa)));
    }
    return depth;
  }
  qv_vector3 reference;
  switch (c->kind) {
    case kZolt_contact_edge_edge:
      reference = c->point_b;  // on the face edge
      break;
    case kZolt_contact_vertex_face:
    case kZolt_contact_sphere_face:
      // Measured from the face's own plane: along the body's turned normal a
      // far corner of a large face would make a small turn a deep dip.
      if (!c->face) return 0;
      return c->face->offset - Dot(c->face->normal, pa);
    default: {
      // Where the point was when it touched: the obstacle does not move.
      qv_vector3 start = PlaceWorld(c->body, c->point_a, c->body->matrix);
      reference = zolt::AddScaled(start, Sub(pa, start), std::clamp(double(c->time), 0.0, 1.0));
      break;
    }
  }
  return -Dot(na, Sub(pa, reference));
}

// Late contacts (found near the end pose) take only part of a fast approach.
double Soften(double v, double time) {
  if (v > kFast) {
    double k = std::min(1.1 - time, 1.0);
    if (k < 0.1) k = 0.1;
    v = kFast + k * (v - kFast);
  }
  return v < 0 ? 0 : v;
}

bool Still(const tCollision_contact* c) { return c->body->still_bits && (!c->other || c->other->still_bits); }

// A contact between two bodies approaching slower than a fast contact (about
// what weight gives in a sub-step or two) is resting: the solve stops the
// approach and adds no separation of its own. With the minimum separation
// (0.01, or 0.05 for a contact only touching) every pair of a resting stack
// hops apart in its skin in every solve, and the stack never comes to rest
// or sleeps.
bool RestingPair(const tCollision_contact* c, double approach) {
  return c->other && c->kind >= kZolt_contact_point_shape && c->kind <= kZolt_contact_sphere_shape && approach <= kFast;
}

// A row that already separates (approach below 0) needs only what it lacks
// of its target; a satisfied row asks for nothing. Contacts carried over from
// the last round were otherwise pushed apart again in every round, and a
// resting stack shook and never came to rest.
double LessSeparation(double target, double approach) {
  if (approach >= 0) return target;
  target += approach;
  return target > kNeglected_target ? target : 0;
}

// The separation each contact row must gain; 1 when the position pass was used.
int ZoltContactTargets(int first, int n) {
  bool approaching = false;
  for (int i = first; i < n; ++i) {
    const tCollision_contact* c = gRow_pointers[i];
    double v = -Measure(gRows[i]);  // approach speed
    gApproach[i] = qv_scalar(v);
    if (Angular(c)) {
      if (v >= kAngular_minimum) {
        approaching = true;
        gTargets[i] = qv_scalar(kAngular_minimum + kOvershoot * v);
      } else {
        gTargets[i] = qv_scalar(kAngular_minimum);
      }
      continue;
    }
    if (v > kApproaching) approaching = true;
    double target;
    if (RestingPair(c, v)) {
      target = v > kNeglected_target ? v : 0;
    } else {
      target = kMin_separation + kOvershoot * Soften(v, c->time);
      if (Still(c)) target -= kStill_allowance;
      target = LessSeparation(target, v);
    }
    gTargets[i] = qv_scalar(target);
  }
  if (approaching) return 0;
  // Nothing approaches: push penetrating contacts apart by their depth.
  bool any = false;
  for (int i = first; i < n; ++i) {
    const tCollision_contact* c = gRow_pointers[i];
    double v = gApproach[i], value;
    if (Angular(c)) {
      value = (kAngular_minimum - c->time) * kPush_per_depth;
      if (value < kAngular_minimum) value = kAngular_minimum, any = true;
    } else if (c->other) {
      value = Penetration(c) * kPush_per_depth;
      if (c->extra > 0) value = std::max(value, double(c->extra) * kPush_per_depth);
    } else {
      value = kMin_separation + Penetration(c) * kPush_per_depth;
    }
    value = Soften(value, c->time);
    if (value > kAngular_minimum) any = true;
    if (!Angular(c) && RestingPair(c, v)) {
      // A resting pair is pushed out of what it has gone in, and no further.
      gTargets[i] = qv_scalar(LessSeparation(value > kAngular_minimum ? value : 0, v));
    } else {
      gTargets[i] = qv_scalar(LessSeparation(kMin_separation + kOvershoot * value, Angular(c) ? 0 : v));
    }
  }
  if (!any) {
    // Touching, not penetrating: the rows that neither rest nor separate yet are pushed apart.
    for (int i = first; i < n; ++i) {
      const tCollision_contact* c = gRow_pointers[i];
      if (!Angular(c) && !RestingPair(c, gApproach[i]) && gApproach[i] >= 0) {
        gTargets[i] = qv_scalar(kNo_approach_target);
      }
    }
  }
  return 1;
}

// ---------------------------------------------------------------- the factorisation of the active rows
// L D L^T of the active rows' sub-matrix, in the order they became active.
struct Factor {
  const qv_scalar* A;
  const qv_scalar* targets;
  int stride;
  qv_scalar* L;  // row-major, stride kMax_rows
  int k;         // active rows

  qv_scalar& l(int i, int j) { return L[i * kMax_rows + j]; }
  double a(int i, int j) const { return A[gActive[i] * stride + gActive[j]]; }
};

// Factorises the active row at position r from the rows before it; a row
// whose pivot is not above 1e-5 of its largest entry is dependent.
void FactorRowAt(Factor& f, int r) {
  double largest = 0;
  for (int j = 0; j <= r; ++j) largest = std::max(largest, std::fabs(f.a(r, j)));
  for (int j = 0; j < r; ++j) {
    double sum = f.a(r, j);
    for (int m = 0; m < j; ++m) sum -= double(f.l(r, m)) * f.l(j, m) * gPivot[m];
    f.l(r, j) = gDependent[j] ? 0 : qv_scalar(sum / gPivot[j]);
  }
  double d = f.a(r, r);
  for (int j = 0; j < r; ++j) d -= double(f.l(r, j)) * f.l(r, j) * gPivot[j];
  gDependent[r] = !(d > kDependent_pivot * largest);
  gPivot[r] = gDependent[r] ? 0 : qv_scalar(d);
}

// Makes the row active, last in the factorisation.
void ZoltFactorAddRow(Factor& f, int row) {
  gActive[f.k++] = row;
  gIs_active[row] = 1;
  FactorRowAt(f, f.k - 1);
}

// Removes the active row at position p and factorises the rows after it again.
void ZoltFactorRemoveRow(Factor& f, int p) {
  gIs_active[gActive[p]] = 0;
  --f.k;
  for (int i = p; i < f.k; ++i) gActive[i] = gActive[i + 1];
  for (int r = p; r < f.k; ++r) FactorRowAt(f, r);
}

// Solves the active rows exactly for their targets with their factorisation:
// their impulses go into x (0 for dependent rows), the other rows' are left.
void ZoltFactorRows(Factor& f, qv_scalar* x) {
  for (int i = 0; i < f.k; ++i) {
    double y = f.targets[gActive[i]];
    for (int j = 0; j < i; ++j) y -= double(f.l(i, j)) * gForward[j];
    gForward[i] = qv_scalar(y);
  }
  for (int i = f.k - 1; i >= 0; --i) {
    double z = gDependent[i] ? 0 : gForward[i] / gPivot[i];
    for (int j = i + 1; j < f.k; ++j) z -= double(f.l(j, i)) * gSolution[j];
    gSolution[i] = gDependent[i] ? 0 : qv_scalar(z);
  }
  for (int i = 0; i < f.k; ++i) x[gActive[i]] = gSolution[i];
}

struct Exchange {
  int entering, left_before;
};

}  // namespace

int SolveContactMatrix(const qv_scalar* A, const qv_scalar* targets, qv_scalar* x, int n, int stride, int joint_rows) {
  for (int i = 0; i < n; ++i) x[i] = 0;
  if (n <= 0) return 0;
  if (n == 1) {
    x[0] = A[0] > kSingle_row_pivot ? targets[0] / A[0] : 0;
    return 0;
  }
  Factor f{A, targets, stride, reinterpret_cast<qv_scalar*>(ZoltGetWorkspace()->area_a), 0};
  std::fill_n(gIs_active, n, 0);
  for (int i = 0; i < std::min(joint_rows + 1, n); ++i) ZoltFactorAddRow(f, i);
  Exchange seen[kMax_iterations + 2];
  int seen_count = 0, last_left = -1, just_entered = -1, iterations = 0;
  for (;;) {
    for (int i = 0; i < n; ++i) x[i] = 0;
    ZoltFactorRows(f, x);
    // A contact row whose impulse pulls leaves, the worst first.
    int leave = -1;
    double worst = kLeaving;
    for (int p = 0; p < f.k; ++p) {
      int r = gActive[p];
      if (r < joint_rows) continue;
      double v = (r == just_entered && x[r] == 0) ? -10000 : x[r];
      if (v < worst) worst = v, leave = p;
    }
    ++iterations;
    if (leave >= 0) {
      last_left = gActive[leave];
      ZoltFactorRemoveRow(f, leave);
      just_entered = -1;
      continue;
    }
    if (iterations > kMax_iterations) {
      DiagnosticPrintf("Matrix solve loop overflow");
      break;
    }
    // The most violated inactive row enters, unless that exchange was made before.
    int enter = -1;
    double best = 0;
    for (int r = joint_rows; r < n; ++r) {
      if (gIs_active[r]) continue;
      double w = -targets[r];
      for (int c = 0; c < n; ++c) w += double(A[r * stride + c]) * x[c];
      if (w >= kSatisfied) continue;
      double diagonal = A[r * stride + r];
      double score = diagonal > 0 ? w / diagonal : w;
      if (enter >= 0 && !(score < best)) continue;
      bool repeated = false;
      for (int s = 0; s < seen_count && !repeated; ++s)
        repeated = seen[s].entering == r && seen[s].left_before == last_left;
      if (repeated) continue;
      enter = r, best = score;
    }
    if (enter < 0) break;
    if (seen_count < kMax_iterations + 2) seen[seen_count++] = {enter, last_left};
    ZoltFactorAddRow(f, enter);
    just_entered = enter;
  }
  return iterations;
}

void ZoltApplyImpulse(const tCollision_contact* row, qv_scalar impulse) {
  if (row->kind == kZolt_contact_consumed || impulse == 0) return;
  Row r = MakeRow(row);
  if (TouchesPair(r)) {
    Image im;
    MakeImage(r, im);
    ApplyImage(im, impulse);
    return;
  }
  for (int s = 0; s < r.sides; ++s) ApplySide(r.side[s], impulse);
}

namespace {

// The moment about a held body's world anchor of the impulses of its
// contacts, the rows from the first contact row on (the joint rows hold it).
double HoldMoment(const tCollision_object* body, int first_contact, int n) {
  qv_vector3 anchor = body->world_anchor, sum = Vec(0, 0, 0);
  for (int i = first_contact; i < n; ++i) {
    const tCollision_contact* c = gRow_pointers[i];
    if (c->body != body && c->other != body) continue;
    bool as_b = c->other == body;
    qv_vector3 p = PlaceWorld(body, as_b ? c->point_b : c->point_a, body->matrix);
    qv_vector3 normal = zolt::Turn(as_b ? c->normal_b : c->normal_a, body->matrix);
    qv_vector3 moment = Cross(zolt::Scale(normal, gImpulses[i]), Sub(p, anchor));
    sum = as_b ? Sub(sum, moment) : zolt::Add(sum, moment);
  }
  return zolt::LengthSquared(sum);
}

const tZolt_joint_limit* HoldLimit(const tCollision_object* body) {
  tPhysics_joint* j = body->world_joint;
  if (!j) return nullptr;
  for (int i = 0; i < j->limit_count; ++i) {
    if (ZoltJointLimits(j)[i].kind == kZolt_limit_hold) return &ZoltJointLimits(j)[i];
  }
  return nullptr;
}

}  // namespace

void ZoltBuildRowMatrix(tCollision_contact* const* rows, int n, qv_scalar* M, int stride) {
  static Row made[kMax_rows];
  n = std::min(n, kMax_rows);
  for (int i = 0; i < n; ++i) made[i] = MakeRow(rows[i]);
  FillRowMatrix(made, n, M, stride);
}

void ZoltJointVelocityErrors(tCollision_contact* const* rows, int n, qv_scalar* targets) {
  for (int i = 0; i < n; ++i) targets[i] = qv_scalar(-Measure(MakeRow(rows[i])));
}

namespace {

// Returns 1 when the targets came from the position pass.
int BuildAndSolve(int joint_rows, int n) {
  qv_scalar* M = reinterpret_cast<qv_scalar*>(ZoltGetWorkspace()->area_c);
  for (int i = 0; i < n; ++i) gRows[i] = MakeRow(gRow_pointers[i]);
  FillRowMatrix(gRows, n, M, kMax_rows);
  int position = ZoltContactTargets(joint_rows, n);
  for (int i = 0; i < joint_rows; ++i) gTargets[i] = qv_scalar(-Measure(gRows[i]));
  SolveContactMatrix(M, gTargets, gImpulses, n, kMax_rows, joint_rows);
  return position;
}

}  // namespace

int ZoltSolveGroup(tCollision_object* body, tCollision_contact* contacts, int count, tWorld_callbacks* callbacks) {
  tZolt_world& w = W();
  // Before the game sets the workspace there are no areas for the matrices,
  // which would be written through a null pointer: a missing block is a
  // block too small.
  if (!ZoltGetWorkspace()->area_c) ZoltRaiseError(kZolt_error_workspace_too_small, "Physics workspace too small");
  // Joint rows past the matrix's 100 are left out: they would run past it.
  int F = 0;
  ZoltForEachRingBlock(body, [&F](tZolt_constraint_block& block) {
    for (int r = 0; r < block.row_count && F < kMax_rows; ++r) gRow_pointers[F++] = &block.rows[r];
  });
  int nc = std::min(count, kMax_rows - F), n = F + nc;
  for (int i = 0; i < nc; ++i) gRow_pointers[F + i] = &contacts[i];
  tCollision_object* m = body;
  do {
    ZoltForTree(m, [](tCollision_object* b) { b->angular_velocity = b->saved_spin; });
    m = m->group_next;
  } while (m && m != body);

  int position = BuildAndSolve(F, n);

  // Held world joints: a body that slept on its anchor stays held unless the
  // contacts turn it about the anchor hard enough.
  if (w.world_joint_break) {
    m = body;
    bool again = false;
    do {
      const tZolt_joint_limit* hold = HoldLimit(m);
      if (hold && m->was_asleep) {
        if (HoldMoment(m, F, n) > hold->threshold) {
          m->was_asleep = 0;
          for (int i = F; i < n; ++i) {
            if (gRow_pointers[i]->other == m) gRow_pointers[i]->kind = kZolt_contact_point_shape;
          }
          again = true;
        } else {
          m->asleep = 1;
        }
      }
      m = m->group_next;
    } while (m && m != body);
    if (again) position = BuildAndSolve(F, n);
  }

  for (int i = F; i < n; ++i) {
    if (gImpulses[i] == 0) gRow_pointers[i]->kind = kZolt_contact_consumed;
  }
  w.contact_set_handled = 0;
  if (callbacks && callbacks->contact) callbacks->contact(contacts, gImpulses + F, nc);
  // Whether the solve changed any body (the game's own response counts as a change).
  bool changed = w.contact_set_handled != 0;
  if (!w.contact_set_handled) {
    if (callbacks && callbacks->joint_rows) callbacks->joint_rows(gRow_pointers, gImpulses, F);
    for (int i = 0; i < F; ++i) {
      ZoltApplyImpulse(gRow_pointers[i], gImpulses[i]);
      changed |= gImpulses[i] != 0;
    }
  }
  for (int i = F; i < n; ++i) {
    tCollision_contact* c = gRow_pointers[i];
    if (gImpulses[i] == 0 || c->kind == kZolt_contact_consumed) continue;
    ZoltApplyImpulse(c, gImpulses[i]);
    changed = true;
    if (!Angular(c) && w.friction_count < kZolt_friction_list_size) {
      // The friction pass runs after every group: the record keeps its own
      // copy of the face (and so of its material).
      int k = w.friction_count++;
      tCollision_contact& r = w.friction_list[k];
      r = *c;
      r.time = gImpulses[i];
      if (r.face) {
        w.friction_faces[k] = *r.face;
        r.face = &w.friction_faces[k];
      }
    }
  }
  if (position && !w.contact_set_handled && F > 0) ZoltJointOverturnCheck(gRow_pointers, gImpulses, F);
  return changed ? nc : 0;
}

// ---------------------------------------------------------------- friction
namespace {

// A point impulse J along the world direction t on one body at point p.
void PushAlong(tCollision_object* b, const qv_vector3& p, const qv_vector3& t_world, double J) {
  qv_vector3 t;
  QvMatrix34TransposeApplyVector(&t, &t_world, &b->matrix);
  ApplySide(Side{b, t, Cross(p, t), 1}, J);
}

double AngularResponse(const tCollision_object* b, const qv_vector3& p, const qv_vector3& t_world) {
  qv_vector3 t;
  QvMatrix34TransposeApplyVector(&t, &t_world, &b->matrix);
  qv_vector3 a = Cross(p, t);
  for (int c = 0; c < 3; ++c) a.v[c] = qv_scalar(a.v[c] * InverseInertia(b, c));
  return Dot(Cross(a, p), t);
}

qv_vector3 PointVelocityWorld(const tCollision_object* b, const qv_vector3& p) {
  return zolt::Add(b->velocity, zolt::Turn(Cross(b->angular_velocity, p), b->matrix));
}

void PairFriction(const tCollision_contact& c) {
  tCollision_object *A = c.body, *B = c.other;
  A->friction_bits |= 2;
  B->friction_bits |= 2;
  qv_vector3 n = zolt::Turn(c.normal_a, A->matrix);
  qv_vector3 rel = Sub(PointVelocityWorld(A, c.point_a), PointVelocityWorld(B, c.point_b));
  qv_vector3 slip = zolt::AddScaled(rel, n, -Dot(rel, n));
  double limit = kFriction * c.time * (1 + A->object_friction) * (1 + B->object_friction);
  double size = zolt::Length(slip);
  if (size >= kSlip) {
    qv_vector3 t = zolt::Scale(slip, -1 / size);
    double k = InverseMass(A) + InverseMass(B) + AngularResponse(A, c.point_a, t) +
               AngularResponse(B, c.point_b, zolt::Negate(t));
    if (std::fabs(k) > kSingular_response) {
      double J = std::min(size / k, limit);
      PushAlong(A, c.point_a, t, J);
      PushAlong(B, c.point_b, t, -J);
    }
  }
  ZoltCapSpin(A);
  ZoltCapSpin(B);
}

void WorldFriction(const tCollision_contact& c, tWorld_callbacks* callbacks) {
  tCollision_object* b = c.body;
  b->friction_bits |= 1;
  const qv_vector3& n = c.normal_a;
  qv_vector3 p = c.point_a;
  if (c.kind == kZolt_contact_vertex_face) p = zolt::AddScaled(p, n, -kFriction_point_lift);
  double surface = callbacks && callbacks->friction && c.face ? callbacks->friction(c.face) : 1.0;
  double limit = kFriction * c.time * surface * (1 + b->world_friction);
  qv_vector3 u = zolt::Add(b->local_velocity, Cross(b->angular_velocity, p));
  qv_vector3 slip = zolt::AddScaled(u, n, -Dot(u, n));
  double size = zolt::Length(slip);
  if (size < kSlip) return;
  qv_vector3 t = zolt::Scale(slip, -1 / size), a = Cross(p, t);
  for (int k = 0; k < 3; ++k) a.v[k] = qv_scalar(a.v[k] * InverseInertia(b, k));
  double L = Dot(b->angular_velocity, n);
  if (std::fabs(L) < kRolling_spin && Dot(b->angular_velocity, a) < 0 &&
      zolt::LengthSquared(b->velocity) < kRolling_speed_squared) {
    // Rolling: the spin about the normal goes and the body's sliding is what is stopped.
    b->angular_velocity = zolt::AddScaled(b->angular_velocity, n, -L);
    a = Vec(0, 0, 0);
    size = zolt::Length(b->local_velocity);
    if (size < kSlip) return;
    t = zolt::Scale(b->local_velocity, -1 / size);
  }
  double k = InverseMass(b) + Dot(Cross(a, p), t);
  if (std::fabs(k) > kSingular_response) {
    double J = std::min(size / k, limit);
    qv_vector3 dv = zolt::Scale(t, J * InverseMass(b)), dw;
    b->local_velocity = zolt::Add(b->local_velocity, dv);
    QvMatrix34ApplyVector(&dw, &dv, &b->matrix);
    b->velocity = zolt::Add(b->velocity, dw);
    b->angular_velocity = zolt::AddScaled(b->angular_velocity, a, J);
  }
  ZoltCapSpin(b);
}

}  // namespace

void ZoltApplyContactFriction(const tCollision_contact* contact, tWorld_callbacks* callbacks) {
  if (contact->other && contact->kind != kZolt_row_one_sided) {
    PairFriction(*contact);
  } else {
    WorldFriction(*contact, callbacks);
  }
}

// ---------------------------------------------------------------- spin limits and helpers
int ZoltLimitSpin(tCollision_object* body) {
  double turn = zolt::Length(body->angular_velocity) * kSub_step;
  if (!(turn * turn > kSpin_limit_squared)) return 0;
  double d = turn * kSpin_scale;
  body->angular_velocity = zolt::Scale(body->angular_velocity, 1 / (2 * d));
  if (tZolt_pair_half* half = ZoltPairHalf(body)) {
    half->other->angular_velocity = zolt::Scale(half->other->angular_velocity, 1 / (2 * d));
  }
  ZoltScaleBodyInertia(body, qv_scalar(d * d));
  if (body->spin_hook) body->spin_hook(body);
  return 1;
}

void ZoltCapSpin(tCollision_object* body) {
  double turn = zolt::Length(body->angular_velocity) * kSub_step;
  if (!(turn * turn > kSpin_limit_squared)) return;
  body->angular_velocity = zolt::Scale(body->angular_velocity, 1 / (turn * kSpin_scale));
}

void ZoltInvert3x3(qv_scalar out[3][3], const qv_scalar m[3][3]) {
  double adj[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      adj[r][c] = double(m[r1][c1]) * m[r2][c2] - double(m[r1][c2]) * m[r2][c1];
    }
  }
  double det = double(m[0][0]) * adj[0][0] + double(m[0][1]) * adj[1][0] + double(m[0][2]) * adj[2][0];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[r][c] = det != 0 ? qv_scalar(adj[r][c] / det) : 0;
  }
}

void ZoltCapContactImpulses(tCollision_contact* contacts, qv_scalar* impulses, int count, const int* chosen,
                            int chosen_count, qv_scalar limit) {
  double sum = 0;
  for (int i = 0; i < chosen_count; ++i) sum += impulses[chosen[i]];
  if (!(sum > limit)) return;
  double scale = limit / sum;
  for (int i = 0; i < count; ++i) {
    bool picked = false;
    for (int k = 0; k < chosen_count && !picked; ++k) picked = chosen[k] == i;
    impulses[i] = picked ? qv_scalar(impulses[i] * scale) : 0;
    contacts[i].kind = kZolt_contact_consumed;
  }
  W().contact_set_handled = 1;
}
