// Convex hulls of up to 300 points (incremental from a tetrahedron, flat
// rings for coplanar points) and hulls of model vertices within a budget.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/core/qv_core.h"
#include "engine/scene/qv_model.h"
#include "physics/zolt/zolt_local.h"

namespace {

constexpr double kTolerance = 1e-6;
constexpr int kMax_points = kZolt_max_hull_input;
constexpr int kMax_edges = 3 * kMax_points - 6;  // the most a hull of 300 points has
constexpr int kMax_faces = 2 * kMax_points - 4;
constexpr int kBudget_rounds = 16;  // the budget search rescales at most this often

int EdgeRoom(int n) { return std::max({3 * n - 6, n, 0}); }
int FaceRoom(int n) { return std::max(2 * n - 4, 1); }

// While a hull is built each edge also knows its two faces; indices are wide
// so that the limits of the finished record are checked once, at the end.
struct Work_edge {
  int p[2];
  int f[2];
};

// Planes and the vectors they are made from are kept in double precision.
struct D3 {
  double v[3];
};

D3 Diff(const qv_vector3& a, const qv_vector3& b) {
  return {{double(a.v[0]) - b.v[0], double(a.v[1]) - b.v[1], double(a.v[2]) - b.v[2]}};
}
double Dot(const D3& a, const D3& b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]; }
double Dot(const D3& a, const qv_vector3& b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]; }
D3 Cross(const D3& a, const D3& b) {
  return {{a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2], a.v[0] * b.v[1] - a.v[1] * b.v[0]}};
}
// The normalised cross product; (1, 0, 0) when its length is 2^-22 or less.
D3 UnitCross(const D3& a, const D3& b) {
  D3 c = Cross(a, b);
  double l = std::sqrt(Dot(c, c));
  if (!(l > kQvDegenerateLength)) return {{1, 0, 0}};
  return {{c.v[0] / l, c.v[1] / l, c.v[2] / l}};
}

struct Plane {
  D3 n;
  double d;
};

// Fixed working storage: the builder allocates nothing.
struct Hull_work {
  qv_vector3 input[kMax_points];  // the input in its order
  qv_vector3 points[kMax_points];
  int point_count;
  Work_edge edges[kMax_edges];
  int edge_count;
  Plane faces[kMax_faces];
  int face_count;
  // One insertion's scratch.
  enum : uint8_t { kInside, kIn_plane, kVisible } face_class[kMax_faces];
  bool reached[kMax_faces];
  Work_edge kept[kMax_edges];
  Work_edge added[kMax_points];  // new edges, one per horizon end point
  Plane new_faces[kMax_edges];
  int face_map[kMax_faces + kMax_edges];
  int point_map[kMax_points];
  int order[kMax_points];
  int ring[kMax_points + 1];
};
Hull_work gWork;

double Side(const Plane& f, const qv_vector3& p) { return Dot(f.n, p) + f.d; }

bool Collinear(const qv_vector3& p0, const qv_vector3& p1, const qv_vector3& p2) {
  D3 c = Cross(Diff(p1, p0), Diff(p2, p0));
  return std::fabs(c.v[0]) < kTolerance && std::fabs(c.v[1]) < kTolerance && std::fabs(c.v[2]) < kTolerance;
}

// The first k whose points k, k + 1, k + 2 are not collinear; the scan ends
// with the triple at n - 4 (or the first one for fewer than four points).
int FirstUsableTriple(const qv_vector3* p, int n) {
  int last = std::max(n - 4, 0);
  for (int k = 0; k <= last; ++k) {
    if (k + 2 >= n) return -1;
    if (!Collinear(p[k], p[k + 1], p[k + 2])) return k;
  }
  return -1;
}

Plane PlaneThrough(const D3& normal, const qv_vector3& p) { return {normal, -Dot(normal, p)}; }

void Flip(Plane& f) { f = {{{-f.n.v[0], -f.n.v[1], -f.n.v[2]}}, -f.d}; }

