// Static questions about the bodies' present poses: do two bodies intersect,
// do two segments cross, and which way is out for a body that is stuck.
#include <cmath>

#include "physics/zolt/zolt_local.h"

using zolt::Dot;
using zolt::Sub;

using zolt::Place;
namespace {

// Margin that makes near touches count: a box side running from 0 to 1 is tested as -0.005 to
// 1.005.
constexpr qv_scalar kGrow = 0.005f;
constexpr double kParallel = 1e-7;
constexpr double kOff_plane = 0.002;

qv_vector3 BoxCentre(const qv_bounds3& b) { return zolt::Scale(zolt::Add(b.min, b.max), 0.5); }

bool Hull(const tCollision_shape* s) { return s->kind == kZolt_shape_polyhedron || s->kind == kZolt_shape_polygon; }

// A shape's edges for the overlap tests: a hull's own, else its box's.
int OverlapEdges(const tCollision_shape* s, qv_vector3* points, const uint8_t (**edges)[2], int* edge_count) {
  if (Hull(s)) return ZoltShapeTestPoints(s, points, edges, edge_count);
  ZoltBoxCorners(&s->bounds, points);
  *edges = kZolt_box_edges;
  *edge_count = 12;
  return 8;
}

// Edges are tested both ways round because one way can miss: a thin spike through the middle of a
// large face has edges that hit the face's shape, while the face's own edges may pass well clear
// of the spike.
bool ShapesCross(const tCollision_object* a, const tCollision_object* b) {
  for (const tCollision_shape* p = a->shapes; p; p = p->next) {
    for (const tCollision_shape* q = b->shapes; q; q = q->next) {
      if (ZoltShapeCrossesShape(a, b, p, q) || ZoltShapeCrossesShape(b, a, q, p)) return true;
    }
  }
  return false;
}

// Kinship reaches one level, parent or child; siblings and grandparents are still tested.
bool Excluded(const tCollision_object* body, const tCollision_object* other) {
  return other == body || other == body->parent || other->parent == body;
}

// Returns the unit direction, or (1, 0, 0) when v is too short.
void SetDirection(qv_vector3* out, const qv_vector3& v) { *out = zolt::Unit(v); }

}  // namespace

int ZoltShapeCrossesShape(const tCollision_object* x, const tCollision_object* y, const tCollision_shape* p,
                          const tCollision_shape* q) {
  static qv_vector3 points[kZolt_max_shape_points];  // the pass runs on one thread
  const uint8_t(*edges)[2];
  int edge_count;
  int n = OverlapEdges(p, points, &edges, &edge_count);
  qv_matrix34 y_inverse, to_y;
  // Points are row vectors, so the product carries them from x's body frame to the world, then
  // into y's frame, where q's bounds and planes are given.
  QvMatrix34LPInverse(&y_inverse, &y->matrix);
  QvMatrix34Mul(&to_y, &x->matrix, &y_inverse);
  for (int i = 0; i < n; ++i) points[i] = Place(points[i], to_y);
  qv_bounds3 grown = q->bounds;
  for (int a = 0; a < 3; ++a) grown.min.v[a] -= kGrow, grown.max.v[a] += kGrow;
  for (int e = 0; e < edge_count; ++e) {
    int a = edges[e][0], b = edges[e][1];
    // The points array is static, so an index at or past n would read what an earlier call left
    // there.
    if (a >= n || b >= n) continue;
    qv_vector3 point;
    qv_scalar t;
    int r = Hull(q) ? ZoltSegmentHitsPlanes(&points[a], &points[b], &q->hull, &point, kGrow, &t)
                    : ZoltSegmentHitsBox(&points[a], &points[b], &grown, &point, &t);
    if (r != 0) return 1;
  }
  return 0;
}

int ZoltBodiesIntersect(const tCollision_object* a, const tCollision_object* b) {
  if (!ZoltBodiesMayCollide(a, b)) return 0;
  if (!ZoltBoundsOverlap(&a->swept_bounds, &b->swept_bounds)) return 0;
  return ShapesCross(a, b) ? 1 : 0;
}

// Exclusion covers the pair alone, not the subtree: the children of an excluded body are still
// searched.
int ZoltBodyIntersectsTree(const tCollision_object* body, const tCollision_object* other) {
  if (!Excluded(body, other) && ZoltBodiesIntersect(body, other)) return 1;
  for (const tCollision_object* c = other->child; c; c = c->next) {
    if (ZoltBodyIntersectsTree(body, c)) return 1;
  }
  return 0;
}

