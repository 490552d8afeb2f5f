// Swept contact primitives: a segment against a box, sphere, hull planes or
// shape, and a moving sphere against a sphere, edge, point, hull or box.
// Data is single precision; sums are formed in double.
#include <cmath>

#include "physics/zolt/zolt_local.h"

using zolt::Dot;
using zolt::LengthSquared;
using zolt::Sub;
using zolt::Vec;

namespace {

// Finds where a segment meets a box, sphere or plane hull, and where a moving sphere first touches
// a target, giving the contact as a fraction t of the motion; normals point into the thing hit.
// Segment tests return 0 for a miss, -1 for a start already inside (t 0, normal unwritten) and a
// positive code for a hit. The Enters forms run the matching Hits form first and, after a miss,
// also accept an end that stops just outside the surface, at t 1. The sweeps return nothing: they
// set t to kNo_hit first and write the other outputs only on a hit, so t must be tested before
// those are read.
constexpr qv_scalar kNo_hit = 100.0f;
constexpr double kShort_motion = 1e-6;  // squared; shorter motions are misses
// The gap a sphere sweep may leave at its end position and still report a touch at t 1.
constexpr double kSkin = 0.002;
// How far outside a hull plane a segment's end may lie and still count as touching in
// ZoltSegmentEntersPlanes.
constexpr double kPlane_touch = 0.005;

qv_vector3 At(const qv_vector3& start, const qv_vector3& motion, double t) { return zolt::AddScaled(start, motion, t); }

qv_vector3 Axis(int axis, qv_scalar sign) {
  qv_vector3 n = Vec(0, 0, 0);
  n.v[axis] = sign;
  return n;
}

qv_vector3 PlaneNormal(const tConvex_hull* hull, int k) {
  return Vec(hull->faces[k][0], hull->faces[k][1], hull->faces[k][2]);
}

// Hull planes face inward: the result is positive inside, negative outside, and a true distance
// when the normal has unit length.
double PlaneSide(const tConvex_hull* hull, int k, const qv_vector3& p) {
  return double(hull->faces[k][0]) * p.v[0] + double(hull->faces[k][1]) * p.v[1] + double(hull->faces[k][2]) * p.v[2] +
         hull->faces[k][3];
}

// The first root of |start + m motion - target|^2 = r^2 in [0, 1], or -1.
double FirstTouch(const qv_vector3& target, const qv_vector3& start, const qv_vector3& motion, double r2) {
  double a = LengthSquared(motion);
  // The negated test also turns a NaN length into a miss, not just a zero motion.
  if (!(a > 0)) return -1;
  qv_vector3 rel = Sub(start, target);
  double b = 2 * Dot(motion, rel), c = LengthSquared(rel) - r2;
  double disc = b * b - 4 * a * c;
  if (disc < 0) return -1;
  // Only the smaller root is tried. A start already within r gives roots of opposite sign, so the
  // smaller one is negative and the result is a miss.
  double m = (-b - std::sqrt(disc)) / (2 * a);
  return m >= 0 && m <= 1 ? m : -1;
}

}  // namespace

// Clamps the point to the box one axis at a time, which yields the nearest box point. The limit is
// compared with the squared distance, so callers pass a squared length; clamped is written
// whatever the result.
int ZoltPointNearBox(const qv_bounds3* box, const qv_vector3* point, qv_scalar limit, qv_vector3* clamped) {
  double d2 = 0;
  for (int a = 0; a < 3; ++a) {
    qv_scalar c = std::fmin(std::fmax(point->v[a], box->min.v[a]), box->max.v[a]);
    clamped->v[a] = c;
    double d = double(point->v[a]) - c;
    d2 += d * d;
  }
  return d2 <= limit ? 1 : 0;
}

