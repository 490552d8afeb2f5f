// Collision shapes (allocation, preparation, bounds), body bounds and radius,
// and joint records.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/qv_core.h"
#include "physics/zolt/zolt_local.h"
#include "platform/platform.h"

namespace {

// A bound of our own on the points a shape is given room for (a count read
// from a file): far above real shapes, whose tests hold 64 points, and
// keeping the record far below the engine allocator's largest block.
constexpr int kMax_shape_points = 65535;
constexpr const char* kShape_too_complex_text = "Shape has more than 64 points or an edge past its points";

// Takes the record and its tail in one block, so a single free releases both. Of the record's
// fields only the kind is set here; a failed allocation comes back as null.
tCollision_shape* NewShape(int32_t kind, size_t tail_bytes, uint8_t mem_class) {
  auto* s = static_cast<tCollision_shape*>(
      QvMemAllocate(static_cast<uint32_t>(sizeof(tCollision_shape) + tail_bytes), mem_class));
  if (s) s->kind = kind;
  return s;
}

// A shape whose hull tables follow the record, with room for n points.
tCollision_shape* NewHullShape(int32_t kind, int n, uint8_t mem_class) {
  // The count is tested before any table size is worked out from it. A bad count gives null, just
  // as a failed allocation does, so callers need one check.
  if (n < 0 || n > kMax_shape_points) return nullptr;
  tCollision_shape* s = NewShape(kind, ZoltHullTableBytes(n), mem_class);
  if (s) ZoltPlaceHullTables(&s->hull, s + 1, n);
  return s;
}

[[noreturn]] void PolyhedronTooWeird() { PDFatalError("This polyhedron is too wierd for me"); }

// A hull of up to n points built aside (its storage kept for the next test).
tConvex_hull* ScratchHull(const qv_vector3* points, int n) {
  // Each call hands back the same static hull, so a result is good only until the next call, and
  // two tests must not run at once. The tables are placed again each time because a resize can
  // move the storage.
  static std::vector<uint8_t> storage;
  static tConvex_hull hull;
  const size_t bytes = ZoltHullTableBytes(n);
  if (storage.size() < bytes) storage.resize(bytes);
  ZoltPlaceHullTables(&hull, storage.data(), n);
  std::copy(points, points + n, hull.points);
  hull.point_count = n;
  return &hull;
}

}  // namespace

tCollision_shape* ZoltNewBoxShape(uint8_t mem_class) { return NewShape(kZolt_shape_box, 0, mem_class); }

// Unlike the polygon's allocator, this one does not itself set hull.point_count. The caller fills
// in points and count before ZoltPrepareShape, which raises an error for a count below 4.
tCollision_shape* ZoltNewPolyhedronShape(int n, uint8_t mem_class) {
  return NewHullShape(kZolt_shape_polyhedron, n, mem_class);
}

tCollision_shape* ZoltNewWireFrameShape(int n, int m, uint8_t mem_class) {
  if (n < 0 || m < 0 || n > kMax_shape_points || m > kMax_shape_points) return nullptr;
  size_t points = sizeof(qv_vector3) * size_t(n);
  // Points come first in the tail and the byte pairs of the edges after them, since bytes need no
  // alignment. Twelve edges take 24 bytes; an edge end is one byte, so it can name point 255 at
  // most.
  tCollision_shape* s = NewShape(kZolt_shape_wire_frame, points + 2 * size_t(m), mem_class);
  if (!s) return nullptr;
  auto* tail = reinterpret_cast<uint8_t*>(s + 1);
  s->wire.point_count = n;
  s->wire.edge_count = m;
  s->wire.points = reinterpret_cast<qv_vector3*>(tail);
  s->wire.edges = reinterpret_cast<uint8_t(*)[2]>(tail + points);
  return s;
}

tCollision_shape* ZoltNewPolygonShape(int n, uint8_t mem_class) {
  tCollision_shape* s = NewHullShape(kZolt_shape_polygon, n, mem_class);
  if (s) s->hull.point_count = n;
  return s;
}

