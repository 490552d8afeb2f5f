// A moving body against the world faces gathered for it: every shape point
// and edge is swept from the body's start pose (its matrix) to its end pose
// (its actor), and the earliest contacts are kept.
#include <algorithm>
#include <cmath>

#include "physics/zolt/zolt_local.h"

using zolt::Add;
using zolt::Cross;
using zolt::Dot;
using zolt::Sub;
using zolt::Vec;

using zolt::Place;
namespace {

constexpr int kMax_test_points = kZolt_max_shape_points;
constexpr double kCull_margin = 0.005;  // of the plane and axis culling
// Added to the length of each vertex sweep, so a point that stops just short of a face is still
// tested slightly beyond its end position.
constexpr double kSweep_lengthen = 0.0010434783;
constexpr double kAgreeing_normals = 0.95;
constexpr double kQuality_both = 0.05;  // edges crossing faces both ways
constexpr double kQuality_one = 0.01;
constexpr double kMin_cross_squared = 1e-7;
constexpr double kNearly_linear = 1000;
constexpr double kTiny_linear = 1e-7;
constexpr double kAt_end_distance = 0.002;
constexpr double kAt_end_close = 0.001;
// Above 1, the end of the sub-step, so a sweep left at this value fails every `<= 1` test.
constexpr qv_scalar kNo_hit = 100.0f;

// Shared by PlacePoints and ZoltSweepEdgeEdge; it changes both what is swept and which root is
// taken, so it must not change during a test.
int gCentre_mode;

// The body's poses for one test.
struct Poses {
  qv_matrix34 start, end;          // body to world
  qv_matrix34 start_inv, end_inv;  // world to body
  // Start pose followed by the inverse of the end pose. It lets the cull compare both poses in one
  // frame, the body's own at the end.
  qv_matrix34 motion;              // body at the start to body at the end
};

// One shape's test points and edges, placed at both poses.
struct Points {
  int n;
  qv_vector3 local[kMax_test_points];
  qv_vector3 start[kMax_test_points];
  qv_vector3 end[kMax_test_points];
  // Set on an edge end that already lies beyond a face, so the vertex sweeps leave that point out.
  // PlacePoints clears it for each shape.
  uint8_t marked[kMax_test_points];
  int edge_count;
  const uint8_t (*edges)[2];
};

// What one test of a body works with.
struct Test {
  tCollision_object* body;
  Poses pose;
  tCollision_face* faces;
  int face_count;
  tCollision_contact* list;
  int n;  // contacts in the list
};

// Points and normals are passed in body space, the normal turned by the start pose. The callee
// returns the new count, which must go back into T.n or the contact is lost.
void Insert(Test& T, const qv_vector3& point, double time, const qv_vector3& normal, int kind, tCollision_face* face,
            const qv_vector3* second = nullptr, const qv_vector3* world_normal = nullptr) {
  T.n = ZoltInsertWorldContact(T.list, &point, qv_scalar(time), &normal, T.n, T.body, kind, face, second, world_normal);
}

// Normally each point runs from the start pose to the end pose. In centre mode it runs from the
// centre of mass out to its place at the start pose, so the end pose is not used and all edges
// start with zero length.
void PlacePoints(const Test& T, const tCollision_shape* shape, Points& P) {
  P.n = ZoltShapeTestPoints(shape, P.local, &P.edges, &P.edge_count);
  qv_vector3 centre = Place(T.body->centre_of_mass, T.pose.start);
  for (int i = 0; i < P.n; ++i) {
    if (gCentre_mode) {
      P.start[i] = centre;
      P.end[i] = Place(P.local[i], T.pose.start);
    } else {
      P.start[i] = Place(P.local[i], T.pose.start);
      P.end[i] = Place(P.local[i], T.pose.end);
    }
    P.marked[i] = 0;
  }
}

// The points are fixed in the world and the box lies in the body's end frame, hence end_inv. True
// means one axis separates them all from the box; false only means none of the three axes does. At
// most three points fit.
bool OutsideAlongBodyAxes(const qv_vector3* points, int n, const qv_bounds3& box, const qv_matrix34& end_inv) {
  qv_vector3 local[3];
  for (int i = 0; i < n; ++i) local[i] = Place(points[i], end_inv);
  for (int a = 0; a < 3; ++a) {
    bool below = true, above = true;
    for (int i = 0; i < n; ++i) {
      below &= local[i].v[a] < box.min.v[a] - kCull_margin;
      above &= local[i].v[a] > box.max.v[a] + kCull_margin;
    }
    if (below || above) return true;
  }
  return false;
}

// Marks the faces the shape cannot reach this sub-step; returns how many remain.
int ZoltCullFacesForShape(Test& T, tCollision_shape* shape) {
  // The start bounds, seen from the end frame, are merged with the bounds themselves, which are
  // the end pose in that frame. The resulting swept_box is used again later for single face edges.
  qv_bounds3 moved;
  ZoltTransformBounds(&moved, &shape->bounds, &T.pose.motion);
  qv_bounds3& box = shape->swept_box;
  for (int a = 0; a < 3; ++a) {
    box.min.v[a] = std::min(moved.min.v[a], shape->bounds.min.v[a]);
    box.max.v[a] = std::max(moved.max.v[a], shape->bounds.max.v[a]);
  }
  qv_vector3 centre = zolt::Scale(Add(box.min, box.max), 0.5);
  qv_vector3 half = zolt::Scale(Sub(box.max, box.min), 0.5);
  qv_vector3 world_centre = Place(centre, T.pose.end);
  int kept = 0;
  for (int i = 0; i < T.face_count; ++i) {
    tCollision_face& f = T.faces[i];
    // Culled until proven reachable, so each `continue` below leaves the flag set. The flags
    // belong to the shared faces and are rewritten per shape, so a shape's tests must run before
    // the next cull.
    f.flags |= kZolt_face_culled;
    double s = Dot(f.normal, world_centre) - f.offset, r = 0;
    for (int a = 0; a < 3; ++a) {
      // Sums the half sizes projected on the face normal, which gives the box's reach towards the
      // plane. With an unturned body, half sizes (1, 2, 3) and normal (0.6, 0.8, 0), r is 0.6 +
      // 1.6 = 2.2; a centre 2.3 in front leaves 0.1, more than the margin, and the face is culled.
      r += half.v[a] *
           std::fabs(double(f.normal.v[0]) * T.pose.end.m[a][0] + double(f.normal.v[1]) * T.pose.end.m[a][1] +
                     double(f.normal.v[2]) * T.pose.end.m[a][2]);
    }
    if (s - r > kCull_margin || s + r < -kCull_margin) continue;
    if (zolt::MaterialNameStarts(f.material, '!')) continue;
    if (OutsideAlongBodyAxes(f.corners, 3, box, T.pose.end_inv)) continue;
    f.flags &= ~kZolt_face_culled;
    ++kept;
  }
  return kept;
}

// ---------------------------------------------------------------- spheres
void ZoltSphereAgainstFaceEdges(Test& T, const tCollision_shape* shape, const Points& P) {
  const tZolt_sphere& sphere = shape->sphere;
  for (int i = 0; i < T.face_count; ++i) {
    tCollision_face& f = T.faces[i];
    if (f.flags & kZolt_face_culled) continue;
    for (int k = 0; k < 3; ++k) {
      // Bit k of the flags switches off the edge from corner k to the next corner, wrapping from 2
      // back to 0.
      if (f.flags & (1u << k)) continue;
      qv_vector3 point, normal;
      qv_scalar t;
      ZoltSweepSphereEdge(&f.corners[k], &f.corners[(k + 1) % 3], &P.start[0], &P.end[0], &sphere, &point, &normal, &t,
                          1, 1);
      if (!(t <= 1)) continue;
      // The world normal is turned into the body by both poses, then mixed by time: at t = 0.25
      // the blend is three parts start and one part end, made unit length again. The blend places
      // the point on the sphere, while the stored normal uses the start pose alone and is
      // reversed.
      qv_vector3 a = zolt::Unturn(normal, T.pose.start), b = zolt::Unturn(normal, T.pose.end);
      qv_vector3 blend = zolt::Unit(zolt::AddScaled(zolt::Scale(a, 1.0 - t), b, t));
      Insert(T, zolt::AddScaled(sphere.centre, blend, sphere.radius), t, zolt::Negate(a), kZolt_contact_sphere_edge,
             &f);
    }
  }
}

// Finds the earliest face hit, adds the edge hits, then trims the count so that one sphere adds at
// most one contact, however many faces it meets.
void CollideSphere(Test& T, const tCollision_shape* shape, const Points& P) {
  int before = T.n;
  qv_scalar best = kNo_hit;
  tCollision_face* hit = nullptr;
  for (int i = 0; i < T.face_count; ++i) {
    tCollision_face& f = T.faces[i];
    if (f.flags & kZolt_face_culled) continue;
    qv_vector3 normal;
    qv_scalar t;
    ZoltSweepSphereFace(&f, &P.start[0], &P.end[0], shape->sphere.radius, &normal, &t);
    // Strictly less, so of two faces hit at the same time the first in the table wins.
    if (t < best) best = t, hit = &f;
  }
  if (hit && best <= 1) {
    qv_vector3 point =
        zolt::AddScaled(shape->sphere.centre, zolt::Unturn(hit->normal, T.pose.end), -shape->sphere.radius);
    Insert(T, point, best, zolt::Unturn(hit->normal, T.pose.start), kZolt_contact_sphere_face, hit);
  }
  ZoltSphereAgainstFaceEdges(T, shape, P);
  T.n = std::min(T.n, before + 1);
}

// ---------------------------------------------------------------- vertices and edges through faces
// Body edges that already pass through faces at the start pose; returns
// whether any crossing was used.
bool ZoltShapeEdgesThroughFaces(Test& T, Points& P) {
  qv_vector3 centre = Place(T.body->centre_of_mass, T.pose.start);
  // Cosine between the face normal and the direction from the crossing to the centre of mass. Near
  // 1 the centre is straight in front of the face; below zero it is behind, and the crossing is a
  // poor guide for pushing the body out.
  auto quality = [&](const qv_vector3& point, const qv_vector3& normal) {
    return Dot(normal, zolt::Unit(Sub(centre, point)));
  };
  bool crossed = false;
  for (int e = 0; e < P.edge_count; ++e) {
    int a = P.edges[e][0], b = P.edges[e][1];
    // P is reused between shapes, so entries from P.n on may hold an earlier shape's points and
    // must not be read.
    if (a >= P.n || b >= P.n) continue;
    qv_vector3 ab = Sub(P.start[b], P.start[a]), ba = zolt::Negate(ab);
    qv_vector3 n1, n2, p1, p2;
    qv_scalar t1, t2;
    // The edge is searched from both ends, since each direction can meet a different face. A hit
    // coming from a means b is the end beyond the face, and the other way round.
    tCollision_face* f1 = FindNearestFaceContact(&P.start[a], &ab, &n1, &t1, &p1, T.faces, T.face_count);
    tCollision_face* f2 = FindNearestFaceContact(&P.start[b], &ba, &n2, &t2, &p2, T.faces, T.face_count);
    tCollision_face* face = nullptr;
    qv_vector3 point, normal;
    if (f1 && f2) {
      double q1 = quality(p1, n1), q2 = quality(p2, n2);
      if (q1 < kQuality_both && q2 < kQuality_both) continue;
      // With qualities 0.3 from a and 0.6 from b, the second face is used and a is marked. A tie
      // goes to the first.
      if (q2 > q1) {
        face = f2, point = p2, normal = n2, P.marked[a] = 1;
      } else {
        face = f1, point = p1, normal = n1, P.marked[b] = 1;
      }
    } else if (f1) {
      if (!(quality(p1, n1) > kQuality_one)) continue;
      face = f1, point = p1, normal = n1, P.marked[b] = 1;
    } else if (f2) {
      if (!(quality(p2, n2) >= kQuality_one)) continue;
      face = f2, point = p2, normal = n2, P.marked[a] = 1;
    } else {
      continue;
    }
    // Set even when no contact follows, because the body is still through the face; this keeps
    // world_touch up and skips the face edge tests for this shape.
    crossed = true;
    qv_vector3 fixed = Place(point, T.pose.start_inv);
    qv_vector3 placed = Place(fixed, T.pose.end);
    // The same body point is placed at the end pose. Only if it has moved against the normal,
    // deeper into the face, is a contact made, at time 0; a body already on its way out is left
    // alone.
    if (Dot(Sub(point, placed), normal) > 0) {
      Insert(T, fixed, 0, zolt::Unturn(normal, T.pose.start), kZolt_contact_vertex_face, face);
    }
  }
  return crossed;
}

void ZoltVertexSweepsAgainstFaces(Test& T, const Points& P) {
  for (int i = 0; i < P.n; ++i) {
    if (P.marked[i]) continue;
    qv_vector3 v = Sub(P.end[i], P.start[i]);
    double length = zolt::Length(v);
    // A point that hardly moves has no usable direction, and the scaling below divides by this
    // length.
    if (!(length > kQvDegenerateLength)) continue;
    v = zolt::Scale(v, (length + kSweep_lengthen) / length);
    qv_vector3 normal, point;
    qv_scalar t;
    tCollision_face* face = FindNearestFaceContact(&P.start[i], &v, &normal, &t, &point, T.faces, T.face_count);
    if (face) Insert(T, P.local[i], t, zolt::Unturn(normal, T.pose.start), kZolt_contact_vertex_face, face);
  }
}

// ---------------------------------------------------------------- face edges against shape edges
// Parameters where the moving edge D + s E meets the line of the fixed edge P + u e.
bool Crossing(const qv_vector3& D, const qv_vector3& E, const qv_vector3& P, const qv_vector3& e, double* s,
              double* u) {
  double e2 = zolt::LengthSquared(e);
  if (!(e2 > 0)) return false;
  // Working with the part of E across e makes s independent of any gap between the lines. For P =
  // 0, e = (2, 0, 0), D = (1, -1, 3), E = (0, 4, 0), s is 4 / 16 = 0.25, the point is (1, 0, 3)
  // and u is 0.5.
  qv_vector3 across = zolt::AddScaled(E, e, -Dot(E, e) / e2);  // E without its part along e
  double den = Dot(E, across);
  if (den == 0) return false;
  *s = -Dot(Sub(D, P), across) / den;
  qv_vector3 q = zolt::AddScaled(D, E, *s);
  // Divides by the largest component of e, which cannot be zero here since e has length.
  int k = 0;
  for (int a = 1; a < 3; ++a) {
    if (std::fabs(e.v[a]) > std::fabs(e.v[k])) k = a;
  }
  *u = (double(q.v[k]) - P.v[k]) / e.v[k];
  return *s >= 0 && *s <= 1 && *u >= 0 && *u <= 1;
}

void FillEdgeHit(tZolt_edge_hit& rec, double t, const qv_vector3& normal, const qv_vector3& moving_point,
                 const qv_vector3& fixed_point) {
  rec.time = t;
  rec.normal = normal;
  rec.moving_point = moving_point;
  rec.fixed_point = fixed_point;
}

// The moving edge at its end position within 0.002 of the fixed edge.
void ZoltEdgeEdgeAtEnd(const qv_vector3& P, const qv_vector3& e, const qv_vector3& D, const qv_vector3& E,
                       const qv_vector3& m, const qv_vector3& dE, tZolt_edge_hit& rec) {
  // A fallback for edges that end up almost touching; it must not replace a real crossing found
  // within the step.
  if (!(rec.time > 1)) return;
  qv_vector3 D1 = Add(D, m), E1 = Add(E, dE), c = Cross(E1, e);
  if (!(zolt::Length(c) > kTiny_linear)) return;
  qv_vector3 N = zolt::Unit(c);
  double distance = Dot(Sub(D1, P), N);
  if (!(std::fabs(distance) < kAt_end_distance)) return;
  double s, u;
  if (!Crossing(D1, E1, P, e, &s, &u)) return;
  // Turned to point from the fixed edge to the moving one.
  if (distance < 0) N = zolt::Negate(N);
  // The parameter s comes from the end pose but is applied to the edge at its start, because the
  // caller takes the point into the body with the start pose. A gap of 0.0005 is stored as time
  // 1.1 and one of 0.0015 as 1.0.
  FillEdgeHit(rec, std::fabs(distance) < kAt_end_close ? 1.1 : 1.0, N, zolt::AddScaled(D, E, s),
              zolt::AddScaled(P, e, u));
}

void ZoltFaceEdgeAgainstShape(Test& T, const tCollision_shape* shape, const Points& P, tCollision_face& face,
                              const qv_vector3& P0, const qv_vector3& P1) {
  const qv_vector3 ends[2] = {P0, P1};
  // A face may pass the cull while this one edge of it stays clear of the box.
  if (OutsideAlongBodyAxes(ends, 2, shape->swept_box, T.pose.end_inv)) return;
  if (!T.body->world_touch) {
    for (const qv_vector3& corner : ends) {
      // The corner is fixed in the world, so seen from the body it travels from its start-frame
      // place to its end-frame place. Point and normal then need no further turning.
      qv_vector3 from = Place(corner, T.pose.start_inv), to = Place(corner, T.pose.end_inv), point, normal;
      qv_scalar t;
      int r = ZoltSegmentEntersShape(&from, &to, shape, &point, &normal, &t);
      if (r > 0) Insert(T, point, r > 64 ? 1.1 : t, normal, kZolt_contact_face_corner, &face);
    }
  }
  tZolt_edge_hit rec[2];
  qv_vector3 e = Sub(P1, P0);
  for (int k = 0; k < P.edge_count; ++k) {
    int a = P.edges[k][0], b = P.edges[k][1];
    if (a >= P.n || b >= P.n) continue;
    qv_vector3 D = P.start[a], E = Sub(P.start[b], P.start[a]);
    // m moves the first end and dE is the change of the edge vector, so at time t the edge runs
    // from D + t m along E + t dE.
    qv_vector3 m = Sub(P.end[a], P.start[a]), dE = Sub(Sub(P.end[b], P.end[a]), E);
    // The later of the two records is offered for replacement, which keeps the two earliest hits:
    // with 0.3 and 0.6 held, a crossing at 0.4 replaces 0.6.
    ZoltSweepEdgeEdge(&P0, &e, &D, &E, &m, &dE, rec[0].time > rec[1].time ? &rec[0] : &rec[1]);
  }
  if (rec[1].time < rec[0].time) std::swap(rec[0], rec[1]);
  if (!(rec[0].time < kZolt_contact_empty_time)) return;
  // The best normal points against the face's own. Such hits are kept only if the edge is clear of
  // the shape at the start pose; otherwise both records are dropped.
  if (Dot(rec[0].normal, face.normal) < 0) {
    qv_vector3 from = Place(P0, T.pose.start_inv), to = Place(P1, T.pose.start_inv), point, normal;
    qv_scalar t;
    if (ZoltSegmentHitsShape(&from, &to, shape, &point, &t, &normal) != 0) return;
  }
  for (const tZolt_edge_hit& h : rec) {
    if (h.time < kZolt_contact_empty_time) {
      Insert(T, Place(h.moving_point, T.pose.start_inv), h.time, zolt::Unturn(h.normal, T.pose.start),
             kZolt_contact_edge_edge, &face, &h.fixed_point, &h.normal);
    }
  }
}

void ZoltFaceEdgesAgainstShape(Test& T, const tCollision_shape* shape, const Points& P) {
  for (int i = 0; i < T.face_count; ++i) {
    tCollision_face& f = T.faces[i];
    if (f.flags & kZolt_face_culled) continue;
    for (int k = 0; k < 3; ++k) {
      if (!(f.flags & (1u << k))) ZoltFaceEdgeAgainstShape(T, shape, P, f, f.corners[k], f.corners[(k + 1) % 3]);
    }
  }
}

}  // namespace