// Only faces whose outer side holds the start can be entered, so there is at most one candidate
// per axis. The code is 1 to 3 for the maximum face of axis 0 to 2, and 5 to 7 for the minimum
// face. For a box from 0 to 1, a segment from (-1, 0.5, 0.5) to (1, 0.5, 0.5) reaches the minimum
// face of axis 0 at t = (0 + 1) / 2 = 0.5 and returns 5.
int ZoltSegmentHitsBox(const qv_vector3* start, const qv_vector3* end, const qv_bounds3* box, qv_vector3* point,
                       qv_scalar* t) {
  int candidate[3];  // 0 none, 1 maximum face, -1 minimum face
  bool any = false;
  for (int a = 0; a < 3; ++a) {
    candidate[a] = start->v[a] < box->min.v[a] ? -1 : start->v[a] > box->max.v[a] ? 1 : 0;
    any |= candidate[a] != 0;
  }
  if (!any) {
    *point = *start;
    *t = 0;
    return -1;
  }
  int axis = 0;
  double best = -2;
  for (int a = 0; a < 3; ++a) {
    double motion = double(end->v[a]) - start->v[a];
    double ta = -1;
    // A candidate axis without motion keeps -1; the range check further down then rejects the
    // segment, since it stays outside on that axis.
    if (candidate[a] && motion != 0) {
      double face = candidate[a] > 0 ? box->max.v[a] : box->min.v[a];
      ta = (face - start->v[a]) / motion;
    }
    // The latest crossing is the entry, because the segment is inside the box only after passing
    // every candidate plane.
    if (ta > best) best = ta, axis = a;
  }
  if (!(best >= 0 && best <= 1)) return 0;
  qv_vector3 p = At(*start, Sub(*end, *start), best);
  for (int a = 0; a < 3; ++a) {
    // The entry axis is left out, as rounding may put p just off its own face.
    if (a != axis && !(p.v[a] >= box->min.v[a] && p.v[a] <= box->max.v[a])) return 0;
  }
  // Puts the point exactly on the face, removing the rounding of the interpolation.
  p.v[axis] = candidate[axis] > 0 ? box->max.v[axis] : box->min.v[axis];
  *point = p;
  *t = qv_scalar(best);
  return candidate[axis] > 0 ? axis + 1 : axis + 5;
}

int ZoltSegmentEntersBox(const qv_vector3* start, const qv_vector3* end, const qv_bounds3* box, qv_vector3* point,
                         qv_vector3* normal, qv_scalar* t) {
  int r = ZoltSegmentHitsBox(start, end, box, point, t);
  if (r > 0) {
    *normal = r < 5 ? Axis(r - 1, -1) : Axis(r - 5, 1);
    return r;
  }
  if (r < 0) return r;
  qv_vector3 clamped;
  // The limit is squared: 0.005 * 0.005 = 2.5e-05.
  if (!ZoltPointNearBox(box, end, 2.5e-05f, &clamped)) return 0;
  qv_vector3 sum = Vec(0, 0, 0);
  for (int a = 0; a < 3; ++a) {
    // Adds the inward direction of each face the nearest point lies on, so edges and corners get a
    // diagonal normal. For a box from 0 to 1, an end at (1.003, 1.003, 0.5) clamps to (1, 1, 0.5)
    // and sums to (-1, -1, 0).
    if (clamped.v[a] == box->max.v[a]) {
      sum.v[a] = -1;
    } else if (clamped.v[a] == box->min.v[a]) {
      sum.v[a] = 1;
    }
  }
  *normal = zolt::Unit(sum);
  *point = clamped;
  *t = 1;
  return 64;
}

// Finds the closest approach to the centre, then steps back by half the chord. From (0, 0, 0) to
// (10, 0, 0) with radius 1 at (5, 0, 0): s = 0.5, closest2 = 0, th = 0.5 - sqrt(1 / 100) = 0.4, so
// the point is (4, 0, 0). The normal may be null.
int ZoltSegmentHitsSphere(const qv_vector3* start, const qv_vector3* end, const tZolt_sphere* sphere, qv_vector3* point,
                          qv_vector3* normal, qv_scalar* t) {
  qv_vector3 to_centre = Sub(sphere->centre, *start);
  double r2 = double(sphere->radius) * sphere->radius;
  double d2 = LengthSquared(to_centre);
  if (d2 < r2) {
    *point = *start;
    *t = 0;
    return -1;
  }
  qv_vector3 motion = Sub(*end, *start);
  double m2 = LengthSquared(motion);
  if (m2 < kShort_motion) return 0;
  double s = Dot(to_centre, motion) / m2;
  double closest2 = d2 - s * s * m2;
  if (closest2 > r2) return 0;
  double th = s - std::sqrt((r2 - closest2) / m2);
  if (!(th >= 0 && th <= 1)) return 0;
  *point = At(*start, motion, th);
  if (normal) *normal = zolt::Unit(Sub(sphere->centre, *point));
  *t = qv_scalar(th);
  return 1;
}

