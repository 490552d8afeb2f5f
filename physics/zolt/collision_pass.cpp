// The collision pass of a sub-step: every awake body is moved to its trial
// pose, the roots are sorted by position, each group of touching bodies is
// resolved in rounds until nothing is hit, then friction, the commit of the
// trial poses and the sleep test. The world face table and waking live here.
#include <algorithm>
#include <cmath>

#include "physics/zolt/zolt_local.h"
#include "services/fatal_errors.h"

namespace {

constexpr qv_scalar kSwept_margin = 0.0025f;
constexpr qv_scalar kStill_inertia_scale = 50.0f;
constexpr int kMax_rounds = 30;
constexpr qv_scalar kWake_distance = 0.01f;
// World face queries.
constexpr qv_scalar kQuery_margin = 0.15f;
constexpr qv_scalar kQuery_lookahead = 0.12f;  // seconds of motion the box covers
constexpr qv_scalar kQuery_shrink = 0.005f;
constexpr qv_scalar kOriented_margin = 0.0025f;
constexpr qv_scalar kOriented_growth = 0.02f;
// Sleep test.
constexpr double kStill_speed_squared = 0.001;
constexpr double kStill_spin = 0.00009;
constexpr double kStill_upward_speed = 0.012;
constexpr double kStill_support = 0.9;  // share of the weight the ground must give back
constexpr double kStill_corner_speed_squared = 0.0004;
constexpr double kUpright = 0.999;
// Candidate lists of the broad phase share one store. A bound of our own far
// above real lists (a world of 100 roots and their children); past it a list
// takes no more bodies.
constexpr int kCandidate_store = 2048;

tZolt_world& W() { return gZolt_world; }

tCollision_object* gCandidate_store[kCandidate_store];
int gCandidate_top;
// Bodies already collided in the current round, the ring's members and the
// jointed descendants collided with them (pairs of one group are tried once).
// A bound of our own far above real rings of trees; past it a pair may be
// tried twice, which only repeats its contacts.
constexpr int kMax_collided = 1024;
tCollision_object* gCollided[kMax_collided];
int gCollided_count;

void Merge(qv_bounds3& into, const qv_bounds3& b) {
  for (int a = 0; a < 3; ++a) {
    into.min.v[a] = std::fmin(into.min.v[a], b.min.v[a]);
    into.max.v[a] = std::fmax(into.max.v[a], b.max.v[a]);
  }
}

void Grow(qv_bounds3& b, qv_scalar by) {
  for (int a = 0; a < 3; ++a) {
    b.min.v[a] -= by;
    b.max.v[a] += by;
  }
}

bool StrictlyInside(const qv_bounds3& inner, const qv_bounds3& outer) {
  for (int a = 0; a < 3; ++a) {
    if (!(inner.min.v[a] > outer.min.v[a] && inner.max.v[a] < outer.max.v[a])) return false;
  }
  return true;
}

bool Overlap(const qv_bounds3& a, const qv_bounds3& b) { return ZoltBoundsOverlap(&a, &b) != 0; }

bool Jointed(const tCollision_object* b) { return b->joint && b->joint->kind != kZolt_joint_free; }

// The root of the body's joint chain.
tCollision_object* ChainRoot(tCollision_object* body) {
  while (body->parent && Jointed(body)) body = body->parent;
  return body;
}

tCollision_object* TreeRoot(tCollision_object* body) {
  while (body->parent) body = body->parent;
  return body;
}

// swept_bounds covers the start and trial poses; tree_bounds adds the
// descendants. A root also widens the pass's reach along x.
void ZoltCalcSweptBounds(tCollision_object* body, bool root) {
  qv_bounds3 end;
  ZoltTransformBounds(&body->swept_bounds, &body->local_bounds, &body->matrix);
  ZoltTransformBounds(&end, &body->local_bounds, ZoltActorMatrix(body));
  Merge(body->swept_bounds, end);
  Grow(body->swept_bounds, kSwept_margin);
  body->tree_bounds = body->swept_bounds;
  for (tCollision_object* c = body->child; c; c = c->next) {
    ZoltCalcSweptBounds(c, false);
    Merge(body->tree_bounds, c->tree_bounds);
  }
  if (root) {
    qv_scalar x = body->matrix.m[3][0];
    W().reach_max_x = std::fmax(W().reach_max_x, body->tree_bounds.max.v[0] - x);
    W().reach_min_x = std::fmin(W().reach_min_x, body->tree_bounds.min.v[0] - x);
  }
}

bool SameMatrix(const qv_matrix34& a, const qv_matrix34& b) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (a.m[r][c] != b.m[r][c]) return false;
    }
  }
  return true;
}