void ZoltSweepEdgeEdge(const qv_vector3* fixed_start, const qv_vector3* fixed_vector, const qv_vector3* start,
                       const qv_vector3* vector, const qv_vector3* motion, const qv_vector3* turn,
                       tZolt_edge_hit* rec) {
  const qv_vector3 &P = *fixed_start, &e = *fixed_vector, &D = *start, &E = *vector, &m = *motion, &dE = *turn;
  // The cross product of the moving and the fixed edge at time t is c0 + t c1.
  qv_vector3 c0 = Cross(E, e), c1 = Cross(dE, e), DP = Sub(D, P);
  double side = Dot(DP, c0);  // which side of the fixed edge the moving edge starts on
  // The edges' lines are coplanar when (DP + t m) . (c0 + t c1) = 0; these are the coefficients of
  // that quadratic in t.
  double a = Dot(m, c1), b = Dot(DP, c1) + Dot(m, c0), c = side;
  // Flipping all three signs keeps the roots and makes the minus-root below the smaller one.
  // `side` stays unflipped, as the normal needs its sign.
  if (a < 0) a = -a, b = -b, c = -c;
  auto cross_at = [&](double t) { return zolt::AddScaled(c0, c1, t); };
  auto long_enough = [&](double t) { return zolt::LengthSquared(cross_at(t)) >= kMin_cross_squared; };
  double t = -1;
  bool root = false;
  // When a or c is zero the right side is zero and this fails, so the division by 2a never meets a
  // zero a.
  if (b * b < kNearly_linear * std::fabs(4 * a * c)) {
    double disc = b * b - 4 * a * c;
    if (disc >= 0) {
      double sq = std::sqrt(disc);
      t = (-b - sq) / (2 * a);
      if (t <= 1) {
        // A first root where the edges lie parallel is no crossing, but the
        // second may be one: the edge turning on across the other is not
        // let through.
        if (!(t >= 0 && long_enough(t))) t = (sq - b) / (2 * a);
        root = true;
      }
    }
  } else if (std::fabs(b) > kTiny_linear) {
    t = -c / b + (4.0 / 3.0) * a * c * c / (b * b * b);
    // The roots add up to -b / a, which gives the other one. In centre mode the edge starts with
    // no length, so c is 0 and the first root is the trivial t = 0; the other root is the one
    // wanted.
    if ((t < 0 || t > 1 || gCentre_mode) && a != 0) t = -b / a - t;
    root = true;
  }
  if (root && t >= 0 && t <= 1 && long_enough(t) && t < rec->time) {
    qv_vector3 normal = zolt::Unit(cross_at(t));
    double s, u;
    if (Crossing(zolt::AddScaled(D, m, t), zolt::AddScaled(E, dE, t), P, e, &s, &u)) {
      // The normal faces the side from which the moving edge set out.
      if (side < 0) normal = zolt::Negate(normal);
      FillEdgeHit(*rec, t, normal, zolt::AddScaled(D, E, s), zolt::AddScaled(P, e, u));
      return;
    }
  }
  ZoltEdgeEdgeAtEnd(P, e, D, E, m, dE, *rec);
}