tCollision_shape* ZoltNewSphereShape(uint8_t mem_class) { return NewShape(kZolt_shape_sphere, 0, mem_class); }

void ZoltFreeShape(tCollision_shape* shape) { QvMemFree(shape); }

// Frees the rest of the list before the shape itself, as next cannot be read once its block is
// gone. The recursion goes as deep as the list is long.
void ZoltFreeShapeList(tCollision_shape* shape) {
  if (!shape) return;
  ZoltFreeShapeList(shape->next);
  ZoltFreeShape(shape);
}

// Needs at least one point: points[0] is read whatever n is, and starts both corners.
void ZoltCalcPointBounds(const qv_vector3* points, int n, qv_bounds3* out) {
  out->min = out->max = points[0];
  for (int i = 1; i < n; ++i) {
    for (int a = 0; a < 3; ++a) {
      out->min.v[a] = std::min(out->min.v[a], points[i].v[a]);
      out->max.v[a] = std::max(out->max.v[a], points[i].v[a]);
    }
  }
}

// Answers without raising an error or stopping the program, and leaves the shape and the caller's
// points unchanged. For a wire frame just the count is judged; its edges are checked in
// ZoltPrepareShape.
int ZoltShapePointsUsable(const tCollision_shape* shape, const qv_vector3* points, int n) {
  switch (shape->kind) {
    case kZolt_shape_box:
      return 1;
    case kZolt_shape_polyhedron: {
      if (n < 4 || n > kMax_shape_points) return 0;
      // The count alone cannot tell whether points make a hull, so one is built on a copy. Solid
      // and flat are the two results ZoltPrepareShape accepts for a polyhedron.
      const int result = BuildConvexHull(ScratchHull(points, n));
      return result == kZolt_hull_solid || result == kZolt_hull_flat;
    }
    case kZolt_shape_polygon:
      return n >= 3 && n <= kMax_shape_points && BuildPlanarHull(ScratchHull(points, n)) != kZolt_hull_too_complex;
    case kZolt_shape_wire_frame:
      return n > 0 && n <= kZolt_max_shape_points;
    default:
      return 0;
  }
}

// Call once the points, edges or sphere are filled in and before ZoltCalcBodyBounds, which reads
// the bounds set here. A box needs no work, its bounds being its geometry.
void ZoltPrepareShape(tCollision_shape* shape) {
  switch (shape->kind) {
    case kZolt_shape_box:
      return;
    case kZolt_shape_polyhedron: {
      if (shape->hull.point_count < 4) ZoltRaiseError(kZolt_error_polyhedron_few_points, nullptr);
      int result = BuildConvexHull(&shape->hull);
      if (result == kZolt_hull_flat) {
        // Points all in one plane enclose no volume, so the shape goes on as a polygon. Both kinds
        // keep their data in the same hull tables, so changing the kind is enough.
        shape->kind = kZolt_shape_polygon;
      } else if (result != kZolt_hull_solid) {
        PolyhedronTooWeird();
      }
      ZoltCalcPointBounds(shape->hull.points, shape->hull.point_count, &shape->bounds);
      return;
    }
    case kZolt_shape_wire_frame:
      if (shape->wire.point_count <= 0) ZoltRaiseError(kZolt_error_wire_frame_no_points, nullptr);
      // The world tests hold 64 points of a shape and follow its edges to
      // them: more points, or an edge to a point past them, is one fault
      // (one code), and its text names both.
      if (shape->wire.point_count > kZolt_max_shape_points) {
        ZoltRaiseError(kZolt_error_shape_too_complex, kShape_too_complex_text);
      }
      for (int e = 0; e < shape->wire.edge_count; ++e) {
        // Edge ends count from 0: with 8 points, 7 is the last one allowed.
        if (shape->wire.edges[e][0] >= shape->wire.point_count || shape->wire.edges[e][1] >= shape->wire.point_count) {
          ZoltRaiseError(kZolt_error_shape_too_complex, kShape_too_complex_text);
        }
      }
      ZoltCalcPointBounds(shape->wire.points, shape->wire.point_count, &shape->bounds);
      return;
    case kZolt_shape_polygon:
      if (shape->hull.point_count < 3) ZoltRaiseError(kZolt_error_polygon_few_points, nullptr);
      // Points on one line keep their table as it is. A ring past the 64
      // points the collision tests hold is left with no points, a shape that
      // would never collide: it stops the program as a weird polyhedron does.
      if (BuildPlanarHull(&shape->hull) == kZolt_hull_too_complex) PolyhedronTooWeird();
      // The count is held to the table's capacity so that the bounds never read past the room for
      // points.
      ZoltCalcPointBounds(shape->hull.points, std::min(shape->hull.point_count, shape->hull.capacity), &shape->bounds);
      return;
    case kZolt_shape_sphere: {
      const tZolt_sphere& s = shape->sphere;
      for (int a = 0; a < 3; ++a) {
        shape->bounds.min.v[a] = s.centre.v[a] - s.radius;
        shape->bounds.max.v[a] = s.centre.v[a] + s.radius;
      }
      // Kept beside the radius, so a changed radius needs the shape prepared again.
      shape->sphere.radius_squared = s.radius * s.radius;
      return;
    }
    default:
      ZoltRaiseError(kZolt_error_unknown_shape, nullptr);
  }
}