int ZoltSegmentEntersSphere(const qv_vector3* start, const qv_vector3* end, const tZolt_sphere* sphere,
                            qv_vector3* point, qv_vector3* normal, qv_scalar* t) {
  int r = ZoltSegmentHitsSphere(start, end, sphere, point, normal, t);
  if (r) return r;
  double r2 = double(sphere->radius) * sphere->radius;
  qv_vector3 to_centre = Sub(sphere->centre, *end);
  double d2 = LengthSquared(to_centre);
  // The band is on squared distance, so it scales with the sphere: at radius 10 the end may lie up
  // to about 10.02 from the centre.
  if (!(d2 >= r2 && d2 <= 1.004 * r2)) return 0;
  qv_vector3 n = zolt::Unit(to_centre);
  if (normal) *normal = n;
  *point = zolt::AddScaled(sphere->centre, n, -sphere->radius);
  *t = 1;
  return 2;
}

// Clips the segment against the inward planes: the latest inward crossing is the entry, and it
// must come before any outward crossing. A positive tolerance moves each plane outward. A hit
// returns the face index plus one; a hull with no faces counts every start as inside.
int ZoltSegmentHitsPlanes(const qv_vector3* start, const qv_vector3* end, const tConvex_hull* hull, qv_vector3* point,
                          qv_scalar tolerance, qv_scalar* t) {
  qv_vector3 motion = Sub(*end, *start);
  bool inside = true;
  int entry = -1;
  double entry_t = 0;
  for (int k = 0; k < hull->face_count; ++k) {
    double o = PlaneSide(hull, k, *start) + tolerance;
    double l = Dot(PlaneNormal(hull, k), motion);
    inside &= o >= 0;
    if (l == 0) {
      // Parallel to this plane and outside it, the segment can never get in.
      if (o < 0) return 0;
      continue;
    }
    double tk = -o / l;
    if (l > 0 && tk >= 0) {
      // The end stops short of a plane it must cross.
      if (tk > 1 && (entry < 0 || tk >= entry_t)) return 0;
      if (entry < 0 || tk >= entry_t) entry = k, entry_t = tk;
    }
  }
  if (inside) {
    *point = *start;
    *t = 0;
    return -1;
  }
  if (entry < 0) return 0;
  for (int k = 0; k < hull->face_count; ++k) {
    double l = Dot(PlaneNormal(hull, k), motion);
    // Leaving a plane before the entry is a miss. This also catches a start outside a plane while
    // moving away from it, where the quotient is negative.
    if (l < 0 && -(PlaneSide(hull, k, *start) + tolerance) / l < entry_t) return 0;
  }
  *point = At(*start, motion, entry_t);
  *t = qv_scalar(entry_t);
  return entry + 1;
}

int ZoltSegmentEntersPlanes(const qv_vector3* start, const qv_vector3* end, const tCollision_shape* shape,
                            qv_vector3* point, qv_vector3* normal, qv_scalar* t) {
  const tConvex_hull* hull = &shape->hull;
  int r = ZoltSegmentHitsPlanes(start, end, hull, point, 0, t);
  if (r > 0) *normal = PlaneNormal(hull, r - 1);
  if (r) return r;
  qv_vector3 sum = Vec(0, 0, 0);
  for (int k = 0; k < hull->face_count; ++k) {
    double s = PlaneSide(hull, k, *end);
    if (s < -kPlane_touch) return 0;
    // Only planes the end is actually outside of add to the normal, so an end near an edge gets a
    // blend of its faces.
    if (s < 0) sum = zolt::Add(sum, PlaneNormal(hull, k));
  }
  *normal = zolt::Unit(sum);
  *point = *end;
  *t = 1;
  return 64;
}