// The first tetrahedron over the work points: 0, kZolt_hull_collinear or kZolt_hull_coplanar.
int StartHullTetrahedron() {
  Hull_work& w = gWork;
  qv_vector3* p = w.points;
  int k = FirstUsableTriple(p, w.point_count);
  if (k < 0) return kZolt_hull_collinear;
  if (k > 0) {
    for (int i = 0; i < 3; ++i) p[i] = p[k + i];
  }
  w.edges[0] = {{0, 1}, {0, 1}};
  w.edges[1] = {{1, 2}, {0, 2}};
  w.edges[2] = {{0, 2}, {0, 3}};
  w.faces[0] = PlaneThrough(UnitCross(Diff(p[1], p[0]), Diff(p[2], p[1])), p[0]);
  int fourth = -1;
  for (int i = 0; i < w.point_count && fourth < 0; ++i) {
    if (std::fabs(Side(w.faces[0], p[i])) > kTolerance) fourth = i;
  }
  if (fourth < 0) return kZolt_hull_coplanar;
  p[3] = p[fourth];
  if (Side(w.faces[0], p[3]) < kTolerance) Flip(w.faces[0]);
  for (int l = 1; l <= 3; ++l) {
    const qv_vector3& a = p[l - 1];
    w.faces[l] = PlaneThrough(UnitCross(Diff(p[l % 3], a), Diff(p[3], a)), p[3]);
    w.edges[2 + l].p[0] = l - 1;
    w.edges[2 + l].p[1] = 3;
  }
  if (Side(w.faces[1], p[2]) < kTolerance) Flip(w.faces[1]);
  if (Side(w.faces[2], p[0]) < kTolerance) Flip(w.faces[2]);
  if (Side(w.faces[3], p[1]) < kTolerance) Flip(w.faces[3]);
  w.edges[3].f[0] = 1, w.edges[3].f[1] = 3;
  w.edges[4].f[0] = 2, w.edges[4].f[1] = 1;
  w.edges[5].f[0] = 3, w.edges[5].f[1] = 2;
  w.point_count = 4;
  w.edge_count = 6;
  w.face_count = 4;
  return 0;
}

// Turns a new face so that the hull's points lie on its inner side, judged
// by the point farthest from its plane (all of them lie on one side). The
// farthest point's side is the one rounding cannot flip; a side read from the
// face's neighbouring faces can be, where they lie nearly in its plane.
void OrientInward(Plane& face, int point_count) {
  double farthest = 0;
  for (int i = 0; i < point_count; ++i) {
    double s = Side(face, gWork.points[i]);
    if (std::fabs(s) > std::fabs(farthest)) farthest = s;
  }
  if (farthest < 0) Flip(face);
}

// The new edge from end point e to the added point: the first meeting
// appends it with face as its first face, the second gives its second face.
// False when the horizon meets the point a third time.
bool NoteNewEdge(int& added, int e, int index, int face) {
  for (int i = 0; i < added; ++i) {
    if (gWork.added[i].p[0] == e) {
      if (gWork.added[i].f[1] >= 0) return false;  // the horizon passes here twice
      gWork.added[i].f[1] = face;
      return true;
    }
  }
  gWork.added[added++] = {{e, index}, {face, -1}};
  return true;
}

