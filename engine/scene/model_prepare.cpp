// Model preparation: faces grouped by material (split where a group's 16-bit
// counts would overflow), corners welded into shared vertices by position,
// mapping and smoothed normal, face planes, edges; and the partial update that
// refreshes prepared arrays in place for deforming models.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/qv_renderer.h"
#include "engine/scene/material_local.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/scene_local.h"

namespace {

// One face corner during the full preparation; corner i of face f is record 3f + i.
struct Corner {
  qv_vector3 normal;  // smoothed normal accumulator
  uint16_t vertex;
  uint16_t face;
  uint32_t prepared;  // number of the prepared vertex it became
  uint32_t group;     // the prepared group of its face
};

int CompareScalar(qv_scalar a, qv_scalar b) { return a > b ? 1 : (a < b ? -1 : 0); }

int ComparePointers(const void* a, const void* b) {
  auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x > y ? 1 : (x < y ? -1 : 0);
}

int ComparePositions(const qv_model* m, const Corner* a, const Corner* b) {
  if (a->vertex == b->vertex) return 0;
  const qv_vector3& p = m->vertices[a->vertex].p;
  const qv_vector3& q = m->vertices[b->vertex].p;
  for (int i = 0; i < 3; i++) {
    if (int c = CompareScalar(p.v[i], q.v[i])) return c;
  }
  return 0;
}

// Corners compare equal when they may share one prepared vertex. Groups are
// numbered in material order.
int CompareCorners(const qv_model* m, const Corner* a, const Corner* b) {
  if (a->group != b->group) return a->group < b->group ? -1 : 1;
  if (m->flags & QV_MODF_SHARE_BY_SOURCE) {
    if (a->vertex != b->vertex) return a->vertex < b->vertex ? -1 : 1;
  } else if (a->vertex != b->vertex) {
    if (int c = ComparePositions(m, a, b)) return c;
    const qv_vector2& p = m->vertices[a->vertex].map;
    const qv_vector2& q = m->vertices[b->vertex].map;
    for (int i = 0; i < 2; i++) {
      if (int c = CompareScalar(p.v[i], q.v[i])) return c;
    }
  }
  for (int i = 0; i < 3; i++) {
    if (int c = CompareScalar(a->normal.v[i], b->normal.v[i])) return c;
  }
  return 0;
}

// The sorts are stable: faces of one material keep their order, and so do
// corners that compare equal, which decides the order normals are summed in
// and which corners share a prepared vertex when there are too many for one.
// They merge through a spare array from the scratchpad, so that preparing a
// model again (a shadow each frame) allocates nothing once the pad and the
// prepared block are large enough.
template <typename T, typename Less>
void StableSort(T* items, int n, T* spare, Less less) {
  constexpr int kRun = 16;  // runs sorted by insertion before the merges
  for (int lo = 0; lo < n; lo += kRun) {
    const int hi = std::min(lo + kRun, n);
    for (int i = lo + 1; i < hi; i++) {
      T item = items[i];
      int j = i;
      for (; j > lo && less(item, items[j - 1]); j--) items[j] = items[j - 1];
      items[j] = item;
    }
  }
  T* from = items;
  T* to = spare;
  for (int width = kRun; width < n; width *= 2) {
    for (int lo = 0; lo < n; lo += 2 * width) {
      const int mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, less);
    }
    std::swap(from, to);
  }
  if (from != items) std::copy(from, from + n, items);
}

// Materials come in the order of their first faces: the groups, and so the
// order faces are drawn and collided in, must not hang on where the materials
// happen to lie in memory. The first sort brings each material's faces
// together; the second orders those runs by the first face of each (faces
// start in model order, which both sorts keep within a material).
void SortFacesByMaterial(const qv_model* m, qv_face** faces, qv_face** spare, uint32_t* first_face, int n) {
  StableSort(faces, n, spare,
             [](const qv_face* a, const qv_face* b) { return ComparePointers(a->material, b->material) < 0; });
  for (int i = 0, run = 0; i < n; i++) {
    if (faces[i]->material != faces[run]->material) run = i;
    first_face[faces[i] - m->faces] = uint32_t(faces[run] - m->faces);
  }
  StableSort(faces, n, spare, [m, first_face](const qv_face* a, const qv_face* b) {
    return first_face[a - m->faces] < first_face[b - m->faces];
  });
}
void SortCornersByPosition(const qv_model* m, Corner** corners, Corner** spare, int n) {
  StableSort(corners, n, spare, [m](const Corner* a, const Corner* b) { return ComparePositions(m, a, b) < 0; });
}
void SortCorners(const qv_model* m, Corner** corners, Corner** spare, int n) {
  StableSort(corners, n, spare, [m](const Corner* a, const Corner* b) { return CompareCorners(m, a, b) < 0; });
}

