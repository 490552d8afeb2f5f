// Contacts between two bodies: every shape of one against every shape of the
// other, swept from the bodies' start poses (their matrices) to their end
// poses (their actors), each test made in the frame of one of the two.
#include <cmath>

#include "physics/zolt/zolt_local.h"

using zolt::Add;
using zolt::Dot;
using zolt::Sub;
using zolt::Vec;

using zolt::Place;
using zolt::Turn;
namespace {

constexpr int kMax_points = kZolt_max_shape_points;
constexpr double kGrow = 0.005;  // of the outcode bounds
constexpr double kAgreeing_normals = 0.707;
constexpr double kThrough_direction = 0.2;
constexpr qv_scalar kTouching_time = 1.05f;
constexpr uint8_t kOut_bits = 0x3F;
constexpr uint8_t kInside = 255;          // a point found inside the other shape
constexpr uint8_t kSphere_tested = 0x80;  // a point already tested against a sphere
constexpr uint32_t kInterpenetrating = kZolt_body_touched_world;
constexpr uint32_t kInterpenetrating_before = kZolt_body_touched_world_before;

// A body's poses and the matrices that carry its points into the other body's frame.
struct Side {
  tCollision_object* body;
  qv_matrix34 start, end;      // body to world
  qv_matrix34 to_other_start;  // start pose, then the other's inverse start pose
  qv_matrix34 to_other_end;    // the same at the end poses
};

// One shape's test points: in its own body's coordinates, and placed in the
// other body's frame by the start and the end poses, with their outcodes.
struct Points {
  int n;
  qv_vector3 local[kMax_points];
  qv_vector3 start[kMax_points];
  qv_vector3 end[kMax_points];
  uint8_t code[kMax_points];
  int edge_count;
  const uint8_t (*edges)[2];
};

struct Pair {
  Side side[2];  // A, B
  tCollision_contact* list;
  int n;
};

// (1 - t) a + t b
qv_vector3 Blend(const qv_vector3& a, const qv_vector3& b, double t) {
  return zolt::AddScaled(zolt::Scale(a, 1.0 - t), b, t);
}

// A body-frame direction turned into the world, blended between the body's start and end poses.
qv_vector3 WorldBlend(const qv_vector3& n, const Side& s, double t) {
  return zolt::Unit(Blend(Turn(n, s.start), Turn(n, s.end), t));
}

// A world direction brought into the body's frame, blended between its poses.
qv_vector3 BodyBlend(const qv_vector3& world, const Side& s, double t) {
  return zolt::Unit(Blend(zolt::Unturn(world, s.start), zolt::Unturn(world, s.end), t));
}

uint8_t Outcode(const qv_vector3& s, const qv_vector3& e, const qv_bounds3& b) {
  uint8_t code = 0;
  for (int a = 0; a < 3; ++a) {
    double lo = b.min.v[a] - kGrow, hi = b.max.v[a] + kGrow;
    if (s.v[a] < lo && e.v[a] < lo) code |= uint8_t(1u << a);
    if (s.v[a] > hi && e.v[a] > hi) code |= uint8_t(8u << a);
  }
  return code;
}

// Places the shape's points of side s into the other body's frame and takes
// their outcodes against the other shape's bounds; true when every point lies
// beyond one face of them.
bool PlaceAgainst(const Side& s, const tCollision_shape* shape, const qv_bounds3& other, Points& P) {
  P.n = ZoltShapeTestPoints(shape, P.local, &P.edges, &P.edge_count);
  uint8_t shared = kOut_bits;
  for (int i = 0; i < P.n; ++i) {
    P.start[i] = Place(P.local[i], s.to_other_start);
    P.end[i] = Place(P.local[i], s.to_other_end);
    P.code[i] = Outcode(P.start[i], P.end[i], other);
    shared &= P.code[i];
  }
  return shared != 0;
}

bool EdgeUsable(const Points& P, int e, int* a, int* b) {
  *a = P.edges[e][0], *b = P.edges[e][1];
  if (*a >= P.n || *b >= P.n) return false;
  return (P.code[*a] & P.code[*b] & kOut_bits) == 0;
}

void Insert(Pair& p, const qv_vector3& point_a, double time, const qv_vector3& point_b, const qv_vector3& world_normal,
            tCollision_object* a, tCollision_object* b, int kind, double extra) {
  p.n = ZoltInsertPairContact(p.list, &point_a, qv_scalar(time), &point_b, &world_normal, p.n, a, b, kind,
                              qv_scalar(extra));
}

// ---------------------------------------------------------------- spheres
void SpheresAgainstSpheres(Pair& p, const tCollision_shape* h, const tCollision_shape* l) {
  const Side &A = p.side[0], &B = p.side[1];
  // B's centre moves in A's frame; A's sphere is at rest.
  qv_vector3 start = Place(l->sphere.centre, B.to_other_start), end = Place(l->sphere.centre, B.to_other_end);
  qv_vector3 normal;
  qv_scalar t;
  ZoltSweepSphereSphere(&h->sphere, &l->sphere, &start, &end, &normal, &t);
  if (!(t <= 1)) return;
  qv_vector3 world = WorldBlend(normal, A, t);
  qv_vector3 on_a = zolt::AddScaled(h->sphere.centre, normal, -h->sphere.radius);
  qv_vector3 on_b = zolt::AddScaled(l->sphere.centre, BodyBlend(world, B, t), l->sphere.radius);
  Insert(p, on_a, t, on_b, world, A.body, B.body, kZolt_contact_spheres, 0);
}

// A kind 8 contact: the sphere of side S against the shape of side T, the
// hit point and normal in T's frame.
void InsertSphereShape(Pair& p, const Side& S, const Side& T, const tZolt_sphere& sphere, const qv_vector3& point,
                       const qv_vector3& normal, double t, const qv_vector3& centre_start,
                       const qv_vector3& centre_end) {
  qv_vector3 world = WorldBlend(normal, T, t);
  qv_vector3 on_s = zolt::AddScaled(sphere.centre, BodyBlend(world, S, t), sphere.radius);
  double extra = Dot(Sub(centre_end, centre_start), normal);
  Insert(p, point, t, on_s, world, T.body, S.body, kZolt_contact_sphere_shape, extra);
}

void ZoltSphereAgainstShape(Pair& p, const Side& S, const Side& T, const tCollision_shape* sphere_shape,
                            const tCollision_shape* shape) {
  static Points P;  // working storage; the pass runs on one thread
  const tZolt_sphere& sphere = sphere_shape->sphere;
  if (PlaceAgainst(T, shape, sphere_shape->bounds, P)) return;
  // The shape's points entering the sphere (in S's frame).
  for (int i = 0; i < P.n; ++i) {
    if (P.code[i] != 0) continue;
    qv_vector3 point, normal;
    qv_scalar t;
    int r = ZoltSegmentEntersSphere(&P.start[i], &P.end[i], &sphere, &point, &normal, &t);
    if (r == -1) {
      P.code[i] = kInside;
    } else if (r > 0) {
      Insert(p, point, t, P.local[i], WorldBlend(normal, S, t), S.body, T.body, kZolt_contact_point_shape, 0);
    }
  }
  // The sphere's centre, moving in T's frame, against the shape.
  qv_vector3 cs = Place(sphere.centre, S.to_other_start), ce = Place(sphere.centre, S.to_other_end);
  qv_vector3 point, normal;
  qv_scalar t = 100;
  if (shape->kind == kZolt_shape_box) {
    ZoltSweepSphereBox(&sphere, &shape->bounds, &cs, &ce, &point, &normal, &t);
  } else if (shape->kind == kZolt_shape_polyhedron || shape->kind == kZolt_shape_polygon) {
    ZoltSweepSpherePolyhedron(&sphere, &shape->hull, &cs, &ce, &point, &normal, &t);
  }
  if (t <= 1) InsertSphereShape(p, S, T, sphere, point, normal, t, cs, ce);
  // The shape's edges; their corners were tested above.
  for (int e = 0; e < P.edge_count; ++e) {
    int a, b;
    if (!EdgeUsable(P, e, &a, &b)) continue;
    if (P.code[a] != kInside) P.code[a] |= kSphere_tested;
    if (P.code[b] != kInside) P.code[b] |= kSphere_tested;
    ZoltSweepSphereEdge(&P.local[a], &P.local[b], &cs, &ce, &sphere, &point, &normal, &t, 0, 0);
    if (t <= 1) InsertSphereShape(p, S, T, sphere, point, normal, t, cs, ce);
  }
}

// ---------------------------------------------------------------- shapes
// X's points moving into Y's shape (in Y's frame).
void ZoltPointsIntoShape(Pair& p, const Side& X, const Side& Y, Points& P, const tCollision_shape* target) {
  if (target->kind == kZolt_shape_wire_frame) return;
  for (int i = 0; i < P.n; ++i) {
    if (P.code[i] != 0) continue;
    qv_vector3 point, normal;
    qv_scalar t;
    int r = ZoltSegmentEntersShape(&P.start[i], &P.end[i], target, &point, &normal, &t);
    if (r == 0) continue;
    if (r == -1) {
      P.code[i] = kInside;
      X.body->flags |= kInterpenetrating;
      Y.body->flags |= kInterpenetrating;
      continue;
    }
    qv_vector3 world;
    if (r & 0x40) {
      t = kTouching_time;
      world = zolt::Negate(Turn(normal, Y.end));
    } else {
      world = zolt::Negate(zolt::Unit(Blend(Turn(normal, Y.start), Turn(normal, Y.end), t)));
    }
    Insert(p, P.local[i], t, point, world, X.body, Y.body, kZolt_contact_point_shape, 0);
  }
}

// Edges of A's shape (moving, in B's frame) against the edges of B's shape.
void ZoltShapeEdgesAgainstEdges(Pair& p, const Side& A, const Side& B, const Points& Pa, const Points& Pb,
                                const tCollision_shape* a_shape, const tCollision_shape* b_shape) {
  for (int f = 0; f < Pb.edge_count; ++f) {
    int b0, b1;
    if (!EdgeUsable(Pb, f, &b0, &b1)) continue;
    const qv_vector3& P0 = Pb.local[b0];
    qv_vector3 e = Sub(Pb.local[b1], P0);
    for (int k = 0; k < Pa.edge_count; ++k) {
      int a0, a1;
      if (!EdgeUsable(Pa, k, &a0, &a1) || Pa.code[a0] == kInside || Pa.code[a1] == kInside) continue;
      qv_vector3 D = Pa.start[a0], E = Sub(Pa.start[a1], D);
      qv_vector3 m = Sub(Pa.end[a0], D), dE = Sub(Sub(Pa.end[a1], Pa.end[a0]), E);
      tZolt_edge_hit hit;
      ZoltSweepEdgeEdge(&P0, &e, &D, &E, &m, &dE, &hit);
      if (!(hit.time < kZolt_contact_empty_time)) continue;
      // Neither edge may already reach into the other body's shape.
      qv_vector3 point, normal, a_end = Pa.start[a1];
      qv_scalar t;
      if (ZoltSegmentHitsShape(&D, &a_end, b_shape, &point, &t, &normal) != 0) continue;
      if (ZoltSegmentHitsShape(&Pb.start[b0], &Pb.start[b1], a_shape, &point, &t, &normal) != 0) continue;
      // The end rotation takes the weight 1 - t here; a graze found only at
      // the end pose (t = 1.1) leans past the start rotation.
      qv_vector3 world = zolt::Unit(Blend(Turn(hit.normal, B.end), Turn(hit.normal, B.start), hit.time));
      qv_matrix34 b_to_a;
      QvMatrix34LPInverse(&b_to_a, &A.start);
      qv_vector3 on_a = Place(Place(hit.moving_point, B.start), b_to_a);
      Insert(p, on_a, hit.time, hit.fixed_point, world, A.body, B.body, kZolt_contact_body_edges, 0);
    }
  }
}

// The velocity of a point (relative to the centre of mass) in the body's frame.
qv_vector3 PointVelocity(const tCollision_object* b, const qv_vector3& arm) {
  return Add(b->local_velocity, zolt::Cross(b->angular_velocity, arm));
}

// X's edges already through Y's shape (both at the start poses, in Y's frame);
// returns whether any edge was found through or inside.
bool ZoltEdgesThroughShape(Pair& p, const Side& X, const Side& Y, const Points& P, const tCollision_shape* target,
                           const qv_vector3& direction, bool insert) {
  bool found = false;
  for (int e = 0; e < P.edge_count; ++e) {
    int a, b;
    if (!EdgeUsable(P, e, &a, &b)) continue;
    qv_vector3 point, normal;
    qv_scalar t;
    if (ZoltSegmentHitsShape(&P.start[a], &P.start[b], target, &point, &t, &normal) != 0) found = true;
    qv_vector3 ignored;
    qv_scalar u;
    bool a_in = ZoltSegmentHitsShape(&P.start[a], &P.start[a], target, &ignored, &u, nullptr) == -1;
    bool b_in = ZoltSegmentHitsShape(&P.start[b], &P.start[b], target, &ignored, &u, nullptr) == -1;
    if (a_in == b_in) continue;
    double s;
    if (a_in) {
      if (ZoltSegmentHitsShape(&P.start[b], &P.start[a], target, &point, &t, &normal) <= 0) continue;
      s = 1.0 - t;
    } else {
      if (ZoltSegmentHitsShape(&P.start[a], &P.start[b], target, &point, &t, &normal) <= 0) continue;
      s = t;
    }
    qv_vector3 n = zolt::Negate(normal);
    if (Dot(n, direction) < kThrough_direction || !insert) continue;
    qv_vector3 on_x = zolt::AddScaled(P.local[a], Sub(P.local[b], P.local[a]), s);
    // Approaching along the normal (n in Y's frame, pointing at X)?
    qv_vector3 vx = Turn(PointVelocity(X.body, Sub(on_x, X.body->centre_of_mass)), X.start);
    qv_vector3 vy = Turn(PointVelocity(Y.body, Sub(point, Y.body->centre_of_mass)), Y.start);
    qv_vector3 world = Turn(n, Y.start);
    if (Dot(Sub(vx, vy), world) >= 0) continue;
    // No edge index rides in extra: the solver reads a positive extra as a
    // depth to push out of, and an index would throw the bodies apart.
    Insert(p, on_x, 0, point, world, X.body, Y.body, kZolt_contact_body_edges, 0);
  }
  return found;
}

qv_vector3 BoxCentre(const qv_bounds3& b) { return zolt::Scale(Add(b.min, b.max), 0.5); }

void ZoltShapeAgainstShape(Pair& p, const tCollision_shape* h, const tCollision_shape* l) {
  static Points Pa, Pb;
  Side &A = p.side[0], &B = p.side[1];
  if (PlaceAgainst(A, h, l->bounds, Pa)) return;
  if (PlaceAgainst(B, l, h->bounds, Pb)) return;
  int before = p.n;
  if ((A.body->flags | B.body->flags) & kInterpenetrating_before) {
    bool siblings = A.body->parent && A.body->parent == B.body->parent;
    qv_vector3 to_a = zolt::Unit(Sub(Place(BoxCentre(h->bounds), A.to_other_start), BoxCentre(l->bounds)));
    qv_vector3 to_b = zolt::Unit(Sub(Place(BoxCentre(l->bounds), B.to_other_start), BoxCentre(h->bounds)));
    bool found = ZoltEdgesThroughShape(p, A, B, Pa, l, to_a, !siblings);
    found |= ZoltEdgesThroughShape(p, B, A, Pb, h, to_b, !siblings);
    if (found) {
      A.body->flags |= kInterpenetrating;
      B.body->flags |= kInterpenetrating;
      return;
    }
  }
  if (l->kind != kZolt_shape_wire_frame) ZoltPointsIntoShape(p, A, B, Pa, l);
  if (h->kind != kZolt_shape_wire_frame) ZoltPointsIntoShape(p, B, A, Pb, h);
  if (p.n > before && p.list[0].body != A.body) {
    ZoltShapeEdgesAgainstEdges(p, B, A, Pb, Pa, l, h);
  } else {
    ZoltShapeEdgesAgainstEdges(p, A, B, Pa, Pb, h, l);
  }
}

void SetUpSides(Pair& p, tCollision_object* a, tCollision_object* b) {
  Side* s = p.side;
  s[0].body = a, s[1].body = b;
  for (Side& x : p.side) {
    x.start = x.body->matrix;
    x.end = *ZoltActorMatrix(x.body);
  }
  qv_matrix34 inverse[2][2];  // [side][start, end]
  for (int k = 0; k < 2; ++k) {
    QvMatrix34LPInverse(&inverse[k][0], &s[k].start);
    QvMatrix34LPInverse(&inverse[k][1], &s[k].end);
  }
  for (int k = 0; k < 2; ++k) {
    QvMatrix34Mul(&s[k].to_other_start, &s[k].start, &inverse[1 - k][0]);
    QvMatrix34Mul(&s[k].to_other_end, &s[k].end, &inverse[1 - k][1]);
  }
}

}  // namespace