// Adds P (to take `index`) to the hull: 1 added, 0 inside, -1 when the
// result would not be a closed hull that fits the working storage.
int AddHullPoint(const qv_vector3& P, int index, bool merge_coplanar) {
  Hull_work& w = gWork;
  int most_visible = -1;
  double least = -kTolerance;
  for (int f = 0; f < w.face_count; ++f) {
    double s = Side(w.faces[f], P);
    bool in_plane = merge_coplanar && s < kTolerance;
    w.face_class[f] = s < -kTolerance ? Hull_work::kVisible : in_plane ? Hull_work::kIn_plane : Hull_work::kInside;
    if (s < least) least = s, most_visible = f;
  }
  if (most_visible < 0) return 0;
  // The faces P sees form one connected region; a visible face apart from
  // the one P sees best is a rounding artefact of nearly coplanar faces.
  for (int f = 0; f < w.face_count; ++f) w.reached[f] = f == most_visible;
  for (bool grew = true; grew;) {
    grew = false;
    for (int i = 0; i < w.edge_count; ++i) {
      int a = w.edges[i].f[0], b = w.edges[i].f[1];
      if (w.face_class[a] != Hull_work::kVisible || w.face_class[b] != Hull_work::kVisible) continue;
      if (w.reached[a] != w.reached[b]) w.reached[a] = w.reached[b] = grew = true;
    }
  }
  for (int f = 0; f < w.face_count; ++f) {
    if (w.face_class[f] == Hull_work::kVisible && !w.reached[f]) w.face_class[f] = Hull_work::kInside;
  }

  int kept = 0, added = 0, new_faces = 0;
  bool pinched = false;
  for (int i = 0; i < w.edge_count; ++i) {
    Work_edge e = w.edges[i];
    bool vis0 = w.face_class[e.f[0]] == Hull_work::kVisible;
    bool vis1 = w.face_class[e.f[1]] == Hull_work::kVisible;
    int other = vis0 ? e.f[1] : e.f[0];
    if (vis0 != vis1 && w.face_class[other] == Hull_work::kIn_plane) {
      // P extends the coplanar face: the edge goes, the new edges take that face.
      pinched |= !NoteNewEdge(added, e.p[0], index, other);
      pinched |= !NoteNewEdge(added, e.p[1], index, other);
      continue;
    }
    if (vis0 != vis1) {
      const qv_vector3& a = w.points[e.p[0]];
      Plane face_plane = PlaneThrough(UnitCross(Diff(w.points[e.p[1]], a), Diff(P, a)), P);
      OrientInward(face_plane, index);
      int face = w.face_count + new_faces;
      w.new_faces[new_faces++] = face_plane;
      e.f[vis0 ? 0 : 1] = face;
      pinched |= !NoteNewEdge(added, e.p[0], index, face);
      pinched |= !NoteNewEdge(added, e.p[1], index, face);
      w.kept[kept++] = e;
      continue;
    }
    // Two faces each visible or in-plane lose their edge; an edge between two
    // faces that both stay (in-plane or inside) stays with them.
    if (!vis0) w.kept[kept++] = e;
  }

  if (pinched) return -1;
  int faces = 0;
  for (int f = 0; f < w.face_count; ++f) {
    if (w.face_class[f] != Hull_work::kVisible) w.face_map[f] = faces++;
  }
  if (kept + added > kMax_edges || faces + new_faces > kMax_faces) return -1;
  for (int j = 0; j < new_faces; ++j) w.face_map[w.face_count + j] = faces + j;
  // A new edge with the same in-plane face on both sides lies inside that
  // face once P extends it over both neighbouring edges: it goes.
  int closed = 0;
  for (int i = 0; i < added; ++i) {
    if (w.added[i].f[1] < 0) return -1;  // a horizon that does not close
    if (w.added[i].f[0] != w.added[i].f[1]) w.added[closed++] = w.added[i];
  }
  added = closed;
  for (int f = 0, out = 0; f < w.face_count; ++f) {
    if (w.face_class[f] != Hull_work::kVisible) w.faces[out++] = w.faces[f];
  }
  for (int j = 0; j < new_faces; ++j) w.faces[faces + j] = w.new_faces[j];
  w.face_count = faces + new_faces;
  w.edge_count = 0;
  for (int i = 0; i < kept; ++i) w.edges[w.edge_count++] = w.kept[i];
  for (int i = 0; i < added; ++i) w.edges[w.edge_count++] = w.added[i];
  for (int i = 0; i < w.edge_count; ++i) {
    for (int& f : w.edges[i].f) f = w.face_map[f];
  }
  return 1;
}

// Copies the work hull into the record when it keeps to the record's limits.
int WriteHull(tConvex_hull* hull) {
  const Hull_work& w = gWork;
  int cap = hull->capacity;
  if (w.point_count > kZolt_max_hull_points || w.point_count > cap || w.edge_count > EdgeRoom(cap) ||
      w.face_count > FaceRoom(cap)) {
    return kZolt_hull_too_complex;
  }
  for (int i = 0; i < w.point_count; ++i) hull->points[i] = w.points[i];
  for (int i = 0; i < w.edge_count; ++i) {
    hull->edges[i][0] = uint8_t(w.edges[i].p[0]);
    hull->edges[i][1] = uint8_t(w.edges[i].p[1]);
  }
  for (int f = 0; f < w.face_count; ++f) {
    for (int a = 0; a < 3; ++a) hull->faces[f][a] = qv_scalar(w.faces[f].n.v[a]);
    hull->faces[f][3] = qv_scalar(w.faces[f].d);
  }
  hull->point_count = w.point_count;
  hull->edge_count = w.edge_count;
  hull->face_count = w.face_count;
  return kZolt_hull_solid;
}