uint32_t PackColour(const uint8_t c[4]) {
  return uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3];
}

uint32_t Round32(uint32_t n) { return (n + 31) & ~31u; }

// Byte offsets of the parts of a prepared block.
struct BlockLayout {
  uint32_t groups, faces, vertices, vertex_colours, face_colours, face_map, vertex_map, size;
};

BlockLayout LayoutFor(uint32_t ngroups, uint32_t nfaces, uint32_t nvertices) {
  BlockLayout l;
  l.groups = Round32(sizeof(qv_prepared_model));
  l.faces = l.groups + Round32(ngroups * uint32_t(sizeof(qv_prepared_group)));
  l.vertices = l.faces + Round32(nfaces * uint32_t(sizeof(qv_prepared_face)));
  l.vertex_colours = l.vertices + nvertices * uint32_t(sizeof(qv_prepared_vertex));
  l.face_colours = l.vertex_colours + Round32(4 * nvertices);
  l.face_map = l.face_colours + Round32(4 * nfaces);
  l.vertex_map = l.face_map + 2 * nfaces;
  l.size = l.vertex_map + 2 * nvertices;
  return l;
}

void RadiusAndBounds(qv_model* m) {
  qv_scalar r2 = 0;
  for (int i = 0; i < m->nvertices; i++) {
    const qv_vector3& p = m->vertices[i].p;
    r2 = std::fmax(r2, QvVector3LengthSquared(&p));
    if (i == 0) {
      m->bounds.min = m->bounds.max = p;
      continue;
    }
    for (int k = 0; k < 3; k++) {
      m->bounds.min.v[k] = std::fmin(m->bounds.min.v[k], p.v[k]);
      m->bounds.max.v[k] = std::fmax(m->bounds.max.v[k], p.v[k]);
    }
  }
  m->radius = std::sqrt(r2);
}

// Every corner must name a vertex of the model.
bool ValidateFaces(const qv_model* m) {
  for (int f = 0; f < m->nfaces; f++) {
    for (int i = 0; i < 3; i++) {
      if (m->faces[f].vertices[i] >= m->nvertices) {
        QvFailure("face references invalid vertex f=%d v=%d", f, i);
        return false;
      }
    }
  }
  return true;
}

// Face planes from the source positions.
void FacePlanes(qv_model* m) {
  m->flags &= ~QV_MODF_NO_MATERIAL_FACES;
  for (int f = 0; f < m->nfaces; f++) {
    qv_face& face = m->faces[f];
    qv_vector4 plane;
    QvPlaneEquation(&plane, &m->vertices[face.vertices[0]].p, &m->vertices[face.vertices[1]].p,
                    &m->vertices[face.vertices[2]].p);
    for (int k = 0; k < 3; k++) {
      qv_scalar c = plane.v[k];
      if (c <= -1.0f) c = -0.99999988f;
      if (c >= 1.0f) c = 1.0f;
      face.n.v[k] = c;
    }
    face.d = plane.v[3];
    if (!face.material) m->flags |= QV_MODF_NO_MATERIAL_FACES;
  }
}

// A group's vertex count and its edge count (the last edge number + 1) are
// 16-bit.
constexpr uint32_t kMaxGroupVertices = 0xFFFF;
constexpr uint32_t kMaxGroupEdges = 0xFFFE;

// One edge during numbering: a later face that runs it the other way round
// takes its number.
struct Edge {
  uint32_t first, second;  // prepared vertices
  int32_t next;            // next edge leaving first, or -1
  uint32_t used;
};