void ZoltPrepareBodyForPass(tCollision_object* body) {
  bool root = !body->parent;
  if (body->mass == 0) {
    body->mass = 0.01f;
    body->inertia = zolt::Vec(0.01f, 0.01f, 0.01f);
  }
  body->flags &= ~kZolt_body_touched_world;
  body->group_id = 0;
  body->met_body = 0;
  body->friction_bits = 0;
  body->pair_block = 0;
  body->inertia_scale = 1.0f;
  body->group_next = body;
  body->constraint_block = nullptr;
  body->was_asleep = body->asleep;
  QvMatrix34TransposeApplyVector(&body->local_velocity, &body->velocity, &body->matrix);
  body->saved_velocity = body->velocity;
  body->start_spin = body->angular_velocity;
  if (!root) body->asleep = body->parent->asleep;
  if (!body->asleep && body->still_bits) {
    // Still bodies are made rotation-stiff to settle stacks.
    body->inertia = zolt::Scale(body->inertia, kStill_inertia_scale);
    body->inertia_scale = kStill_inertia_scale;
  }
  qv_matrix34* actor = ZoltActorMatrix(body);
  if (body->dormant == kZolt_dormant_resting) {
    if (zolt::LengthSquared(zolt::Sub(zolt::Vec(actor->m[3][0], actor->m[3][1], actor->m[3][2]),
                                      zolt::Vec(body->matrix.m[3][0], body->matrix.m[3][1], body->matrix.m[3][2]))) >
        1.0) {
      DiagnosticPrintf("Stupid trial position");
    }
    // The game moved a body lying at rest: it takes part in this pass.
    if (!SameMatrix(*actor, body->matrix)) body->asleep = 0;
    for (tCollision_object* c = body->child; c; c = c->next) ZoltPrepareBodyForPass(c);
    if (root) ZoltCalcSweptBounds(body, true);
  } else if (body->asleep) {
    // A body the game placed itself while it sleeps (a network state taken a
    // sub-step early) is not moved by the pass: its actor is its end pose.
    if (body->dormant != kZolt_dormant_placed) *actor = body->matrix;
    for (tCollision_object* c = body->child; c; c = c->next) ZoltPrepareBodyForPass(c);
    if (root) ZoltCalcSweptBounds(body, true);
  } else {
    if (body->dormant != kZolt_dormant_placed) QvMatrix34LPNormalise(actor, &body->matrix);
    for (tCollision_object* c = body->child; c; c = c->next) ZoltPrepareBodyForPass(c);
    if (root) {
      ZoltPrepareConstraints(body, kZolt_sub_step_seconds);
      ZoltCalcSweptBounds(body, true);
    }
  }
}

// Insertion sort of the root list by position x, equal keys in their order.
void SortRootsByX() {
  tCollision_object* sorted = nullptr;
  tCollision_object* next;
  for (tCollision_object* b = W().roots; b; b = next) {
    next = b->next;
    qv_scalar x = b->matrix.m[3][0];
    tCollision_object** at = &sorted;
    while (*at && (*at)->matrix.m[3][0] <= x) at = &(*at)->next;
    b->next = *at;
    *at = b;
  }
  tCollision_object* prev = nullptr;
  for (tCollision_object* b = sorted; b; b = b->next) {
    b->prev = prev;
    prev = b;
  }
  W().roots = sorted;
}

// ---------------------------------------------------------------- the broad phase
struct Candidate_list {
  tZolt_candidates list;
  int saved_top;
  Candidate_list()
      : list{gCandidate_store + gCandidate_top, 0, kCandidate_store - gCandidate_top}, saved_top(gCandidate_top) {}
  ~Candidate_list() { gCandidate_top = saved_top; }
  void Add(tCollision_object* b) {
    if (list.count < list.room) {
      list.bodies[list.count++] = b;
      gCandidate_top = saved_top + list.count;
    }
  }
  bool Holds(const tCollision_object* b) const {
    for (int i = 0; i < list.count; ++i) {
      if (list.bodies[i] == b) return true;
    }
    return false;
  }
};