// Inserts the input points in order after the first tetrahedron, then drops
// the points no edge uses. False when an insertion found no closed horizon.
bool GrowHull(int n, bool merge_coplanar) {
  Hull_work& w = gWork;
  int next = 4;
  for (int i = 0; i < n && next < kMax_points; ++i) {
    int r = AddHullPoint(w.input[i], next, merge_coplanar);
    if (r < 0) return false;
    if (r) w.points[next++] = w.input[i];
  }
  for (int i = 0; i < next; ++i) w.point_map[i] = -1;
  for (int i = 0; i < w.edge_count; ++i) {
    for (int p : w.edges[i].p) w.point_map[p] = 0;
  }
  int kept = 0;
  for (int i = 0; i < next; ++i) {
    if (w.point_map[i] < 0) continue;
    w.point_map[i] = kept;
    w.points[kept++] = w.points[i];
  }
  w.point_count = kept;
  for (int i = 0; i < w.edge_count; ++i) {
    for (int& p : w.edges[i].p) p = w.point_map[p];
  }
  return true;
}

// A sound hull: each face is bounded by one closed ring of edges between two
// different faces, V - E + F = 2, and every input point is inside every face.
bool HullIsSound(int n) {
  Hull_work& w = gWork;
  if (w.point_count - w.edge_count + w.face_count != 2) return false;
  for (int i = 0; i < w.edge_count; ++i) {
    if (w.edges[i].f[0] == w.edges[i].f[1]) return false;
  }
  for (int f = 0; f < w.face_count; ++f) {
    int* degree = w.point_map;  // reused: the points are renumbered by now
    for (int i = 0; i < w.point_count; ++i) degree[i] = 0;
    int edges = 0;
    for (int i = 0; i < w.edge_count; ++i) {
      if (w.edges[i].f[0] != f && w.edges[i].f[1] != f) continue;
      ++edges;
      ++degree[w.edges[i].p[0]];
      ++degree[w.edges[i].p[1]];
    }
    if (edges < 3) return false;
    for (int i = 0; i < w.point_count; ++i) {
      if (degree[i] != 0 && degree[i] != 2) return false;
    }
  }
  double extent = 1;
  for (int i = 0; i < n; ++i) {
    for (qv_scalar c : w.input[i].v) extent = std::max(extent, double(std::fabs(c)));
  }
  double slack = 10 * kTolerance * extent;
  for (int f = 0; f < w.face_count; ++f) {
    for (int i = 0; i < n; ++i) {
      if (Side(w.faces[f], w.input[i]) < -slack) return false;
    }
  }
  return true;
}

int InputCount(const tConvex_hull* hull) {
  return std::max(0, std::min({hull->point_count, hull->capacity, kMax_points}));
}

void ClearTables(tConvex_hull* hull) { hull->point_count = hull->edge_count = hull->face_count = 0; }

// Module state of the planar sort: the plane normal and the pivot point.
D3 gSort_normal;
const qv_vector3* gSort_points;

int ComparePlanar(int a, int b) {
  const qv_vector3& p0 = gSort_points[0];
  D3 da = Diff(gSort_points[a], p0), db = Diff(gSort_points[b], p0);
  double t = Dot(gSort_normal, Cross(da, db));
  if (t > kTolerance) return -1;
  if (t < -kTolerance) return 1;
  double la = Dot(da, da), lb = Dot(db, db);
  return la < lb ? -1 : la > lb ? 1 : 0;
}

double Turn(const D3& n, const qv_vector3& below, const qv_vector3& top, const qv_vector3& c) {
  return Dot(n, Cross(Diff(top, below), Diff(c, top)));
}

}  // namespace

size_t ZoltHullTableBytes(int n) {
  n = std::max(n, 0);
  size_t edges = (2 * size_t(EdgeRoom(n)) + 3) & ~size_t(3);
  return sizeof(qv_vector3) * size_t(n) + edges + 4 * sizeof(qv_scalar) * size_t(FaceRoom(n));
}

void ZoltPlaceHullTables(tConvex_hull* hull, void* storage, int n) {
  n = std::max(n, 0);
  auto* p = static_cast<uint8_t*>(storage);
  hull->points = reinterpret_cast<qv_vector3*>(p);
  p += sizeof(qv_vector3) * size_t(n);
  hull->edges = reinterpret_cast<uint8_t(*)[2]>(p);
  p += (2 * size_t(EdgeRoom(n)) + 3) & ~size_t(3);
  hull->faces = reinterpret_cast<qv_scalar(*)[4]>(p);
  ClearTables(hull);
  hull->capacity = n;
}