// The normal may be null, and it is written only for a positive result. The meaning of a positive
// code depends on the shape kind: a box face code, a hull face plus one, or 1 for a sphere.
int ZoltSegmentHitsShape(const qv_vector3* start, const qv_vector3* end, const tCollision_shape* shape,
                         qv_vector3* point, qv_scalar* t, qv_vector3* normal) {
  switch (shape->kind) {
    case kZolt_shape_box: {
      int r = ZoltSegmentHitsBox(start, end, &shape->bounds, point, t);
      if (r > 0 && normal) *normal = r < 5 ? Axis(r - 1, -1) : Axis(r - 5, 1);
      return r;
    }
    case kZolt_shape_polyhedron:
    case kZolt_shape_polygon: {
      int r = ZoltSegmentHitsPlanes(start, end, &shape->hull, point, 0, t);
      if (r > 0 && normal) *normal = PlaneNormal(&shape->hull, r - 1);
      return r;
    }
    case kZolt_shape_sphere:
      return ZoltSegmentHitsSphere(start, end, &shape->sphere, point, normal, t);
    case kZolt_shape_wire_frame:
      return 0;
    default:
      ZoltRaiseError(kZolt_error_unknown_shape, nullptr);
  }
}

// Here the normal must not be null for boxes and hulls, which write it untested. An end touch
// returns 64 for those and 2 for a sphere.
int ZoltSegmentEntersShape(const qv_vector3* start, const qv_vector3* end, const tCollision_shape* shape,
                           qv_vector3* point, qv_vector3* normal, qv_scalar* t) {
  switch (shape->kind) {
    case kZolt_shape_box:
      return ZoltSegmentEntersBox(start, end, &shape->bounds, point, normal, t);
    case kZolt_shape_polyhedron:
    case kZolt_shape_polygon:
      return ZoltSegmentEntersPlanes(start, end, shape, point, normal, t);
    case kZolt_shape_sphere:
      return ZoltSegmentEntersSphere(start, end, &shape->sphere, point, normal, t);
    case kZolt_shape_wire_frame:
      return 0;
    default:
      ZoltRaiseError(kZolt_error_unknown_shape, nullptr);
  }
}

// Sphere a stands still and b moves from start to end; only b's radius is read, not its centre.
// This reduces to a point moving against a sphere of radius R. With both radii 1, a at the origin
// and motion from (-5, 0, 0) to (5, 0, 0): s = 0.5, closest2 = 0, th = 0.5 - sqrt(4 / 100) = 0.3,
// with b's centre at (-2, 0, 0).
void ZoltSweepSphereSphere(const tZolt_sphere* a, const tZolt_sphere* b, const qv_vector3* start, const qv_vector3* end,
                           qv_vector3* normal, qv_scalar* t) {
  *t = kNo_hit;
  double R = double(a->radius) + b->radius;
  qv_vector3 m = Sub(*end, *start);
  double m2 = LengthSquared(m);
  if (m2 >= kShort_motion) {
    qv_vector3 rel = Sub(*start, a->centre);
    double s = -Dot(rel, m) / m2;
    double closest2 = LengthSquared(rel) - m2 * s * s;
    // The path never comes within the skin, so the end test could not succeed either.
    if (closest2 > (R + kSkin) * (R + kSkin)) return;
    if (closest2 <= R * R) {
      double th = s - std::sqrt((R * R - closest2) / m2);
      if (th >= 0 && th <= 1) {
        *normal = zolt::Unit(Sub(a->centre, At(*start, m, th)));
        *t = qv_scalar(th);
        return;
      }
    }
  }
  qv_vector3 to_a = Sub(a->centre, *end);
  double d2 = LengthSquared(to_a);
  // An end that already overlaps is not reported here; only the thin shell outside R counts.
  if (d2 > R * R && d2 < (R + kSkin) * (R + kSkin)) {
    *normal = zolt::Unit(to_a);
    *t = 1;
  }
}