// The full preparation's working arrays, borrowed from the scratchpad. A
// group is a run of faces in material order, from starts[g] to starts[g + 1].
struct Work {
  qv_model* m;
  int nf, nc;
  void* scratch;
  Corner** sorted;        // corners, in position order and then in weld order
  qv_face** faces;        // faces in material order
  Corner** spare_sorted;  // the sorts' spare arrays
  qv_face** spare_faces;
  Corner* corners;  // corner i of face f is record 3f + i
  uint32_t *starts, *spare_starts;
  uint32_t ngroups;
  uint32_t* group_vertices;  // prepared vertices of each group
  uint32_t* group_edges;     // edge numbers each group used
  uint32_t nprepared;
  int32_t* edge_heads;    // per prepared vertex: the last edge leaving it, or -1
  Edge* edges;            // the edges of the group being numbered
  uint32_t* edge_number;  // per face corner in material order: the number of the edge it starts, 0 when hidden
  uint32_t* first_face;   // per face: the first face of its material
};

bool WorkBegin(Work& w, qv_model* m) {
  w.m = m, w.nf = m->nfaces, w.nc = 3 * m->nfaces;
  const uint32_t nf = uint32_t(w.nf), nc = uint32_t(w.nc);
  // Pointer arrays first, so that they stay pointer-aligned whatever the counts.
  const uint32_t bytes = 2 * nc * uint32_t(sizeof(Corner*)) + 2 * nf * uint32_t(sizeof(qv_face*)) +
                         nc * uint32_t(sizeof(Corner) + sizeof(int32_t) + sizeof(Edge) + sizeof(uint32_t)) +
                         (2 * (nf + 1) + 3 * nf) * uint32_t(sizeof(uint32_t));
  auto* scratch = static_cast<uint8_t*>(QvScratchAllocate(bytes));
  if (!scratch) {
    QvScratchFree(scratch);  // the pad is marked borrowed even when it could not grow
    return false;
  }
  w.scratch = scratch;
  auto take = [&scratch](uint32_t size) {
    uint8_t* at = scratch;
    scratch += size;
    return at;
  };
  w.sorted = reinterpret_cast<Corner**>(take(nc * uint32_t(sizeof(Corner*))));
  w.faces = reinterpret_cast<qv_face**>(take(nf * uint32_t(sizeof(qv_face*))));
  w.spare_sorted = reinterpret_cast<Corner**>(take(nc * uint32_t(sizeof(Corner*))));
  w.spare_faces = reinterpret_cast<qv_face**>(take(nf * uint32_t(sizeof(qv_face*))));
  w.corners = reinterpret_cast<Corner*>(take(nc * uint32_t(sizeof(Corner))));
  w.edges = reinterpret_cast<Edge*>(take(nc * uint32_t(sizeof(Edge))));
  w.edge_heads = reinterpret_cast<int32_t*>(take(nc * uint32_t(sizeof(int32_t))));
  w.edge_number = reinterpret_cast<uint32_t*>(take(nc * uint32_t(sizeof(uint32_t))));
  w.starts = reinterpret_cast<uint32_t*>(take((nf + 1) * uint32_t(sizeof(uint32_t))));
  w.spare_starts = reinterpret_cast<uint32_t*>(take((nf + 1) * uint32_t(sizeof(uint32_t))));
  w.group_vertices = reinterpret_cast<uint32_t*>(take(nf * uint32_t(sizeof(uint32_t))));
  w.group_edges = reinterpret_cast<uint32_t*>(take(nf * uint32_t(sizeof(uint32_t))));
  w.first_face = reinterpret_cast<uint32_t*>(take(nf * uint32_t(sizeof(uint32_t))));
  for (int f = 0; f < w.nf; f++) {
    w.faces[f] = &m->faces[f];
    for (int i = 0; i < 3; i++) {
      Corner& c = w.corners[3 * f + i];
      c = {{{0, 0, 0}}, m->faces[f].vertices[i], uint16_t(f), 0, 0};
      w.sorted[3 * f + i] = &c;
    }
  }
  return true;
}