// Stays in force for all later tests until it is called again with 0.
void ZoltSetCentreMode(int on) { gCentre_mode = on; }

// Subtracts the translation row, then applies the transposed rotation; this is the inverse only
// while the matrix has unit, perpendicular axes.
void ZoltWorldToLocalPoint(qv_vector3* out, const qv_vector3* point, const qv_matrix34* m) {
  qv_vector3 d = Vec(point->v[0] - m->m[3][0], point->v[1] - m->m[3][1], point->v[2] - m->m[3][2]);
  QvMatrix34TransposeApplyVector(out, &d, m);
}

void ZoltSweepSphereFace(const tCollision_face* face, const qv_vector3* start, const qv_vector3* end, qv_scalar radius,
                         qv_vector3* normal, qv_scalar* t) {
  *t = kNo_hit;
  double s0 = Dot(face->normal, *start) - face->offset, s1 = Dot(face->normal, *end) - face->offset;
  // The sphere must start clear of the plane, on its front side, and end touching it or within
  // 0.002 of that. One that already overlaps the plane at the start gives no hit here.
  if (!(s0 >= radius && s1 <= radius + 0.002)) return;
  // With radius 1, starting 3 in front and ending on the plane, this is -2 / -3, about 0.67.
  // Ending at 1.001 gives slightly over 1, which the clamp brings back.
  double tt = s1 != s0 ? (radius - s0) / (s1 - s0) : 1.0;
  tt = std::clamp(tt, 0.0, 1.0);
  qv_vector3 centre = zolt::AddScaled(*start, Sub(*end, *start), tt);
  // Drops the centre onto the plane; that point must lie within the triangle, with a little
  // tolerance. `normal` is written only on a hit.
  qv_vector3 on_plane = zolt::AddScaled(centre, face->normal, -(Dot(face->normal, centre) - face->offset));
  if (!zolt::InsideTriangle(face->corners[0], face->corners[1], face->corners[2], zolt::MajorAxis(face->normal),
                            on_plane, 1.001, -0.0001, 1.0001)) {
    return;
  }
  *t = qv_scalar(tt);
  *normal = face->normal;
}