// The centre is swept against a sphere of the same radius around the target, so a start already
// within that radius is a miss.
void ZoltSweepSpherePoint(const qv_vector3* target, const qv_vector3* start, const qv_vector3* motion,
                          const tZolt_sphere* sphere, qv_vector3* point, qv_vector3* normal, qv_scalar* t) {
  *t = kNo_hit;
  double m = FirstTouch(*target, *start, *motion, double(sphere->radius) * sphere->radius);
  if (m < 0) return;
  *point = *target;
  *normal = zolt::Unit(Sub(*target, At(*start, *motion, m)));
  *t = qv_scalar(m);
}

// Removes the part of the motion along the edge, which leaves a circle test against the edge's
// infinite line, then checks where along the edge the contact falls. Contacts beyond an end go to
// the corner test if its flag is set.
void ZoltSweepSphereEdge(const qv_vector3* edge_start, const qv_vector3* edge_end, const qv_vector3* start,
                         const qv_vector3* end, const tZolt_sphere* sphere, qv_vector3* point, qv_vector3* normal,
                         qv_scalar* t, int test_start_corner, int test_end_corner) {
  *t = kNo_hit;
  // For r = 1 skin2 is 1.004, a reach of about 1.002.
  double r = sphere->radius, r2 = r * r, skin2 = r2 + 0.004 * r;
  qv_vector3 e = Sub(*edge_end, *edge_start);
  double e2 = LengthSquared(e);
  qv_vector3 dir = zolt::Unit(e);
  qv_vector3 m = Sub(*end, *start);
  qv_vector3 w0 = Sub(*start, *edge_start);
  qv_vector3 across_m = zolt::AddScaled(m, dir, -Dot(m, dir));
  qv_vector3 across_w = zolt::AddScaled(w0, dir, -Dot(w0, dir));
  double a2 = LengthSquared(across_m);
  // Motion almost parallel to the edge has no usable crossing time and goes straight to the end
  // test.
  if (a2 >= kShort_motion) {
    double s = -Dot(across_w, across_m) / a2;
    double P = LengthSquared(across_w) - s * s * a2;
    if (P > skin2) return;
    if (P <= r2) {
      double th = s - std::sqrt((r2 - P) / a2);
      qv_vector3 centre = At(*start, m, th);
      // u runs from 0 at edge_start to 1 at edge_end; an edge of zero length uses its start.
      double u = e2 > 0 ? Dot(Sub(centre, *edge_start), e) / e2 : 0;
      if (u < 0 || u > 1) {
        bool asked = u < 0 ? test_start_corner : test_end_corner;
        if (asked) {
          ZoltSweepSpherePoint(u < 0 ? edge_start : edge_end, start, &m, sphere, point, normal, t);
          // A missed corner leaves t at kNo_hit, which is above 1, so control goes on to the end
          // test.
          if (*t <= 1) return;
        }
      } else if (th >= 0 && th <= 1) {
        *point = At(*edge_start, e, u);
        *normal = zolt::Unit(Sub(*point, centre));
        *t = qv_scalar(th);
        return;
      }
    }
  }
  // End test: the edge point nearest the end centre within the skin.
  double u = e2 > 0 ? Dot(Sub(*end, *edge_start), e) / e2 : 0;
  // The clamp lets the end test touch a corner even when that corner's flag is off.
  u = u < 0 ? 0 : u > 1 ? 1 : u;
  qv_vector3 q = At(*edge_start, e, u);
  double q2 = LengthSquared(Sub(q, *end));
  if (q2 > r2 && q2 < skin2) {
    *point = q;
    *normal = zolt::Unit(Sub(q, *end));
    *t = 1;
  }
}