// Smoothing: corners at one position take the normals of the faces they share
// a smoothing group with (and, creased, that meet at a shallow angle). The
// corners are in position order.
void SmoothCorners(const Work& w) {
  const qv_model* m = w.m;
  bool crease = m->flags & QV_MODF_CREASE;
  qv_scalar crease_cos = std::cos(QvAngleToRadians(m->crease_angle));
  for (int start = 0; start < w.nc;) {
    int end = start + 1;
    while (end < w.nc && ComparePositions(m, w.sorted[start], w.sorted[end]) == 0) end++;
    for (int q = start; q < end; q++) {
      const qv_face& fq = m->faces[w.sorted[q]->face];
      for (int p = start; p < end; p++) {
        const qv_face& fp = m->faces[w.sorted[p]->face];
        bool joined = p == q || (fp.smoothing & fq.smoothing);
        if (joined && p != q && crease) joined = crease_cos < QvVector3Dot(&fp.n, &fq.n);
        if (joined) QvVector3Accumulate(&w.sorted[q]->normal, &fp.n);
      }
    }
    start = end;
  }
}

// One group per material, the faces being in material order.
void MaterialGroups(Work& w) {
  w.ngroups = 0;
  for (int f = 0; f < w.nf; f++) {
    if (f == 0 || w.faces[f]->material != w.faces[f - 1]->material) w.starts[w.ngroups++] = uint32_t(f);
  }
  w.starts[w.ngroups] = uint32_t(w.nf);
}

// Corners in weld order, each numbered with the prepared vertex it becomes;
// groups follow one another, so each group's vertices are one run.
void NumberVertices(Work& w) {
  for (uint32_t g = 0; g < w.ngroups; g++) {
    for (uint32_t f = w.starts[g]; f < w.starts[g + 1]; f++) {
      const int face = int(w.faces[f] - w.m->faces);
      for (int i = 0; i < 3; i++) w.corners[3 * face + i].group = g;
    }
    w.group_vertices[g] = 0;
  }
  SortCorners(w.m, w.sorted, w.spare_sorted, w.nc);
  uint32_t current = 0;
  int shared = 0;  // corners already on the current prepared vertex
  for (int i = 0; i < w.nc; i++) {
    Corner* c = w.sorted[i];
    const bool fresh = i == 0 || shared >= kQvMaxFacesPerPreparedVertex || CompareCorners(w.m, c, w.sorted[i - 1]) != 0;
    shared = fresh ? 1 : shared + 1;
    if (fresh && i > 0) current++;
    if (fresh) w.group_vertices[c->group]++;
    c->prepared = current;
  }
  w.nprepared = current + 1;
}

// Edge numbers of each group, from 1 in face order: an edge met again in the
// other direction by a later face takes the number it was first given.
void NumberEdges(Work& w) {
  static const uint8_t kHide[3] = {QV_FACEF_HIDE_EDGE_01, QV_FACEF_HIDE_EDGE_12, QV_FACEF_HIDE_EDGE_20};
  uint32_t first_vertex = 0;
  for (uint32_t g = 0; g < w.ngroups; g++) {
    for (uint32_t v = first_vertex; v < first_vertex + w.group_vertices[g]; v++) w.edge_heads[v] = -1;
    first_vertex += w.group_vertices[g];
    int32_t count = 0;
    for (uint32_t f = w.starts[g]; f < w.starts[g + 1]; f++) {
      const Corner* corner = &w.corners[3 * (w.faces[f] - w.m->faces)];
      for (int e = 0; e < 3; e++) {
        uint32_t& number = w.edge_number[3 * f + uint32_t(e)];
        if (w.faces[f]->flags & kHide[e]) {
          number = 0;
          continue;
        }
        const uint32_t a = corner[e].prepared, b = corner[(e + 1) % 3].prepared;
        int32_t found = -1;
        for (int32_t i = w.edge_heads[b]; i >= 0; i = w.edges[i].next) {
          if (!w.edges[i].used && w.edges[i].second == a) {
            found = i;
            break;
          }
        }
        if (found >= 0) {
          w.edges[found].used = 1;
          number = uint32_t(found + 1);
        } else {
          w.edges[count] = {a, b, w.edge_heads[a], 0};
          w.edge_heads[a] = count++;
          number = uint32_t(count);
        }
      }
    }
    w.group_edges[g] = uint32_t(count);
  }
}