// Joins the bounds of the body's shapes, which must be prepared first. A body without shapes keeps
// the bounds and radius it had.
void ZoltCalcBodyBounds(tCollision_object* body) {
  tCollision_shape* s = body->shapes;
  if (!s) return;
  qv_bounds3 b = s->bounds;
  for (s = s->next; s; s = s->next) {
    for (int a = 0; a < 3; ++a) {
      b.min.v[a] = std::min(b.min.v[a], s->bounds.min.v[a]);
      b.max.v[a] = std::max(b.max.v[a], s->bounds.max.v[a]);
    }
  }
  body->local_bounds = b;
  body->query_bounds = b;
  double sum = 0;
  for (int a = 0; a < 3; ++a) {
    double lo = double(b.min.v[a]) * b.min.v[a], hi = double(b.max.v[a]) * b.max.v[a];
    // The larger square on each axis picks the box corner farthest from the body's origin. With
    // min (-3, -1, 0) and max (1, 2, 2) the sum is 9 + 4 + 4 = 17, a radius of about 4.12 that
    // holds under any rotation about that origin.
    sum += std::max(lo, hi);
  }
  body->radius_squared = qv_scalar(sum);
  body->radius = qv_scalar(std::sqrt(sum));
}

// Finds the axis-aligned box around the turned box without visiting its eight corners. The result
// is built aside and stored last, so out may be the same box as the input.
void ZoltTransformBounds(qv_bounds3* out, const qv_bounds3* box, const qv_matrix34* m) {
  qv_vector3 corner;
  QvMatrix34ApplyPoint(&corner, &box->min, m);
  qv_bounds3 r{corner, corner};
  for (int row = 0; row < 3; ++row) {
    qv_scalar extent = box->max.v[row] - box->min.v[row];
    for (int a = 0; a < 3; ++a) {
      // The turned box edge along this row, on axis a. A positive part can only raise the maximum
      // and a negative one only lower the minimum: an edge of -2 on y moves min y down by 2.
      qv_scalar d = m->m[row][a] * extent;
      if (d > 0) {
        r.max.v[a] += d;
      } else {
        r.min.v[a] += d;
      }
    }
  }
  *out = r;
}

