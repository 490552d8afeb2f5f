// What the library's own files share: the world and workspace state, the
// collision pass entry points, tree walks and small vector helpers with sums
// in double precision.
#pragma once

#include <cmath>

#include "engine/scene/qv_actor.h"
#include "physics/zolt/zolt.h"

// The one world (world.cpp).
extern tZolt_world gZolt_world;

const tZolt_workspace* ZoltGetWorkspace();
const tZolt_game_services& ZoltServices();
// The race's gravity multiplier from the game's services (1.0 without one).
qv_scalar ZoltGravityMultiplier();

// The body's slot (table entry or queued addition) when it really holds the
// body, else NULL.
tZolt_body_slot* ZoltBodySlot(const tCollision_object* body);

// Points the hull tables for n points at storage (ZoltHullTableBytes(n) bytes,
// 4-byte aligned); counts 0, capacity n.
void ZoltPlaceHullTables(tConvex_hull* hull, void* storage, int n);

// ---------------------------------------------------------------- the collision pass
// The most bodies a group ring is walked over; a longer ring is corrupt
// (fatal kZolt_error_corrupt_group).
constexpr int kZolt_max_group_ring = 100;
// One pass over the root list (called by the step while the list is not empty).
void DoCollisions(tCollision_object* roots, tWorld_callbacks* world);
// A body added while the world steps joins the running pass.
void ZoltInsertBodyIntoPass(tCollision_object* body);
// Builds a tree's constraint block and, with a positive step, moves the tree
// to its trial pose over the step.
void ZoltPrepareConstraints(tCollision_object* root, qv_scalar step);
// Moves a tree's actors on from their poses over step with the bodies' velocities and spins.
void ZoltIntegrateJointedTree(tCollision_object* root, qv_scalar step);
// Contacts between two bodies whose bounds overlap, swept from their matrices
// to their actors, into list (at most 4, kinds 5 to 8). Returns 0 when there
// is none or the caller's array is full (stored, kZolt_full_contacts), else how
// many leading contacts have normals agreeing with the first (dot at least
// 0.707). Both bodies' spins go back to their saved spins when any is found.
int CollideBodies(tCollision_object* a, tCollision_object* b, tCollision_contact* list, int stored);
// Turns the body's actor by its spin over step keeping the angular momentum.
void ZoltIntegrateRotation(tCollision_object* body, qv_scalar step);

// ---------------------------------------------------------------- solving
// Impulses x for the n x n row matrix A (rows stride apart): the first
// joint_rows rows reach their targets exactly; every other row has x >= 0,
// (A x) >= target and x = 0 where (A x) exceeds it. Returns the iterations.
int SolveContactMatrix(const qv_scalar* A, const qv_scalar* targets, qv_scalar* x, int n, int stride, int joint_rows);
// Solves the contacts gathered for the group ring of body with the ring's
// joint rows, calls the contact callbacks, applies the impulses and records
// the contacts for friction. Returns the number of contacts taken, 0 when the
// solve changed no body (every contact was met already and is consumed).
int ZoltSolveGroup(tCollision_object* body, tCollision_contact* contacts, int count, tWorld_callbacks* callbacks);
// Multiplies the body's inertia and inertia scale by factor (and its quick-
// hinge partner's, whose pair is solved again), then factorises the
// constraint block of its tree again.
void ZoltScaleBodyInertia(tCollision_object* body, qv_scalar factor);
// The response matrix of n rows (entry i, j: the change of row i's relative
// velocity by a unit impulse on row j) into M, rows stride apart.
void ZoltBuildRowMatrix(tCollision_contact* const* rows, int n, qv_scalar* M, int stride);
// Each row's relative velocity, negated: the joint rows' targets.
void ZoltJointVelocityErrors(tCollision_contact* const* rows, int n, qv_scalar* targets);
// After a solve that used the position pass: a body turning over against the
// pull of a child's joint has its spin cut and its inertia raised.
void ZoltJointOverturnCheck(tCollision_contact* const* rows, const qv_scalar* impulses, int count);
// Violated joint limits of the tree's bodies as inequality rows appended to
// contacts (at most 40 in all); held world joints rewrite the contacts of a
// sleeping body. Returns the new count.
int ZoltAddJointLimitRows(tCollision_object* root, tCollision_contact* contacts, int count);
// Slows the spin across every joint of an awake tree by its friction.
void ZoltJointFriction(tCollision_object* root);