// Returns 0 with a world-space unit direction, or -1 with direction left unwritten. World faces
// are asked first; bodies in the list matter only when no face contact is found.
int ZoltFindCollisionNormal(tCollision_object* body, tCollision_object* list, qv_vector3* direction,
                            tWorld_callbacks* callbacks) {
  ZoltTransformBounds(&body->swept_bounds, &body->local_bounds, &body->matrix);
  ZoltGatherWorldFaces(body, callbacks);
  tCollision_contact contacts[kZolt_contact_list_size];
  ZoltSetCentreMode(1);
  int n = CollideBodyWithWorld(body, contacts, 0);
  ZoltSetCentreMode(0);
  if (n > 0) {
    qv_vector3 sum = contacts[0].normal_a, unit, world;
    // Normals of (1, 0, 0) and (0, 1, 0) give about (0.707, 0.707, 0). Opposite normals cancel,
    // and the direction is then (1, 0, 0) in the body's frame.
    for (int i = 1; i < n; ++i) sum = zolt::Add(sum, contacts[i].normal_a);
    SetDirection(&unit, sum);
    QvMatrix34ApplyVector(&world, &unit, &body->matrix);
    *direction = world;
    return 0;
  }
  for (const tCollision_object* o = list; o; o = o->next) {
    // Skips the excluded body's children too, unlike the tree search.
    if (Excluded(body, o)) continue;
    bool hit = ZoltBodiesIntersect(body, o) != 0;
    for (const tCollision_object* c = o->child; c && !hit; c = c->next) hit = ZoltBodyIntersectsTree(body, c) != 0;
    if (hit) {
      SetDirection(direction, Sub(BoxCentre(body->tree_bounds), BoxCentre(o->tree_bounds)));
      return 0;
    }
  }
  return -1;
}

int ZoltSegmentsCross(const qv_vector3* a0, const qv_vector3* a1, const qv_vector3* b0, const qv_vector3* b1) {
  qv_vector3 e = Sub(*a1, *a0), f = Sub(*b1, *b0), n = zolt::Cross(f, e), d = Sub(*b0, *a0);
  double n2 = zolt::LengthSquared(n);
  // Rejects parallel and zero-length segments, which also keeps n2 from being zero in the
  // divisions below.
  if (!(std::sqrt(n2) > kParallel)) return 0;
  if (!(std::fabs(Dot(d, n)) / std::sqrt(n2) < kOff_plane)) return 0;
  // a0 + s e = b0 + u f within the common plane.
  double s = -Dot(zolt::Cross(d, f), n) / n2;
  // For a from (0, 0, 0) to (2, 0, 0) and b from (1, -1, 0) to (1, 3, 0), n is (0, 0, -8), s is
  // 0.5 and u is 0.25: they meet at (1, 0, 0).
  double u = -Dot(zolt::Cross(d, e), n) / n2;
  return s >= 0 && s <= 1 && u >= 0 && u <= 1 ? 1 : 0;
}

// Looks at the first shape of the listed bodies, not at their children. A box wholly inside
// another goes unnoticed, since no edges meet.
int ZoltAnyBoxEdgesCross(const tCollision_object* list) {
  qv_vector3 a[8], b[8];
  for (const tCollision_object* x = list; x; x = x->next) {
    if (!x->shapes || x->shapes->kind != kZolt_shape_box) continue;
    for (const tCollision_object* y = x->next; y; y = y->next) {
      if (!y->shapes || y->shapes->kind != kZolt_shape_box) continue;
      if (!ZoltBoundsOverlap(&x->swept_bounds, &y->swept_bounds)) continue;
      ZoltBoxCorners(&x->shapes->bounds, a);
      ZoltBoxCorners(&y->shapes->bounds, b);
      // Corners are placed in the world in place, so both sets are rebuilt for every pair.
      for (qv_vector3& p : a) p = Place(p, *ZoltActorMatrix(x));
      for (qv_vector3& p : b) p = Place(p, *ZoltActorMatrix(y));
      for (const auto& ea : kZolt_box_edges) {
        for (const auto& eb : kZolt_box_edges) {
          if (ZoltSegmentsCross(&a[ea[0]], &a[ea[1]], &b[eb[0]], &b[eb[1]])) return 1;
        }
      }
    }
  }
  return 0;
}