void AddOverlappingChildren(Candidate_list& c, const tCollision_object* body, tCollision_object* of) {
  for (tCollision_object* k = of->child; k; k = k->next) {
    if (!Overlap(k->tree_bounds, body->tree_bounds)) continue;
    if (!c.Holds(k)) c.Add(k);
    AddOverlappingChildren(c, body, k);
  }
}

void ZoltCollectCandidates(Candidate_list& c, tCollision_object* body) {
  const tZolt_world& w = W();
  if (!body->parent) {
    qv_scalar low = body->tree_bounds.min.v[0] - w.reach_max_x;
    qv_scalar high = body->tree_bounds.max.v[0] - w.reach_min_x;
    for (tCollision_object* r = body->prev; r && r->matrix.m[3][0] >= low; r = r->prev) {
      if (Overlap(r->tree_bounds, body->tree_bounds)) c.Add(r);
    }
    for (tCollision_object* r = body->next; r && r->matrix.m[3][0] <= high; r = r->next) {
      if (Overlap(r->tree_bounds, body->tree_bounds)) c.Add(r);
    }
  } else {
    for (tCollision_object* r = w.roots; r; r = r->next) {
      if (Overlap(r->tree_bounds, body->tree_bounds)) c.Add(r);
    }
  }
  if (!(body->flags & kZolt_body_tree_no_self_collision)) c.Add(body);
  int roots = c.list.count;
  for (int i = 0; i < roots; ++i) AddOverlappingChildren(c, body, c.list.bodies[i]);
}

// ---------------------------------------------------------------- groups
bool InRing(tCollision_object* a, const tCollision_object* b) {
  tCollision_object* m = a;
  int steps = 0;
  do {
    if (m == b) return true;
    if (++steps > kZolt_max_group_ring) ZoltRaiseError(kZolt_error_corrupt_group, "Corrupt group");
    m = m->group_next;
  } while (m && m != a);
  return false;
}

uint8_t NextGroupId() {
  tZolt_world& w = W();
  uint8_t id = w.group_counter++;
  if (w.group_counter == 0) w.group_counter = 1;
  return id;
}

void SetTreeGroup(tCollision_object* body, uint8_t id) {
  ZoltForTree(TreeRoot(body), [id](tCollision_object* b) { b->group_id = id; });
}

// The rings join the two bodies' trees through their roots, so a ring holds
// roots only and a fresh id goes to both whole trees. (Joining a jointed
// child's own ring left a body that only the child hit outside its root's
// ring: its contact was solved but its pose never moved again, as the pass
// then took it for resolved; and a ring of the child and that body was
// solved without the joint rows of the child's tree.)
void ZoltJoinGroups(tCollision_object* a, tCollision_object* b) {
  a->met_body = b->met_body = 1;
  tCollision_object *ra = TreeRoot(a), *rb = TreeRoot(b);
  if (ra != rb && !InRing(ra, rb)) std::swap(ra->group_next, rb->group_next);
  if (a->group_id || b->group_id) {
    if (a->group_id) {
      if (b->group_id != a->group_id) SetTreeGroup(b, a->group_id);
    } else {
      SetTreeGroup(a, b->group_id);
    }
  } else {
    uint8_t id = NextGroupId();
    SetTreeGroup(a, id);
    SetTreeGroup(b, id);
  }
}

void ZoltCheckGroupRing(tCollision_object* body) { InRing(body, nullptr); }

// A touch wakes a body lying at rest, not one whose actor the game placed
// for the sub-step: that one moves as the game set it going.
bool Resting(const tCollision_object* b) { return b->dormant == kZolt_dormant_resting; }

// A resting body touched for the first time: its chain is set going through
// the callbacks (the game decides whether it moves).
void WakeDormant(tCollision_object* body, tCollision_object* other, tWorld_callbacks* callbacks) {
  tCollision_object* root = ChainRoot(body);
  ZoltForTree(root, [](tCollision_object* b) { b->dormant = kZolt_not_dormant; });
  if (callbacks && callbacks->contact_notice) callbacks->contact_notice(root, other);
  if ((root->child || root->world_joint) && !root->constraint_block) ZoltPrepareConstraints(root, 0);
}

bool AlreadyCollided(const tCollision_object* b) {
  for (int i = 0; i < gCollided_count; ++i) {
    if (gCollided[i] == b) return true;
  }
  return false;
}