// ---------------------------------------------------------------- world faces
// Clips the segment start + t vector, t in [*entry, *exit], against the box
// (slabs per axis); 1 when something of it is left, 0 when it misses.
int ZoltSegmentHitsBounds(const qv_bounds3* bounds, const qv_vector3* start, const qv_vector3* vector, double* entry,
                          double* exit);
// The last face of a '!' material taken by a gathering (the surface face).
tCollision_face* ZoltLastSpecialFace();
void ZoltClearLastSpecialFace();

// The edges a shape is tested with and its test points in its body's
// coordinates: a box's eight corners and 12 edges, a wire frame's or hull's
// points (at most 64) and edges, a sphere's centre and no edges. Returns the
// point count; a kind above 4 is error 1.
extern const uint8_t kZolt_box_edges[12][2];
int ZoltShapeTestPoints(const tCollision_shape* shape, qv_vector3* points, const uint8_t (**edges)[2], int* edge_count);
// The eight corners of a box, in the order kZolt_box_edges joins them.
void ZoltBoxCorners(const qv_bounds3* box, qv_vector3* corners);

// The earliest crossing so far of a moving edge with a fixed one.
struct tZolt_edge_hit {
  double time = kZolt_contact_empty_time;  // 1.0 or 1.1 for a touch at the end
  qv_vector3 normal;                       // unit, fixed edge's frame, from the fixed edge to the moving one
  qv_vector3 moving_point;                 // the crossing on the moving edge at its start position
  qv_vector3 fixed_point;                  // and on the fixed edge
};
// The fixed edge P + u e against the moving edge D + s E, which moves by
// motion while E changes by turn over the step: rec is replaced by an earlier hit.
void ZoltSweepEdgeEdge(const qv_vector3* fixed_start, const qv_vector3* fixed_vector, const qv_vector3* start,
                       const qv_vector3* vector, const qv_vector3* motion, const qv_vector3* turn, tZolt_edge_hit* rec);

// While on, the world test sweeps from the body's centre of mass to each of
// its points at the start pose (which faces lie between them).
void ZoltSetCentreMode(int on);

// The body's half of its quick-hinge pair when the pair is built in this
// pass and still whole (the other body's half points back), else NULL.
inline tZolt_pair_half* ZoltPairHalf(const tCollision_object* body) {
  if (body->pair_block == 0 || body->pair_block == -1) return nullptr;
  auto* half = reinterpret_cast<tZolt_pair_half*>(body->pair_block);
  const tCollision_object* other = half->other;
  if (!other || other->pair_block == 0 || other->pair_block == -1) return nullptr;
  return reinterpret_cast<const tZolt_pair_half*>(other->pair_block)->other == body ? half : nullptr;
}

// ---------------------------------------------------------------- actors and trees
// The actor transform as a 3x4 matrix (bodies' actors keep matrix transforms).
inline qv_matrix34* ZoltActorMatrix(const tCollision_object* body) { return &body->actor->t.t.mat; }
void ZoltSetActorMatrix(qv_actor* actor, const qv_matrix34* m);
// Turns the body's actor by radians about a unit axis of the body frame, about
// its centre of mass (pre-multiplied, so the centre of mass stays put).
void ZoltTurnActor(tCollision_object* body, qv_scalar radians, const qv_vector3* unit_axis);

// Calls fn on the body, then depth first on every descendant.
template <typename Fn>
void ZoltForTree(tCollision_object* body, Fn&& fn) {
  fn(body);
  for (tCollision_object* c = body->child; c; c = c->next) ZoltForTree(c, fn);
}
template <typename Fn>
void ZoltForDescendants(tCollision_object* body, Fn&& fn) {
  for (tCollision_object* c = body->child; c; c = c->next) ZoltForTree(c, fn);
}