int CollideBodyWithWorld(tCollision_object* body, tCollision_contact* list, int stored) {
  int first = body->face_first, last = std::min<int>(body->face_last, kZolt_face_table_size);
  // With no faces gathered or the contact store full, nothing is touched: the list, world_touch
  // and the spin keep their values.
  if (last <= first || stored >= kZolt_full_contacts) return 0;
  Test T;
  T.body = body;
  T.pose.start = body->matrix;
  T.pose.end = *ZoltActorMatrix(body);
  QvMatrix34LPInverse(&T.pose.start_inv, &T.pose.start);
  QvMatrix34LPInverse(&T.pose.end_inv, &T.pose.end);
  QvMatrix34Mul(&T.pose.motion, &T.pose.start, &T.pose.end_inv);
  T.faces = gZolt_world.faces + first;
  T.face_count = last - first;
  T.list = list;
  T.n = 0;
  // Resets the whole list, so the caller must supply kZolt_contact_list_size entries even if few
  // get used.
  for (int i = 0; i < kZolt_contact_list_size; ++i) list[i].time = kZolt_contact_empty_time;

  static Points P;  // working storage; the pass runs on one thread
  bool crossed = false;
  for (tCollision_shape* shape = body->shapes; shape; shape = shape->next) {
    if (ZoltCullFacesForShape(T, shape) == 0) continue;
    PlacePoints(T, shape, P);
    if (shape->kind == kZolt_shape_sphere) {
      CollideSphere(T, shape, P);
      continue;
    }
    // This reads the flag left from before this call, the same for every shape as it is written
    // only after the loop. Since a crossing needs it set already, this function can keep or clear
    // it but never raise it.
    bool shape_crossed = body->world_touch && ZoltShapeEdgesThroughFaces(T, P);
    crossed |= shape_crossed;
    // Must follow the crossing test, which marks the points to be skipped here.
    ZoltVertexSweepsAgainstFaces(T, P);
    if (!shape_crossed) ZoltFaceEdgesAgainstShape(T, shape, P);
  }
  body->world_touch = crossed ? 1 : 0;
  if (T.n == 0) return 0;
  body->flags |= kZolt_body_touched_world;
  body->angular_velocity = body->saved_spin;
  // Counts the leading contacts whose normals lie within about 18 degrees of the first. If the
  // next three give 0.99, 0.90 and 0.98, the result is 2: counting stops at the first that
  // disagrees, and later entries stay in the list uncounted.
  int agreeing = 1;
  while (agreeing < T.n && Dot(list[agreeing].normal_a, list[0].normal_a) > kAgreeing_normals) ++agreeing;
  return agreeing;
}