tConvex_hull* ZoltNewConvexHull(int n) {
  if (n < 0 || n > 65535) return nullptr;
  auto* hull = static_cast<tConvex_hull*>(
      QvMemAllocate(static_cast<uint32_t>(sizeof(tConvex_hull) + ZoltHullTableBytes(n)), QV_MEMORY_APPLICATION));
  if (hull) ZoltPlaceHullTables(hull, hull + 1, n);
  return hull;
}

int BuildConvexHull(tConvex_hull* hull) {
  Hull_work& w = gWork;
  int n = InputCount(hull);
  for (int i = 0; i < n; ++i) w.input[i] = hull->points[i];
  // Coplanar faces are merged as points extend them; should the merged faces
  // not close into a sound hull (points within the tolerance of several
  // nearly coplanar faces), the hull is built again of plain triangles.
  for (bool merge : {true, false}) {
    for (int i = 0; i < n; ++i) w.points[i] = w.input[i];
    w.point_count = n;
    int start = StartHullTetrahedron();
    if (start == kZolt_hull_collinear) {
      hull->edge_count = hull->face_count = 0;
      return start;
    }
    if (start == kZolt_hull_coplanar) {
      int r = BuildPlanarHull(hull);  // the record still holds the input
      return r ? r : kZolt_hull_flat;
    }
    if (GrowHull(n, merge) && HullIsSound(n)) {
      int r = WriteHull(hull);
      if (r) ClearTables(hull);
      return r;
    }
  }
  ClearTables(hull);
  return kZolt_hull_too_complex;
}

int BuildPlanarHull(tConvex_hull* hull) {
  Hull_work& w = gWork;
  int n = InputCount(hull);
  for (int i = 0; i < n; ++i) w.points[i] = hull->points[i];
  qv_vector3* p = w.points;
  int k = FirstUsableTriple(p, n);
  if (k < 0) return kZolt_hull_collinear;
  D3 normal = UnitCross(Diff(p[k + 1], p[k]), Diff(p[k + 2], p[k]));

  int lowest = 0;
  for (int i = 1; i < n; ++i) {
    const qv_vector3 &a = p[i], &b = p[lowest];
    if (a.v[0] < b.v[0] || (a.v[0] == b.v[0] && (a.v[1] < b.v[1] || (a.v[1] == b.v[1] && a.v[2] < b.v[2])))) {
      lowest = i;
    }
  }
  std::swap(p[0], p[lowest]);

  // Sort the others around point 0 (an insertion sort: the comparison's
  // tolerance makes it no strict ordering, which it copes with).
  gSort_normal = normal;
  gSort_points = p;
  int m = 0;
  for (int i = 1; i < n; ++i) {
    int j = m++;
    while (j > 0 && ComparePlanar(i, w.order[j - 1]) < 0) {
      w.order[j] = w.order[j - 1];
      --j;
    }
    w.order[j] = i;
  }

  // Wrap from the last sorted point round through point 0 and the others in order.
  int top = 0;
  w.ring[top++] = w.order[m - 1];
  w.ring[top++] = 0;
  for (int i = 0; i < m; ++i) {
    int c = w.order[i];
    while (top > 2 && !(Turn(normal, p[w.ring[top - 2]], p[w.ring[top - 1]], p[c]) > kTolerance)) --top;
    w.ring[top++] = c;
  }
  int count = top - 1;  // the final entry is the first again
  if (count < 3) return kZolt_hull_collinear;
  int cap = hull->capacity;
  if (count > kZolt_max_hull_points || count > cap || count > EdgeRoom(cap)) {
    ClearTables(hull);
    return kZolt_hull_too_complex;
  }
  for (int i = 0; i < count; ++i) w.input[i] = p[w.ring[i]];
  for (int i = 0; i < count; ++i) {
    hull->points[i] = w.input[i];
    hull->edges[i][0] = uint8_t(i);
    hull->edges[i][1] = uint8_t((i + 1) % count);
  }
  for (int a = 0; a < 3; ++a) hull->faces[0][a] = qv_scalar(normal.v[a]);
  hull->faces[0][3] = qv_scalar(-Dot(normal, w.input[0]));
  hull->point_count = hull->edge_count = count;
  hull->face_count = 1;
  return 0;
}