bool ParentOrChild(const tCollision_object* a, const tCollision_object* b) { return a->parent == b || b->parent == a; }

// Appends n contacts to the pass's contact buffer k. Each keeps a copy of the
// face it was found on beside it: another body's gathering may restart the
// face table within the pass and give the face's entry to another face.
int AppendToBuffer(int k, int count, const tCollision_contact* list, int n) {
  tZolt_world& w = W();
  int end = AppendContacts(w.contact_buffers[k], count, list, n);
  for (int i = count; i < end; ++i) {
    tCollision_contact& c = w.contact_buffers[k][i];
    if (!c.face) continue;
    w.contact_faces[k][i] = *c.face;
    c.face = &w.contact_faces[k][i];
  }
  return end;
}

// The body's contacts with the world and with its candidates, appended to the
// pass's contact buffer k.
int ZoltCollideBody(tCollision_object* body, const tZolt_candidates& candidates, int buffer, int count,
                    tWorld_callbacks* callbacks) {
  tZolt_world& w = W();
  tZolt_candidates published = candidates;
  w.candidates = &published;
  w.stationary_collider = zolt::LengthSquared(body->saved_velocity) == 0;
  ZoltGatherWorldFaces(body, callbacks);
  w.candidates = nullptr;
  w.stationary_collider = 0;
  // Bodies the gathering added joined the list; later lists start behind them.
  gCandidate_top = int(published.bodies - gCandidate_store) + published.count;

  tCollision_contact list[kZolt_contact_list_size];
  int n = CollideBodyWithWorld(body, list, count);
  count = AppendToBuffer(buffer, count, list, n);
  if (n > 0 && Resting(body)) WakeDormant(body, nullptr, callbacks);

  for (int i = 0; i < published.count; ++i) {
    tCollision_object* other = published.bodies[i];
    if (other == body || ParentOrChild(body, other)) continue;
    if (body->group_id && body->group_id == other->group_id && AlreadyCollided(other)) continue;
    if (!ZoltBodiesMayCollide(body, other)) continue;
    int k = CollideBodies(body, other, list, count);
    if (k <= 0) continue;
    count = AppendToBuffer(buffer, count, list, k);
    if (Resting(body)) WakeDormant(body, other, callbacks);
    if (Resting(other)) WakeDormant(other, body, callbacks);
    if (other->asleep) ZoltWakeBody(other);
    ZoltJoinGroups(body, other);
  }
  // Its pairs are tried; a jointed child below, met again from its own side,
  // skips it.
  if (gCollided_count < kMax_collided) gCollided[gCollided_count++] = body;
  for (tCollision_object* child = body->child; child; child = child->next) {
    if (!Jointed(child)) continue;
    Candidate_list near;
    for (int i = 0; i < published.count; ++i) {
      if (Overlap(published.bodies[i]->tree_bounds, child->tree_bounds)) near.Add(published.bodies[i]);
    }
    count = ZoltCollideBody(child, near.list, buffer, count, callbacks);
  }
  return count;
}

// Moves contacts of rigidly attached bodies to the nearest ancestor that is not.
void MoveRigidContacts(tCollision_contact* contacts, int count) {
  auto carry = [](tCollision_object*& body, qv_vector3& point, qv_vector3& normal) {
    tCollision_object* to = body;
    while ((to->flags & kZolt_body_rigid) && to->parent) to = to->parent;
    if (to == body) return;
    qv_matrix34 inverse, relative;
    QvMatrix34LPInverse(&inverse, &to->matrix);
    QvMatrix34Mul(&relative, &body->matrix, &inverse);
    qv_vector3 p = zolt::Add(point, body->centre_of_mass), q;
    QvMatrix34ApplyPoint(&q, &p, &relative);
    point = zolt::Sub(q, to->centre_of_mass);
    QvMatrix34ApplyVector(&q, &normal, &relative);
    normal = q;
    body = to;
  };
  for (int i = 0; i < count; ++i) {
    tCollision_contact& c = contacts[i];
    carry(c.body, c.point_a, c.normal_a);
    if (c.other) carry(c.other, c.point_b, c.normal_b);
  }
}