int CollideBodies(tCollision_object* a, tCollision_object* b, tCollision_contact* list, int stored) {
  if (stored >= kZolt_full_contacts) return 0;
  Pair p;
  SetUpSides(p, a, b);
  p.list = list;
  p.n = 0;
  for (int i = 0; i < kZolt_contact_list_size; ++i) list[i].time = kZolt_contact_empty_time;
  for (const tCollision_shape* h = a->shapes; h; h = h->next) {
    for (const tCollision_shape* l = b->shapes; l; l = l->next) {
      if (h->kind > kZolt_shape_sphere || l->kind > kZolt_shape_sphere || h->kind < 0 || l->kind < 0) {
        ZoltRaiseError(kZolt_error_unknown_shape, nullptr);
      }
      bool hs = h->kind == kZolt_shape_sphere, ls = l->kind == kZolt_shape_sphere;
      if (hs && ls) {
        SpheresAgainstSpheres(p, h, l);
      } else if (hs) {
        ZoltSphereAgainstShape(p, p.side[0], p.side[1], h, l);
      } else if (ls) {
        ZoltSphereAgainstShape(p, p.side[1], p.side[0], l, h);
      } else {
        ZoltShapeAgainstShape(p, h, l);
      }
    }
  }
  if (p.n == 0) return 0;
  a->angular_velocity = a->saved_spin;
  b->angular_velocity = b->saved_spin;
  const tCollision_contact& first = list[0];
  int agreeing = 1;
  while (agreeing < p.n) {
    const tCollision_contact& c = list[agreeing];
    double d = c.body == first.body ? Dot(c.normal_a, first.normal_a) : -Dot(c.normal_a, first.normal_b);
    if (!(d >= kAgreeing_normals)) break;
    ++agreeing;
  }
  return agreeing;
}