// Calls fn on each constraint block of the body's tree: the block of the
// body, or else those below it. A block sits on the body it was built for (a
// tree's root, or the root of a joint chain woken on its own) and covers its
// whole subtree.
template <typename Fn>
void ZoltForEachTreeBlock(tCollision_object* body, Fn&& fn) {
  if (body->constraint_block) {
    fn(*body->constraint_block);
    return;
  }
  for (tCollision_object* c = body->child; c; c = c->next) ZoltForEachTreeBlock(c, fn);
}
// The same over the trees of the body's group ring (whose members are roots).
template <typename Fn>
void ZoltForEachRingBlock(tCollision_object* body, Fn&& fn) {
  tCollision_object* m = body;
  do {
    ZoltForEachTreeBlock(m, fn);
    m = m->group_next;
  } while (m && m != body);
}

// ---------------------------------------------------------------- vectors
namespace zolt {

inline qv_vector3 Vec(qv_scalar x, qv_scalar y, qv_scalar z) { return {{x, y, z}}; }
inline qv_vector3 Add(const qv_vector3& a, const qv_vector3& b) {
  return Vec(a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2]);
}
inline qv_vector3 Sub(const qv_vector3& a, const qv_vector3& b) {
  return Vec(a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]);
}
inline qv_vector3 Scale(const qv_vector3& a, double s) {
  return Vec(qv_scalar(a.v[0] * s), qv_scalar(a.v[1] * s), qv_scalar(a.v[2] * s));
}
// a + s b
inline qv_vector3 AddScaled(const qv_vector3& a, const qv_vector3& b, double s) {
  return Vec(qv_scalar(a.v[0] + b.v[0] * s), qv_scalar(a.v[1] + b.v[1] * s), qv_scalar(a.v[2] + b.v[2] * s));
}
inline double Dot(const qv_vector3& a, const qv_vector3& b) {
  return double(a.v[0]) * b.v[0] + double(a.v[1]) * b.v[1] + double(a.v[2]) * b.v[2];
}
inline double LengthSquared(const qv_vector3& a) { return Dot(a, a); }
inline double Length(const qv_vector3& a) { return std::sqrt(Dot(a, a)); }
inline qv_vector3 Cross(const qv_vector3& a, const qv_vector3& b) {
  return Vec(qv_scalar(double(a.v[1]) * b.v[2] - double(a.v[2]) * b.v[1]),
             qv_scalar(double(a.v[2]) * b.v[0] - double(a.v[0]) * b.v[2]),
             qv_scalar(double(a.v[0]) * b.v[1] - double(a.v[1]) * b.v[0]));
}
// The unit vector, or (1, 0, 0) when the length is 2^-22 or less.
inline qv_vector3 Unit(const qv_vector3& a) {
  double l = Length(a);
  if (!(l > kQvDegenerateLength)) return Vec(1, 0, 0);
  return Scale(a, 1.0 / l);
}
inline qv_vector3 Negate(const qv_vector3& a) { return Vec(-a.v[0], -a.v[1], -a.v[2]); }
// A point placed by a matrix, a direction turned by it, and a direction
// turned back by its transposed rotation (into the matrix's frame).
inline qv_vector3 Place(const qv_vector3& p, const qv_matrix34& m) {
  qv_vector3 out;
  QvMatrix34ApplyPoint(&out, &p, &m);
  return out;
}
inline qv_vector3 Turn(const qv_vector3& v, const qv_matrix34& m) {
  qv_vector3 out;
  QvMatrix34ApplyVector(&out, &v, &m);
  return out;
}
inline qv_vector3 Unturn(const qv_vector3& v, const qv_matrix34& m) {
  qv_vector3 out;
  QvMatrix34TransposeApplyVector(&out, &v, &m);
  return out;
}

// Whether the material (which may be NULL) has a name beginning with c.
bool MaterialNameStarts(const qv_material* m, char c);
// Two-sided or never-culled materials: their faces are hit from behind too.
bool MaterialSeenFromBehind(const qv_material* m);
// A material whose name begins with '!' or '?'.
bool IsSpecialMaterial(const qv_material* m);
// The axis of the normal's largest component (x before y on a tie, z only when larger).
int MajorAxis(const qv_vector3& n);
// Barycentric test of p against the triangle on the two axes other than
// major: each numerator at most ratio times the denominator in size, both
// coordinates at least low and their sum at most high.
bool InsideTriangle(const qv_vector3& c0, const qv_vector3& c1, const qv_vector3& c2, int major, const qv_vector3& p,
                    double ratio, double low, double high);

}  // namespace zolt