// A group with more prepared vertices or edges than its counts hold becomes
// several groups of the same material, each of an even share of its faces;
// false when every group fits. A group of a third of the limit's faces or
// fewer always fits, so splitting ends.
bool SplitOverfullGroups(Work& w) {
  uint32_t n = 0;
  for (uint32_t g = 0; g < w.ngroups; g++) {
    const uint32_t first = w.starts[g], count = w.starts[g + 1] - first;
    const uint32_t parts = std::max((w.group_vertices[g] + kMaxGroupVertices - 1) / kMaxGroupVertices,
                                    (w.group_edges[g] + kMaxGroupEdges - 1) / kMaxGroupEdges);
    const uint32_t k = std::clamp(parts, 1u, count);
    for (uint32_t part = 0; part < k; part++) w.spare_starts[n++] = first + count * part / k;
  }
  if (n == w.ngroups) return false;
  w.spare_starts[n] = uint32_t(w.nf);
  std::swap(w.starts, w.spare_starts);
  w.ngroups = n;
  return true;
}

// The parts of the prepared block.
struct Block {
  qv_prepared_group* groups;
  qv_prepared_face* faces;
  qv_prepared_vertex* vertices;
  uint32_t *vertex_colours, *face_colours;
  uint16_t *face_map, *vertex_map;
};

// A large enough block, the model's own when it is (NULL when out of memory).
qv_prepared_model* BlockFor(qv_model* m, uint32_t ngroups, uint32_t nprepared, Block* b) {
  BlockLayout l = LayoutFor(ngroups, uint32_t(m->nfaces), nprepared);
  if (m->prepared && m->prepared->size < l.size) QvModelClearPrepared(m);
  if (!m->prepared) {
    m->prepared = static_cast<qv_prepared_model*>(QvResAllocate(m, l.size, QV_MEMORY_PREPARED_MODEL));
    if (!m->prepared) return nullptr;
    m->prepared->size = l.size;
  }
  auto* base = reinterpret_cast<uint8_t*>(m->prepared);
  b->groups = reinterpret_cast<qv_prepared_group*>(base + l.groups);
  b->faces = reinterpret_cast<qv_prepared_face*>(base + l.faces);
  b->vertices = reinterpret_cast<qv_prepared_vertex*>(base + l.vertices);
  b->vertex_colours = reinterpret_cast<uint32_t*>(base + l.vertex_colours);
  b->face_colours = reinterpret_cast<uint32_t*>(base + l.face_colours);
  b->face_map = reinterpret_cast<uint16_t*>(base + l.face_map);
  b->vertex_map = reinterpret_cast<uint16_t*>(base + l.vertex_map);
  // No more groups than faces, and a model has at most 65535 faces.
  m->prepared->ngroups = uint16_t(ngroups);
  m->prepared->groups = b->groups;
  return m->prepared;
}

// Groups in material order, each with its faces, their corners as
// group-relative prepared vertex numbers, and their edge numbers.
void BuildGroups(const Work& w, const Block& b) {
  qv_model* m = w.m;
  m->flags &= ~QV_MODF_NEEDS_BLENDING;
  uint32_t first_vertex = 0;
  for (uint32_t gi = 0; gi < w.ngroups; gi++) {
    const uint32_t first = w.starts[gi], end = w.starts[gi + 1];
    const qv_material* material = w.faces[first]->material;
    qv_prepared_group& g = b.groups[gi];
    g = {};
    g.stored = material ? QvMaterialStoredState(material) : nullptr;
    g.material = w.faces[first]->material;
    g.faces = b.faces + first, g.face_colours = b.face_colours + first, g.face_map = b.face_map + first;
    g.vertices = b.vertices + first_vertex, g.vertex_colours = b.vertex_colours + first_vertex;
    g.vertex_map = b.vertex_map + first_vertex;
    // The counts fit: SplitOverfullGroups saw to it.
    g.nfaces = uint16_t(end - first);
    g.nvertices = uint16_t(w.group_vertices[gi]);
    g.nedges = uint16_t(w.group_edges[gi] + 1);
    if (QvMaterialNeedsBlending(material)) m->flags |= QV_MODF_NEEDS_BLENDING;
    for (uint32_t f = first; f < end; f++) {
      const qv_face& src = *w.faces[f];
      const Corner* corner = &w.corners[3 * (w.faces[f] - m->faces)];
      qv_prepared_face& pf = b.faces[f];
      for (int i = 0; i < 3; i++) {
        pf.vertices[i] = uint16_t(corner[i].prepared - first_vertex);
        pf.edges[i] = uint16_t(w.edge_number[3 * f + uint32_t(i)]);
      }
      pf.n = src.n, pf.d = src.d;
      b.face_colours[f] = PackColour(src.colour);
      b.face_map[f] = uint16_t(w.faces[f] - m->faces);
    }
    first_vertex += w.group_vertices[gi];
  }
}

