// Model preparation: faces grouped by material, corners welded into shared
// vertices by position, mapping and smoothed normal, face planes, edges; and the
// partial update that refreshes prepared arrays in place for deforming models.
#include <algorithm>
#include <cmath>
#include <cstring>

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
};

int CompareScalar(qv_scalar a, qv_scalar b) { return a > b ? 1 : (a < b ? -1 : 0); }

int ComparePointers(const void* a, const void* b) {
  auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x > y ? 1 : (x < y ? -1 : 0);
}

const qv_material* CornerMaterial(const qv_model* m, const Corner* c) { return m->faces[c->face].material; }

int ComparePositions(const qv_model* m, const Corner* a, const Corner* b) {
  if (a->vertex == b->vertex) return 0;
  const qv_vector3& p = m->vertices[a->vertex].p;
  const qv_vector3& q = m->vertices[b->vertex].p;
  for (int i = 0; i < 3; i++) {
    if (int c = CompareScalar(p.v[i], q.v[i])) return c;
  }
  return 0;
}

// Corners compare equal when they may share one prepared vertex.
int CompareCorners(const qv_model* m, const Corner* a, const Corner* b) {
  if (int c = ComparePointers(CornerMaterial(m, a), CornerMaterial(m, b))) return c;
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
void SortFacesByMaterial(qv_face** faces, int n) {
  std::stable_sort(faces, faces + n,
                   [](const qv_face* a, const qv_face* b) { return ComparePointers(a->material, b->material) < 0; });
}
void SortCornersByPosition(const qv_model* m, Corner** corners, int n) {
  std::stable_sort(corners, corners + n,
                   [m](const Corner* a, const Corner* b) { return ComparePositions(m, a, b) < 0; });
}
void SortCorners(const qv_model* m, Corner** corners, int n) {
  std::stable_sort(corners, corners + n, [m](const Corner* a, const Corner* b) { return CompareCorners(m, a, b) < 0; });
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

// Edge numbers of one group: an edge met again in the other direction by a
// later face takes the number it was first given.
bool BuildEdges(const qv_model* m, qv_prepared_group* g) {
  struct Edge {
    uint16_t first, second;
    uint8_t used;
    int32_t next;
  };
  uint32_t heads_bytes = (uint32_t(g->nvertices) * 4 + 15) & ~15u;
  uint32_t bytes = heads_bytes + uint32_t(g->nfaces) * 3 * sizeof(Edge);
  auto* scratch = static_cast<uint8_t*>(QvScratchAllocate(bytes));
  if (!scratch) return false;
  auto* head = reinterpret_cast<int32_t*>(scratch);
  auto* edges = reinterpret_cast<Edge*>(scratch + heads_bytes);
  for (int v = 0; v < g->nvertices; v++) head[v] = -1;
  int count = 0;
  static const uint8_t kHide[3] = {QV_FACEF_HIDE_EDGE_01, QV_FACEF_HIDE_EDGE_12, QV_FACEF_HIDE_EDGE_20};
  for (int f = 0; f < g->nfaces; f++) {
    qv_prepared_face& pf = g->faces[f];
    uint8_t flags = m->faces[g->face_map[f]].flags;
    for (int e = 0; e < 3; e++) {
      if (flags & kHide[e]) {
        pf.edges[e] = 0;
        continue;
      }
      uint16_t a = pf.vertices[e], b = pf.vertices[(e + 1) % 3];
      int found = -1;
      for (int i = head[b]; i >= 0; i = edges[i].next) {
        if (!edges[i].used && edges[i].second == a) {
          found = i;
          break;
        }
      }
      if (found >= 0) {
        edges[found].used = 1;
        pf.edges[e] = uint16_t(found + 1);
      } else {
        edges[count] = {a, b, 0, head[a]};
        head[a] = count++;
        pf.edges[e] = uint16_t(count);
      }
    }
  }
  g->nedges = uint16_t(count + 1);
  QvScratchFree(scratch);
  return true;
}

// Steps through the corners sorted for welding and says where each starts a
// group or a prepared vertex; counting and filling walk it the same way.
struct WeldWalk {
  const qv_model* model;
  Corner** sorted;
  int ncorners;
  int index = 0;
  int shared = 0;  // corners already on the current prepared vertex
  bool NewGroup() const {
    return index > 0 && CornerMaterial(model, sorted[index]) != CornerMaterial(model, sorted[index - 1]);
  }
  bool NewVertex() {
    bool fresh = index == 0 || shared >= kQvMaxFacesPerPreparedVertex ||
                 CompareCorners(model, sorted[index], sorted[index - 1]) != 0;
    shared = fresh ? 1 : shared + 1;
    return fresh;
  }
};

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

// The full preparation's working arrays, borrowed from the scratchpad.
struct Work {
  qv_model* m;
  int nf, nc;
  void* scratch;
  Corner** sorted;  // corners, in position order and then in weld order
  qv_face** faces;  // faces in material order
  Corner* corners;  // corner i of face f is record 3f + i
};

bool WorkBegin(Work& w, qv_model* m) {
  w.m = m, w.nf = m->nfaces, w.nc = 3 * m->nfaces;
  uint32_t bytes = uint32_t(w.nc) * (sizeof(Corner) + sizeof(Corner*)) + uint32_t(w.nf) * sizeof(qv_face*);
  auto* scratch = static_cast<uint8_t*>(QvScratchAllocate(bytes));
  if (!scratch) return false;
  w.scratch = scratch;
  // Pointer arrays first, so that they stay pointer-aligned whatever the corner count.
  w.sorted = reinterpret_cast<Corner**>(scratch);
  w.faces = reinterpret_cast<qv_face**>(scratch + w.nc * sizeof(Corner*));
  w.corners = reinterpret_cast<Corner*>(scratch + w.nc * sizeof(Corner*) + w.nf * sizeof(qv_face*));
  for (int f = 0; f < w.nf; f++) {
    w.faces[f] = &m->faces[f];
    for (int i = 0; i < 3; i++) {
      Corner& c = w.corners[3 * f + i];
      c = {{{0, 0, 0}}, m->faces[f].vertices[i], uint16_t(f), 0};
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
  m->prepared->ngroups = uint16_t(ngroups);
  m->prepared->groups = b->groups;
  return m->prepared;
}

// Groups in material order, each with its faces.
void BuildGroups(const Work& w, const Block& b) {
  qv_model* m = w.m;
  m->flags &= ~QV_MODF_NEEDS_BLENDING;
  qv_prepared_group* g = b.groups - 1;
  for (int f = 0; f < w.nf; f++) {
    const qv_face& src = *w.faces[f];
    if (f == 0 || src.material != w.faces[f - 1]->material) {
      ++g;
      *g = {};
      g->stored = src.material ? QvMaterialStoredState(src.material) : nullptr;
      g->faces = b.faces + f, g->face_colours = b.face_colours + f, g->face_map = b.face_map + f;
      if (QvMaterialNeedsBlending(src.material)) m->flags |= QV_MODF_NEEDS_BLENDING;
    }
    b.faces[f] = {{src.vertices[0], src.vertices[1], src.vertices[2]}, {0, 0, 0}, src.n, src.d};
    b.face_colours[f] = PackColour(src.colour);
    b.face_map[f] = uint16_t(w.faces[f] - m->faces);
    g->nfaces++;
  }
}

// Prepared vertices in weld order; groups start where the material changes.
void WeldVertices(const Work& w, const Block& b) {
  const qv_model* m = w.m;
  qv_prepared_group* g = b.groups;
  g->vertices = b.vertices, g->vertex_colours = b.vertex_colours, g->vertex_map = b.vertex_map;
  uint32_t current = 0;
  for (WeldWalk walk{m, w.sorted, w.nc}; walk.index < w.nc; walk.index++) {
    Corner* c = w.sorted[walk.index];
    if (walk.NewGroup()) {
      ++g;
      g->vertices = b.vertices + current + 1, g->vertex_colours = b.vertex_colours + current + 1;
      g->vertex_map = b.vertex_map + current + 1;
    }
    if (walk.NewVertex()) {
      if (walk.index > 0) current++;
      const qv_vertex& v = m->vertices[c->vertex];
      qv_prepared_vertex& pv = b.vertices[current];
      QvVector3Sub(&pv.p, &v.p, &m->pivot);
      pv.map[0] = v.map.v[0], pv.map[1] = v.map.v[1];
      QvVector3Normalise(&pv.n, &c->normal);
      b.vertex_colours[current] = PackColour(v.colour);
      b.vertex_map[current] = c->vertex;
      g->nvertices++;
    }
    c->prepared = current;
  }
}

// Face corners to group-relative prepared vertex numbers.
void FaceCorners(const Work& w, const Block& b, uint32_t ngroups) {
  for (uint32_t gi = 0; gi < ngroups; gi++) {
    qv_prepared_group& grp = b.groups[gi];
    uint32_t first = uint32_t(grp.vertices - b.vertices);
    for (int f = 0; f < grp.nfaces; f++) {
      for (int i = 0; i < 3; i++) {
        grp.faces[f].vertices[i] = uint16_t(w.corners[3 * grp.face_map[f] + i].prepared - first);
      }
    }
  }
}

// False when nothing could be prepared (the model is then left as it was).
bool FullPreparation(qv_model* m) {
  if (!ValidateFaces(m)) return false;
  FacePlanes(m);
  Work w;
  if (!WorkBegin(w, m)) return false;
  SortFacesByMaterial(w.faces, w.nf);
  SortCornersByPosition(m, w.sorted, w.nc);
  SmoothCorners(w);

  SortCorners(m, w.sorted, w.nc);
  uint32_t nprepared = 0;
  for (WeldWalk walk{m, w.sorted, w.nc}; walk.index < w.nc; walk.index++) nprepared += walk.NewVertex();
  uint32_t ngroups = 1;
  for (int f = 1; f < w.nf; f++) ngroups += w.faces[f]->material != w.faces[f - 1]->material;

  Block b;
  if (!BlockFor(m, ngroups, nprepared, &b)) {
    QvScratchFree(w.scratch);
    return false;
  }
  BuildGroups(w, b);
  WeldVertices(w, b);
  FaceCorners(w, b, ngroups);
  QvScratchFree(w.scratch);
  for (uint32_t gi = 0; gi < ngroups; gi++) BuildEdges(m, &b.groups[gi]);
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

}  // namespace

void QvModelUpdate(qv_model* m, uint16_t flags) {
  if (m->flags & QV_MODF_NO_UPDATE) return;
  // Nothing is prepared for drawing until a renderer exists; it prepares
  // every registered model when it begins.
  if (!gQvDb.renderer) return;
  if (!m->nfaces || !m->nvertices || !m->faces || !m->vertices) {
    // A model whose source arrays went with an earlier preparation keeps its prepared data.
    if (m->prepared) return;
    QvFailure("QvModelUpdate: model has no faces or vertices (%s)", m->identifier ? m->identifier : "<NULL>");
    return;
  }
  if (flags & 0x0100) flags |= QV_MODU_POSITIONS;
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
  }
}