int ZoltBoundsOverlap(const qv_bounds3* a, const qv_bounds3* b) {
  for (int axis = 2; axis >= 0; --axis) {
    qv_scalar v[4] = {a->min.v[axis], a->max.v[axis], b->min.v[axis], b->max.v[axis]};
    for (qv_scalar x : v) {
      // Comparisons with NaN are false, so without this test a broken box would seem to overlap
      // everything.
      if (!std::isfinite(x)) return 0;
    }
    // Boxes that just touch do overlap: 0..1 meets 1..2, but not 1.5..2.
    if (v[0] > v[3] || v[2] > v[1]) return 0;
  }
  return 1;
}

tPhysics_joint* ZoltNewJoint(int limit_count, uint8_t mem_class) {
  if (limit_count < 0) return nullptr;
  // The sum is made in 64 bits so that the test below sees the true size.
  const uint64_t size = sizeof(tPhysics_joint) + sizeof(tZolt_joint_limit) * uint64_t(limit_count);
  // An engine allocation takes a 32-bit size: a larger one would wrap, and
  // the limit records would be written past the block it gave.
  if (size > UINT32_MAX) return nullptr;
  auto* j = static_cast<tPhysics_joint*>(QvMemAllocate(static_cast<uint32_t>(size), mem_class));
  if (j) j->limit_count = limit_count;
  return j;
}

tPhysics_joint* ZoltCopyJoint(const tPhysics_joint* joint, uint8_t mem_class) {
  tPhysics_joint* j = ZoltNewJoint(joint->limit_count, mem_class);
  // The limit records lie straight after the joint, so one copy takes both. Pointers in the joint
  // are copied as they are, and still lead to what the source's lead to. A negative count gives no
  // block and never reaches this line.
  if (j) std::memcpy(j, joint, sizeof(tPhysics_joint) + sizeof(tZolt_joint_limit) * size_t(joint->limit_count));
  return j;
}

void ZoltFreeJoint(tPhysics_joint* joint) { QvMemFree(joint); }

// Indices into the order of ZoltBoxCorners. The two ends of an edge differ in one bit: four edges
// along y (bit 1), then four along x (bit 2), then four along z (bit 4).
const uint8_t kZolt_box_edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                        {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

void ZoltBoxCorners(const qv_bounds3* box, qv_vector3* corners) {
  for (int k = 0; k < 8; ++k) {
    // A set bit takes the minimum on its axis: corner 5 (bits 1 and 4) is max x, min y, min z.
    // kZolt_box_edges depends on this order.
    corners[k] = zolt::Vec(k & 2 ? box->min.v[0] : box->max.v[0], k & 1 ? box->min.v[1] : box->max.v[1],
                           k & 4 ? box->min.v[2] : box->max.v[2]);
  }
}

// Copies the points out but lends the edges, which for hulls and wire frames belong to the shape
// and must not be used after it is freed.
int ZoltShapeTestPoints(const tCollision_shape* shape, qv_vector3* points, const uint8_t (**edges)[2],
                        int* edge_count) {
  int n = 0;
  switch (shape->kind) {
    case kZolt_shape_box:
      ZoltBoxCorners(&shape->bounds, points);
      *edge_count = 12;
      *edges = kZolt_box_edges;
      return 8;
    case kZolt_shape_wire_frame:
      n = std::min(shape->wire.point_count, kZolt_max_shape_points);
      std::copy_n(shape->wire.points, n, points);
      *edge_count = shape->wire.edge_count;
      *edges = shape->wire.edges;
      return n;
    case kZolt_shape_sphere:
      // Only the centre is given, so the caller has to allow for the radius itself.
      points[0] = shape->sphere.centre;
      *edge_count = 0;
      *edges = nullptr;
      return 1;
    case kZolt_shape_polyhedron:
    case kZolt_shape_polygon:
      n = std::min(shape->hull.point_count, kZolt_max_shape_points);
      std::copy_n(shape->hull.points, n, points);
      *edge_count = shape->hull.edge_count;
      *edges = shape->hull.edges;
      return n;
    default:
      ZoltRaiseError(kZolt_error_unknown_shape, nullptr);
  }
}