// Moves the group's awake trees on from their start poses with their new
// velocities; 1 when an after-move hook asks for a fresh round.
int ZoltFinishGroup(tCollision_object* body) {
  int hook = 0;
  tCollision_object* m = body;
  do {
    if (!m->asleep) {
      ZoltForTree(m, [](tCollision_object* b) { QvMatrix34LPNormalise(ZoltActorMatrix(b), &b->matrix); });
      ZoltIntegrateJointedTree(m, kZolt_sub_step_seconds);
      ZoltCalcSweptBounds(m, true);
      if (m->after_move_hook && m->after_move_hook(m)) hook = 1;
    }
    m = m->group_next;
  } while (m && m != body);
  return hook;
}

// Violated joint limits of the ring's members and their descendants join the
// contacts (a member with its limits off adds none for its tree); a dormant
// member that gains rows is set going as a touched one is.
int AddRingLimitRows(tCollision_object* body, tCollision_contact* contacts, int count, tWorld_callbacks* callbacks) {
  tCollision_object* m = body;
  do {
    if (!(m->flags & kZolt_body_joint_limits_off)) {
      int before = count;
      count = ZoltAddJointLimitRows(m, contacts, count);
      if (count > before && Resting(m)) WakeDormant(m, nullptr, callbacks);
    }
    m = m->group_next;
  } while (m && m != body);
  return count;
}

// A joint block solved again with its stored factorisation for the bodies'
// present velocities, and its impulses applied.
void SolveBlockAgain(const tZolt_constraint_block& block) {
  tCollision_contact* rows[kZolt_max_solver_rows] = {};
  qv_scalar targets[kZolt_max_solver_rows], impulses[kZolt_max_solver_rows];
  int n = std::min(block.row_count, kZolt_max_solver_rows);
  for (int i = 0; i < n; ++i) rows[i] = &block.rows[i];
  ZoltJointVelocityErrors(rows, n, targets);
  ZoltSolveBlock(&block, targets, impulses);
  for (int i = 0; i < n; ++i) ZoltApplyImpulse(rows[i], impulses[i]);
}

// One resolution round into the pass's contact buffer k, the last round's
// contacts (previous_count of them, when positive) being in the other buffer.
int ResolveBodyContacts(tCollision_object* body, int buffer, int previous_count, tWorld_callbacks* callbacks) {
  tCollision_contact* contacts = W().contact_buffers[buffer];
  int count = 0, steps = 0;
  gCollided_count = 0;
  tCollision_object* m = body;
  do {
    if (++steps > kZolt_max_group_ring) ZoltRaiseError(kZolt_error_corrupt_group, "Corrupt group");
    Candidate_list candidates;
    ZoltCollectCandidates(candidates, m);
    count = ZoltCollideBody(m, candidates.list, buffer, count, callbacks);
    m = m->group_next;
  } while (m && m != body);
  count = AddRingLimitRows(body, contacts, count, callbacks);
  if (count == 0) return 0;
  MoveRigidContacts(contacts, count);
  if (previous_count > 0) count = AppendToBuffer(buffer, count, W().contact_buffers[1 - buffer], previous_count);
  const int solved = ZoltSolveGroup(body, contacts, count, callbacks);
  ZoltCheckGroupRing(body);
  int capped = 0;
  m = body;
  do {
    ZoltForTree(m, [&capped](tCollision_object* b) { capped |= ZoltLimitSpin(b); });
    m = m->group_next;
  } while (m && m != body);
  if (capped) {
    // The caps changed the spins the joints were solved for: the joints are
    // held again at the new velocities.
    ZoltForEachRingBlock(body, SolveBlockAgain);
  }
  int hook = ZoltFinishGroup(body);
  // A round whose solve changed no body (every contact it found was met
  // already) and capped no spin leaves the next round the same poses, so the
  // same contacts and the same solve: the rounds would repeat it unchanged up
  // to their cap and report the cap for a group that is resolved. Bodies
  // resting or pressed against each other, whose touching contacts ask for no
  // separation, met that cap in every sub-step. The rounds end here instead.
  if (solved == 0 && !capped && !hook) return 0;
  return capped || hook ? -count : count;
}