int PickSpreadVertices(const qv_model* model, int target, int* indices) {
  int count = std::min(int(model->nvertices), kZolt_max_spread_vertices);
  if (target >= count) return kZolt_hull_target_not_below;
  auto* table = static_cast<qv_scalar*>(QvMemAllocate(
      static_cast<uint32_t>(sizeof(qv_scalar) * size_t(count) * size_t(count) / 2), QV_MEMORY_APPLICATION));
  if (!table) return kZolt_hull_out_of_memory;
  auto at = [](int i, int j) { return i > j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i; };
  for (int i = 1; i < count; ++i) {
    for (int j = 0; j < i; ++j) {
      table[at(i, j)] = qv_scalar(zolt::LengthSquared(zolt::Sub(model->vertices[i].p, model->vertices[j].p)));
    }
  }
  bool dropped[kZolt_max_spread_vertices] = {};
  for (int round = 0; round < count - target; ++round) {
    qv_scalar best = FLT_MAX;
    int bi = -1, bj = -1;
    for (int i = 1; i < count; ++i) {
      if (dropped[i]) continue;
      for (int j = 0; j < i; ++j) {
        if (!dropped[j] && table[at(i, j)] < best) best = table[at(i, j)], bi = i, bj = j;
      }
    }
    if (bi < 0) break;
    double sum_i = 0, sum_j = 0;
    for (int k = 0; k < count; ++k) {
      if (dropped[k] || k == bi || k == bj) continue;
      sum_i += std::sqrt(double(table[at(k, bi)]));
      sum_j += std::sqrt(double(table[at(k, bj)]));
    }
    dropped[sum_i < sum_j ? bi : bj] = true;
  }
  QvMemFree(table);
  int written = 0;
  for (int i = 0; i < count && written < target; ++i) {
    if (!dropped[i]) indices[written++] = i;
  }
  return 0;
}

int HullFromVertices(tConvex_hull* hull, int* indices, const qv_model* model, int target) {
  int n = model->nvertices;
  int count = n;
  if (target < n) {
    int r = PickSpreadVertices(model, target, indices);
    if (r) return r;
    count = target;
  } else {
    for (int i = 0; i < n; ++i) indices[i] = i;
  }
  count = std::max(0, std::min(count, hull->capacity));
  for (int i = 0; i < count; ++i) hull->points[i] = model->vertices[indices[i]].p;
  hull->point_count = count;
  hull->edge_count = hull->face_count = 0;
  return BuildConvexHull(hull);
}

namespace {

// Checks the budget's arguments and clamps wanted and maximum: 0, or 5 / 6.
int ClampBudget(const qv_model* model, int* wanted, int* maximum) {
  if (!model) return kZolt_hull_no_model;
  if (*maximum < 3) return kZolt_hull_maximum_below_3;
  *maximum = std::min({*maximum, int(model->nvertices), kZolt_max_hull_points});
  *wanted = std::min(std::max(*wanted, 3), *maximum);
  return 0;
}

int BudgetSearch(tConvex_hull* hull, const qv_model* model, int wanted, int maximum, int* indices, int* last) {
  int target = maximum, r = 0;
  for (int round = 0; round < kBudget_rounds; ++round) {
    *last = target;
    r = HullFromVertices(hull, indices, model, target);
    int points = hull->point_count;
    if (points == 0 || (r != kZolt_hull_solid && r != kZolt_hull_flat) || points == wanted) break;
    target = wanted * target / points;
    if (target >= maximum) break;
  }
  return r;
}

}  // namespace

int ZoltBuildHullWithVertexBudget(tConvex_hull* hull, const qv_model* model, int wanted, int maximum, int* indices) {
  int r = ClampBudget(model, &wanted, &maximum);
  if (r) return r;
  int last;
  return BudgetSearch(hull, model, wanted, maximum, indices, &last);
}

int ZoltMeasureHullVertexTarget(int* target, int* indices, const qv_model* model, int wanted, int maximum) {
  int r = ClampBudget(model, &wanted, &maximum);
  if (r) return r;
  tConvex_hull* hull = ZoltNewConvexHull(maximum);
  if (!hull) return kZolt_hull_out_of_memory;
  r = BudgetSearch(hull, model, wanted, maximum, indices, target);
  QvMemFree(hull);
  return r;
}