// Prepared vertices in weld order, each from the first corner that became it.
void WeldVertices(const Work& w, const Block& b) {
  const qv_model* m = w.m;
  for (int i = 0; i < w.nc; i++) {
    const Corner* c = w.sorted[i];
    if (i > 0 && c->prepared == w.sorted[i - 1]->prepared) continue;
    const qv_vertex& v = m->vertices[c->vertex];
    qv_prepared_vertex& pv = b.vertices[c->prepared];
    QvVector3Sub(&pv.p, &v.p, &m->pivot);
    pv.map[0] = v.map.v[0], pv.map[1] = v.map.v[1];
    QvVector3Normalise(&pv.n, &c->normal);
    b.vertex_colours[c->prepared] = PackColour(v.colour);
    b.vertex_map[c->prepared] = c->vertex;
  }
}

// False when nothing could be prepared (the model is then left as it was).
bool FullPreparation(qv_model* m) {
  if (!ValidateFaces(m)) return false;
  FacePlanes(m);
  Work w;
  if (!WorkBegin(w, m)) return false;
  SortFacesByMaterial(m, w.faces, w.spare_faces, w.first_face, w.nf);
  SortCornersByPosition(m, w.sorted, w.spare_sorted, w.nc);
  SmoothCorners(w);
  MaterialGroups(w);
  do {
    NumberVertices(w);
    NumberEdges(w);
  } while (SplitOverfullGroups(w));

  Block b;
  if (!BlockFor(m, w.ngroups, w.nprepared, &b)) {
    QvScratchFree(w.scratch);
    return false;
  }
  BuildGroups(w, b);
  WeldVertices(w, b);
  QvScratchFree(w.scratch);
  return true;
}

void PartialUpdate(qv_model* m, uint16_t flags) {
  qv_prepared_model* pm = m->prepared;
  for (int gi = 0; gi < pm->ngroups; gi++) {
    qv_prepared_group& g = pm->groups[gi];
    for (int i = 0; i < g.nvertices; i++) {
      const qv_vertex& v = m->vertices[g.vertex_map[i]];
      qv_prepared_vertex& pv = g.vertices[i];
      if (flags & QV_MODU_POSITIONS) QvVector3Sub(&pv.p, &v.p, &m->pivot);
      if (flags & QV_MODU_VERTEX_COLOURS) g.vertex_colours[i] = PackColour(v.colour);
      if (flags & QV_MODU_MAPPING) pv.map[0] = v.map.v[0], pv.map[1] = v.map.v[1];
      if ((flags & QV_MODU_NORMALS) && (m->flags & QV_MODF_SUPPLIED_NORMALS)) pv.n = v.n;
    }
    if ((flags & QV_MODU_FACE_COLOURS) && m->faces) {
      for (int f = 0; f < g.nfaces; f++) g.face_colours[f] = PackColour(m->faces[g.face_map[f]].colour);
    }
    if (!(flags & QV_MODU_POSITIONS)) continue;
    for (int f = 0; f < g.nfaces; f++) {
      qv_prepared_face& pf = g.faces[f];
      qv_vector4 plane;
      QvPlaneEquation(&plane, &g.vertices[pf.vertices[0]].p, &g.vertices[pf.vertices[1]].p,
                      &g.vertices[pf.vertices[2]].p);
      pf.n = {{plane.v[0], plane.v[1], plane.v[2]}};
      pf.d = plane.v[3];
    }
    if (m->flags & QV_MODF_SUPPLIED_NORMALS) continue;
    // Vertex normals: the sum of the planes of the group's faces that use each vertex.
    for (int i = 0; i < g.nvertices; i++) g.vertices[i].n = {{0, 0, 0}};
    for (int f = 0; f < g.nfaces; f++) {
      for (int k = 0; k < 3; k++) QvVector3Accumulate(&g.vertices[g.faces[f].vertices[k]].n, &g.faces[f].n);
    }
    for (int i = 0; i < g.nvertices; i++) QvVector3Normalise(&g.vertices[i].n, &g.vertices[i].n);
  }
}