// ---------------------------------------------------------------- commit and sleep
bool IsStill(tCollision_object* b, bool was_still) {
  double L = (b->friction_bits || !was_still) ? zolt::LengthSquared(b->velocity) : 0;
  if (!(L < kStill_speed_squared)) return false;
  qv_vector3 s = zolt::Add(b->start_spin, b->angular_velocity);
  double R = 0;
  for (int a = 0; a < 3; ++a) R += double(b->inertia.v[a]) * s.v[a] * s.v[a];
  if (!(R / b->mass < kStill_spin)) return false;
  if (!was_still) {
    qv_vector3 down = zolt::Unit(b->step_weight);
    double up = -zolt::Dot(b->velocity, down), up_before = -zolt::Dot(b->saved_velocity, down);
    if (!(up < kStill_upward_speed)) return false;
    if (!(up - up_before > kStill_support * zolt::Length(b->step_weight))) return false;
    const qv_bounds3& box = b->local_bounds;
    for (int k = 0; k < 8; ++k) {
      qv_vector3 corner = zolt::Vec(k & 1 ? box.max.v[0] : box.min.v[0], k & 2 ? box.max.v[1] : box.min.v[1],
                                    k & 4 ? box.max.v[2] : box.min.v[2]);
      qv_vector3 v =
          zolt::Add(b->local_velocity, zolt::Cross(b->angular_velocity, zolt::Sub(corner, b->centre_of_mass)));
      if (zolt::LengthSquared(v) > kStill_corner_speed_squared) return false;
    }
  }
  if (b->world_joint && !b->friction_bits && !(b->matrix.m[1][1] > kUpright)) return false;
  return true;
}

// Commits the trial pose and decides whether the body is still; returns 1
// when it and all its descendants have still bit 2.
int ZoltSleepTest(tCollision_object* b) {
  if (b->inertia_scale != 1.0f) {
    for (qv_scalar& i : b->inertia.v) i /= b->inertia_scale;
    b->inertia_scale = 1.0f;
  }
  if (b->dormant) {
    b->dormant = kZolt_not_dormant;
    b->asleep = (b->flags & kZolt_body_at_rest) ? 1 : 0;
  }
  if (b->flags & kZolt_body_touched_world) {
    b->flags |= kZolt_body_touched_world_before;
  } else {
    b->flags &= ~kZolt_body_touched_world_before;
  }
  bool still = false;
  if (!b->asleep) {
    // A body alone in its ring is one that met no other body. The rings join
    // through the trees' roots, so a child never heads a ring of its own and
    // a root's ring counts what its children met: whether the body itself
    // met one is kept beside the ring. (Read from the ring, a child lost its
    // still bits in every pass, and was held to a first settling's test for
    // as long as it lay on another body.)
    if (b->still_bits && !b->met_body) b->still_bits = 0;
    still = IsStill(b, b->still_bits != 0);
    if (still) {
      b->velocity = b->local_velocity = b->angular_velocity = b->saved_spin = zolt::Vec(0, 0, 0);
    }
  }
  b->matrix = *ZoltActorMatrix(b);
  QvMatrix34ApplyPoint(&b->world_centre, &b->centre_of_mass, &b->matrix);
  bool children_still = true;
  for (tCollision_object* c = b->child; c; c = c->next) children_still &= ZoltSleepTest(c) != 0;
  if (!still) {
    b->still_bits = 0;
  } else {
    b->still_bits = b->child ? uint8_t(1 + (children_still ? 2 : 0)) : 3;
  }
  return (b->still_bits & 2) && children_still;
}

void GroupSleep(tCollision_object* root) {
  if (root->asleep || !(root->still_bits & 2)) return;
  tCollision_object* m = root;
  do {
    if (!(m->still_bits & 2)) return;
    m = m->group_next;
  } while (m && m != root);
  m = root;
  do {
    ZoltSetTreeAsleep(m, 1);
    m = m->group_next;
  } while (m && m != root);
}

// Wakes a chain's root and its subtree; its faces are gathered anew.
void WakeTree(tCollision_object* root) {
  uint16_t stale = uint16_t(W().face_generation - 2);
  ZoltForTree(root, [stale](tCollision_object* b) {
    b->asleep = 0;
    b->face_stamp = stale;
  });
  if ((root->child || root->world_joint || Jointed(root)) && !root->constraint_block) ZoltPrepareConstraints(root, 0);
}

bool Near(const qv_bounds3& a, const qv_bounds3& b) {
  for (int k = 0; k < 3; ++k) {
    if (a.min.v[k] > b.max.v[k] + kWake_distance || b.min.v[k] > a.max.v[k] + kWake_distance) return false;
  }
  return true;
}