// Reports face contacts only; edges and corners need their own sweeps. The sphere touches a plane
// when its centre is r outside it, so r is added to each side value.
void ZoltSweepSpherePolyhedron(const tZolt_sphere* sphere, const tConvex_hull* hull, const qv_vector3* start,
                               const qv_vector3* end, qv_vector3* point, qv_vector3* normal, qv_scalar* t) {
  *t = kNo_hit;
  double r = sphere->radius;
  for (int k = 0; k < hull->face_count; ++k) {
    // Both ends are clear of the same plane by more than the skin, so no contact is possible.
    if (PlaneSide(hull, k, *start) + r < -kSkin && PlaneSide(hull, k, *end) + r < -kSkin) return;
  }
  for (int k = 0; k < hull->face_count; ++k) {
    double g = PlaneSide(hull, k, *start) + r, h = PlaneSide(hull, k, *end) + r;
    // The sphere must start wholly outside this plane and end across it or within the skin.
    if (!(h > -kSkin && g < 0)) continue;
    double tk = 1;
    qv_vector3 centre = *end;
    if (h >= 0) {
      // With r = 1, side values of -5 at the start and 0 at the end give g = -4, h = 1 and tk = 4
      // / 5 = 0.8. The divisor is positive because h >= 0 and g < 0.
      tk = -g / (h - g);
      centre = At(*start, Sub(*end, *start), tk);
    }
    qv_vector3 n = PlaneNormal(hull, k);
    qv_vector3 p = zolt::AddScaled(centre, n, r);
    bool accepted = true;
    for (int j = 0; j < hull->face_count && accepted; ++j) {
      // The contact must lie strictly inside the other planes; a point on an edge is refused.
      if (j != k && !(PlaneSide(hull, j, p) > 0)) accepted = false;
    }
    if (accepted) {
      *point = p;
      *normal = n;
      *t = qv_scalar(tk);
      return;
    }
  }
}

// Tests the six faces, each pushed out by r, and accepts a contact only within the face's own
// rectangle. Contacts on rounded edges and corners are not found here.
void ZoltSweepSphereBox(const tZolt_sphere* sphere, const qv_bounds3* box, const qv_vector3* start,
                        const qv_vector3* end, qv_vector3* point, qv_vector3* normal, qv_scalar* t) {
  *t = kNo_hit;
  double r = sphere->radius;
  for (int a = 0; a < 3; ++a) {
    double hi = box->max.v[a] + r + kSkin, lo = box->min.v[a] - r - kSkin;
    if ((start->v[a] > hi && end->v[a] > hi) || (start->v[a] < lo && end->v[a] < lo)) return;
  }
  qv_vector3 m = Sub(*end, *start);
  auto within_other_axes = [&](const qv_vector3& p, int axis) {
    for (int b = 0; b < 3; ++b) {
      if (b != axis && !(p.v[b] >= box->min.v[b] && p.v[b] <= box->max.v[b])) return false;
    }
    return true;
  };
  for (int a = 0; a < 3; ++a) {
    for (int side = 0; side < 2; ++side) {
      double sign = side == 0 ? 1 : -1;  // +1: minimum face, entered moving up the axis
      double plane = side == 0 ? box->min.v[a] - r : box->max.v[a] + r;
      // Multiplying by sign lets both faces share one comparison, with entry always moving upward.
      double s = sign * start->v[a], e = sign * end->v[a], pl = sign * plane;
      if (!(s < pl && e > pl - kSkin)) continue;
      double tk = 1;
      qv_vector3 p = *end;
      if (e > pl) {
        // For a maximum face at 1 and r = 1 the plane is 2; moving from 5 to 0 gives tk = (2 - 5)
        // / (0 - 5) = 0.6, and stepping r back toward the box puts the point at 1.
        tk = (plane - start->v[a]) / (double(end->v[a]) - start->v[a]);
        p = At(*start, m, tk);
        p.v[a] = qv_scalar(p.v[a] + sign * r);
      }
      if (!within_other_axes(p, a)) continue;
      *point = p;
      *normal = Axis(a, qv_scalar(sign));
      *t = qv_scalar(tk);
      return;
    }
  }
}