// Asks the renderer's V1Model format for stored geometry of the prepared
// block; a stored copy that does not share the block (it answers SHARED_B 0)
// stands alone, and the block goes.
void StoreGeometry(qv_model* m) {
  QvModelReleaseStoredGeometry(m);
  auto* d = reinterpret_cast<const qv_geometry_v1_model_dispatch*>(gQvDb.v1_model->head.dispatch);
  qv_token_value tv[] = {{CAN_SHARE_B, QvValueInt(1)}, {}};
  qv_geometry_stored* stored = nullptr;
  if (d->storedNew(gQvDb.v1_model, gQvDb.renderer, &stored, m->prepared, TRIANGLE, tv) != QV_OK || !stored) return;
  m->stored = stored;
  qv_value shared{};
  if (stored->dispatch->query(stored, &shared, SHARED_B) == QV_OK && shared.b == 0) {
    QvResFree(m->prepared);
    m->prepared = nullptr;
  }
}

}  // namespace

void QvModelUpdate(qv_model* m, uint16_t flags) {
  if (m->flags & QV_MODF_NO_UPDATE) return;
  // Nothing is prepared for drawing until a renderer exists; it prepares
  // every registered model when it begins.
  if (!gQvDb.renderer) return;
  if (!m->nfaces || !m->nvertices || !m->faces || !m->vertices) {
    // A model whose source arrays went with an earlier preparation keeps its
    // prepared data (or its stored copy alone); a renderer begun since has
    // new material states for it.
    if (m->stored && !m->prepared) return;
    if (m->prepared) {
      for (int i = 0; i < m->prepared->ngroups; i++)
        m->prepared->groups[i].stored = QvMaterialStoredState(m->prepared->groups[i].material);
      return;
    }
    QvFailure("QvModelUpdate: model has no faces or vertices (%s)", m->identifier ? m->identifier : "<NULL>");
    return;
  }
  if (flags & QV_MODU_IMPLIES_POSITIONS) flags |= QV_MODU_POSITIONS;
  if (m->flags & (QV_MODF_KEEP_SOURCE_A | QV_MODF_KEEP_SOURCE_B)) m->flags |= QV_MODF_UPDATEABLE;
  if (!(m->flags & QV_MODF_KEEP_BOUNDS) && (flags & (QV_MODU_POSITIONS | QV_MODU_BOUNDS))) RadiusAndBounds(m);

  constexpr uint16_t kPartial =
      QV_MODU_POSITIONS | QV_MODU_VERTEX_COLOURS | QV_MODU_MAPPING | QV_MODU_NORMALS | QV_MODU_FACE_COLOURS;
  if (m->prepared && !(flags & ~kPartial))
    PartialUpdate(m, flags);
  else if (!FullPreparation(m))
    return;

  if (!(m->flags & QV_MODF_UPDATEABLE)) {
    if (m->vertices) QvResFree(m->vertices);
    if (m->faces) QvResFree(m->faces);
    m->vertices = nullptr, m->faces = nullptr;
    m->nvertices = m->nfaces = 0;
    if ((m->flags & QV_MODF_STORED_GEOMETRY) && gQvDb.v1_model && m->prepared) StoreGeometry(m);
  }
}