// Whether any body of tree a comes within the wake distance of any body of tree b.
bool TreesNear(tCollision_object* a, tCollision_object* b) {
  bool near = false;
  ZoltForTree(a, [&](tCollision_object* x) {
    if (!near) ZoltForTree(b, [&](tCollision_object* y) { near |= Near(x->swept_bounds, y->swept_bounds); });
  });
  return near;
}

// Inserts a root into the x-sorted list from where it is.
void ResortRoot(tCollision_object* body) {
  tZolt_world& w = W();
  // Unlink.
  if (body->prev) {
    body->prev->next = body->next;
  } else if (w.roots == body) {
    w.roots = body->next;
  }
  if (body->next) body->next->prev = body->prev;
  qv_scalar x = body->matrix.m[3][0];
  tCollision_object* before = nullptr;
  tCollision_object* at = w.roots;
  while (at && at->matrix.m[3][0] <= x) before = at, at = at->next;
  body->prev = before;
  body->next = at;
  if (at) at->prev = body;
  if (before) {
    before->next = body;
  } else {
    w.roots = body;
  }
}

bool RangeValid(const tCollision_object* body) {
  const tZolt_world& w = W();
  if (body->face_stamp == uint16_t(w.face_generation)) return true;
  return body->face_stamp == uint16_t(w.face_generation - 1) && w.faces_used < body->face_first;
}

int AskFaces(tWorld_callbacks* callbacks, tFace_query_box* query, tCollision_face* faces, int room) {
  int n = callbacks->faces_in_box(query, faces, room, callbacks);
  // Never more than the room given: a count past it would run the next
  // query past the end of the table.
  return std::clamp(n, 0, room);
}

}  // namespace

void DoCollisions(tCollision_object* roots, tWorld_callbacks* callbacks) {
  tZolt_world& w = W();
  ZoltResetWorkspace();
  w.group_counter = 1;
  w.friction_count = 0;
  w.reach_max_x = w.reach_min_x = 0;
  gCandidate_top = 0;
  for (tCollision_object* r = roots; r; r = r->next) ZoltPrepareBodyForPass(r);
  SortRootsByX();
  do {
    w.list_changed = 0;
    for (tCollision_object* r = w.roots; r; r = r->next) {
      if (r->asleep || r->group_id) continue;
      if (r->child && Jointed(r->child)) {
        uint8_t id = NextGroupId();
        ZoltForTree(r, [id, r](tCollision_object* b) {
          if (b == r || Jointed(b)) b->group_id = id;
        });
      }
      int previous = 0, current = 0;
      for (int calls = 1;; ++calls) {
        int k = ResolveBodyContacts(r, current, previous, callbacks);
        if (k == 0) break;
        if (calls == kMax_rounds) {
          DiagnosticPrintf("Too many loops in DoCollisions");
          break;
        }
        previous = k;
        current = 1 - current;
      }
    }
  } while (w.list_changed);
  for (int i = 0; i < w.friction_count; ++i) ZoltApplyContactFriction(&w.friction_list[i], callbacks);
  for (tCollision_object* r = w.roots; r; r = r->next) ZoltSleepTest(r);
  for (tCollision_object* r = w.roots; r; r = r->next) GroupSleep(r);
  for (tCollision_object* r = w.roots; r; r = r->next) ZoltJointFriction(r);
}

void ZoltInsertBodyIntoPass(tCollision_object* body) {
  // Outside a pass (an addition from a step callback or a queued one applied
  // after the pass) the next pass prepares it. Preparing it now as well would
  // prepare it twice: a still body's inertia would be made 50 times stiffer
  // twice and restored once, and an actor the game placed itself would be
  // moved on to its trial pose twice.
  if (!W().collision_pass_running) return;
  tZolt_world& w = W();
  ZoltPrepareBodyForPass(body);
  w.list_changed = 1;
  ResortRoot(body);
  if (w.stationary_collider && body->asleep) ZoltWakeBody(body);
  tZolt_candidates* c = w.candidates;
  if (c && c->count < c->room) {
    for (int i = c->count; i > 0; --i) c->bodies[i] = c->bodies[i - 1];
    c->bodies[0] = body;
    ++c->count;
  }
}

void ZoltWakeBody(tCollision_object* body) {
  tCollision_object* root = ChainRoot(body);
  WakeTree(root);
  ZoltWakeTouching(root);
}

int ZoltWakeTouchingTree(tCollision_object* sleeper, tCollision_object* woken) {
  if (sleeper == woken || !sleeper->asleep || !TreesNear(sleeper, woken)) return 0;
  WakeTree(sleeper);
  ZoltWakeTouching(sleeper);
  return 1;
}

void ZoltWakeTouching(tCollision_object* woken) {
  for (tCollision_object* r = W().roots; r; r = r->next) ZoltWakeTouchingTree(r, woken);
}

int ZoltFindCollisionNormalAll(tCollision_object* first, tWorld_callbacks* callbacks) {
  int none = 0;
  for (tCollision_object* b = first ? first->next : nullptr; b; b = b->next) {
    qv_vector3 direction;
    if (ZoltFindCollisionNormal(b, first, &direction, callbacks) < 0) ++none;
  }
  return none;
}

void ZoltGatherWorldFaces(tCollision_object* body, tWorld_callbacks* callbacks) {
  tZolt_world& w = W();
  if (body->flags & kZolt_body_no_world_faces) {
    body->face_last = body->face_first;
    return;
  }
  if ((body->flags & kZolt_body_parent_faces) && body->parent) {
    body->face_first = body->parent->face_first;
    body->face_last = body->parent->face_last;
    body->face_stamp = body->parent->face_stamp;
    return;
  }
  bool valid = RangeValid(body);
  tFace_query_box query{};
  qv_matrix34 query_frame;
  qv_bounds3 box;
  const qv_matrix34* actor = ZoltActorMatrix(body);
  if (body->flags & kZolt_body_query_along_velocity) {
    if (valid && StrictlyInside(body->tree_bounds, body->query_box)) return;
    box = body->tree_bounds;
    Grow(box, kQuery_margin);
    for (int a = 0; a < 3; ++a) {
      qv_scalar ahead = body->velocity.v[a] * kQuery_lookahead;
      if (ahead > 0) {
        box.max.v[a] += ahead;
      } else {
        box.min.v[a] += ahead;
      }
    }
    QvMatrix34Identity(&query_frame);
    body->query_box = box;
    Grow(body->query_box, -kQuery_shrink);
  } else {
    if (valid) {
      qv_matrix34 seen;
      qv_bounds3 now;
      QvMatrix34Mul(&seen, actor, &body->query_matrix);
      ZoltTransformBounds(&now, &body->query_bounds, &seen);
      if (StrictlyInside(now, body->query_box)) return;
    }
    // The start pose seen from the trial pose, and three more sub-steps ahead.
    qv_matrix34 to_trial, M, M2, M3, ahead;
    QvMatrix34LPInverse(&to_trial, actor);
    QvMatrix34Mul(&M, &body->matrix, &to_trial);
    qv_bounds3 part;
    ZoltTransformBounds(&box, &body->query_bounds, &M);
    Merge(box, body->query_bounds);
    Grow(box, kOriented_margin);
    QvMatrix34Mul(&M2, &M, &M);
    QvMatrix34Mul(&M3, &M2, &M);
    QvMatrix34LPInverse(&ahead, &M3);
    ZoltTransformBounds(&part, &body->query_bounds, &ahead);
    Merge(box, part);
    Grow(box, kOriented_growth);
    query_frame = *actor;
    body->query_box = box;
    body->query_matrix = to_trial;
  }
  query.matrix = &query_frame;
  query.local_min = box.min;
  query.local_max = box.max;

  body->face_first = uint16_t(w.faces_used);
  ZoltClearLastSpecialFace();
  if (callbacks && callbacks->faces_in_box) {
    w.faces_used += AskFaces(callbacks, &query, w.faces + w.faces_used, kZolt_face_table_size - w.faces_used);
    if (w.faces_used >= kZolt_face_table_size) {
      // The table restarts; ranges gathered before stay valid until it reaches them.
      body->face_first = 0;
      ZoltClearLastSpecialFace();
      w.faces_used = AskFaces(callbacks, &query, w.faces, kZolt_face_table_size);
      ++w.face_generation;
    }
  }
  body->face_last = uint16_t(w.faces_used);
  body->face_stamp = uint16_t(w.face_generation);
  if (callbacks && callbacks->surface) callbacks->surface(body, ZoltLastSpecialFace());
}
