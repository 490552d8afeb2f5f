// Cutting a model by a plane into a kept and a lost model.
#include "cars/crush/model_cutting.h"

#include <cmath>

#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "platform/platform.h"
#include "services/actor_helpers.h"
#include "services/random.h"

namespace {

// Bounds for the weight in AddCutVertex, so that a new vertex stays off both ends of its edge.
constexpr float kLeast_cut_fraction = 0.0001f;
constexpr float kMost_cut_fraction = 0.9999f;
constexpr uint16_t kCut_model_flags = QV_MODF_UPDATEABLE | QV_MODF_STORED_GEOMETRY;

// One crossing edge and the vertex it gets in each model.
struct tCut_edge {
  // Source vertex numbers, in the order of the face that met the edge first.
  uint16_t a, b;
  // Zero until every crossing edge is known, since cut vertices are numbered after the side's own
  // vertices.
  uint16_t kept_vertex, lost_vertex;
};

// Scratch tables refilled by each cut and shared by the helpers below, so only one cut may run at
// a time.
tCut_edge gCut_edges[kMax_cut_edges];
int gCut_edge_count;
// Per source vertex: 1 on the lost side, and its number in its side's model.
uint8_t gVertex_lost[kMax_cut_model_vertices];
// Each side counts from 0: vertices that fall kept, lost, kept get the numbers 0, 0, 1.
uint16_t gVertex_number[kMax_cut_model_vertices];
// Signed: above 0 on the kept side.
float gVertex_distance[kMax_cut_model_vertices];

// The edge's entry, added when new; -1 when the table is full.
int FindOrAddCutEdge(uint16_t a, uint16_t b) {
  // Either direction matches, so two faces sharing an edge share its cut vertex and no crack opens
  // between them.
  for (int i = 0; i < gCut_edge_count; ++i) {
    const tCut_edge& e = gCut_edges[i];
    if ((e.a == a && e.b == b) || (e.a == b && e.b == a)) return i;
  }
  if (gCut_edge_count == kMax_cut_edges) return -1;
  gCut_edges[gCut_edge_count] = {a, b, 0, 0};
  return gCut_edge_count++;
}

// The vertex alone on its side of a face of mixed code.
int LoneCorner(int code) {
  // Needs a mixed code, as 0 and 7 would fall through to corner 2. Codes 3 and 4 belong there.
  switch (code) {
    case 1:
    case 6:
      return 0;
    case 2:
    case 5:
      return 1;
    default:
      return 2;
  }
}

// One bit per corner, set when it is lost: corners 0 and 2 lost give 1 + 4 = 5, so corner 1 is the
// lone one.
int FaceCode(const qv_face& f) {
  return gVertex_lost[f.vertices[0]] | gVertex_lost[f.vertices[1]] << 1 | gVertex_lost[f.vertices[2]] << 2;
}

// The new vertex of a crossing edge: near where the plane meets it, the tear
// jittered, never at either end.
void AddCutVertex(qv_vertex* out, const qv_vertex& a, const qv_vertex& b, float s_a, float s_b) {
  const float r = ScalarRandomFloat(-kCut_tear_jitter, kCut_tear_jitter);
  // The weight of a. With s_a = 3, s_b = -1 and no jitter it is 1/4, a quarter of the way from b
  // to a, where the distance is 0. The ends lie on different sides, so the divisor is not 0.
  float t = std::fabs((r + s_b) / (s_a - s_b));
  if (!(t > 0)) t = kLeast_cut_fraction;
  if (t >= 1) t = kMost_cut_fraction;
  *out = {};
  for (int k = 0; k < 3; ++k) out->p.v[k] = b.p.v[k] * (1 - t) + a.p.v[k] * t;
  for (int k = 0; k < 2; ++k) out->map.v[k] = b.map.v[k] * (1 - t) + a.map.v[k] * t;
}

void AddCutFace(qv_model* model, int* count, const qv_face& source, uint16_t v0, uint16_t v1, uint16_t v2) {
  // There is no bounds check: the face count the model was allocated with must already cover this
  // face.
  qv_face& f = model->faces[(*count)++];
  f = {};
  f.vertices[0] = v0;
  f.vertices[1] = v1;
  f.vertices[2] = v2;
  f.material = source.material;
  f.smoothing = source.smoothing;
}

// Writes one source face into the model of one side. A mixed face gives the
// lone corner's side one triangle and the other side two.
void AddSideFaces(qv_model* model, int* count, const qv_face& f, int lost_side) {
  const int code = FaceCode(f);
  if (code == 0 || code == 7) {
    if ((code == 7) == (lost_side != 0))
      AddCutFace(model, count, f, gVertex_number[f.vertices[0]], gVertex_number[f.vertices[1]],
                 gVertex_number[f.vertices[2]]);
    return;
  }
  const int i = LoneCorner(code);
  // Going round from the lone corner in the face's own order keeps the winding of the new
  // triangles.
  const int j = (i + 1) % 3;
  const int k = (i + 2) % 3;
  const uint16_t vi = f.vertices[i], vj = f.vertices[j], vk = f.vertices[k];
  // The counting pass has already entered both edges, so the lookup finds them and never returns
  // -1 here.
  const tCut_edge& ij = gCut_edges[FindOrAddCutEdge(vi, vj)];
  const tCut_edge& ik = gCut_edges[FindOrAddCutEdge(vi, vk)];
  const uint16_t nij = lost_side ? ij.lost_vertex : ij.kept_vertex;
  const uint16_t nik = lost_side ? ik.lost_vertex : ik.kept_vertex;
  if ((gVertex_lost[vi] != 0) == (lost_side != 0)) {
    AddCutFace(model, count, f, gVertex_number[vi], nij, nik);
  } else {
    // The other side keeps a four-cornered piece, split along the line from the first cut vertex
    // to vk.
    AddCutFace(model, count, f, nij, gVertex_number[vj], gVertex_number[vk]);
    AddCutFace(model, count, f, nij, gVertex_number[vk], nik);
  }
}

// Works in passes: sort the vertices by side, count faces and collect crossing edges, allocate to
// those exact counts, then fill in vertices, cut vertices and faces. A null lost builds the kept
// model only.
int CutModelSides(const qv_model* model, qv_model** kept, qv_model** lost, const float plane[4],
                  const char* too_many_vertices) {
  if (model->nvertices > kMax_cut_model_vertices) PDFatalError(too_many_vertices);
  int side_vertices[2] = {0, 0};
  for (int v = 0; v < model->nvertices; ++v) {
    const qv_vector3& p = model->vertices[v].p;
    gVertex_distance[v] = plane[0] * p.v[0] + plane[1] * p.v[1] + plane[2] * p.v[2] - plane[3];
    // A vertex exactly on the plane counts as lost.
    gVertex_lost[v] = gVertex_distance[v] > 0 ? 0 : 1;
    gVertex_number[v] = uint16_t(side_vertices[gVertex_lost[v]]++);
  }
  gCut_edge_count = 0;
  int side_faces[2] = {0, 0};
  for (int n = 0; n < model->nfaces; ++n) {
    const qv_face& f = model->faces[n];
    const int code = FaceCode(f);
    if (code == 0 || code == 7) {
      ++side_faces[code == 7];
      continue;
    }
    const int i = LoneCorner(code);
    // A full edge table ends the cut before anything is allocated, leaving the caller's pointers
    // untouched.
    if (FindOrAddCutEdge(f.vertices[i], f.vertices[(i + 1) % 3]) < 0 ||
        FindOrAddCutEdge(f.vertices[i], f.vertices[(i + 2) % 3]) < 0)
      return 0;
    // Must agree with what AddSideFaces writes: with only corner 0 lost, the lost side gets one
    // face and the kept side two.
    ++side_faces[gVertex_lost[f.vertices[i]]];
    side_faces[!gVertex_lost[f.vertices[i]]] += 2;
  }

  qv_model* out[2] = {nullptr, nullptr};
  const int sides = lost ? 2 : 1;
  for (int s = 0; s < sides; ++s) {
    // Each side has its own copy of every cut vertex, hence the whole edge count on top.
    out[s] = QvModelAllocate(model->identifier, side_vertices[s] + gCut_edge_count, side_faces[s]);
    out[s]->flags |= kCut_model_flags;
  }
  for (int v = 0; v < model->nvertices; ++v) {
    qv_model* m = out[gVertex_lost[v]];
    if (!m) continue;
    qv_vertex& copy = m->vertices[gVertex_number[v]];
    copy.p = model->vertices[v].p;
    copy.map = model->vertices[v].map;
  }
  for (int e = 0; e < gCut_edge_count; ++e) {
    tCut_edge& edge = gCut_edges[e];
    // Cut vertices follow the side's own: with 5 kept vertices, edge 2 becomes kept vertex 7.
    edge.kept_vertex = uint16_t(side_vertices[0] + e);
    edge.lost_vertex = uint16_t(side_vertices[1] + e);
    qv_vertex cut;
    AddCutVertex(&cut, model->vertices[edge.a], model->vertices[edge.b], gVertex_distance[edge.a],
                 gVertex_distance[edge.b]);
    // The jitter is drawn once per edge and the result goes to both models, so their torn borders
    // match.
    out[0]->vertices[edge.kept_vertex] = cut;
    if (out[1]) out[1]->vertices[edge.lost_vertex] = cut;
  }
  for (int s = 0; s < sides; ++s) {
    int count = 0;
    for (int n = 0; n < model->nfaces; ++n) AddSideFaces(out[s], &count, model->faces[n], s);
  }
  SetVertexColoursWhite(out, sides);
  for (int s = 0; s < sides; ++s) QvModelAdd(out[s]);
  *kept = out[0];
  if (lost) *lost = out[1];
  return 1;
}

}  // namespace

int CutModel(const qv_model* model, qv_model** kept, qv_model** lost, const float plane[4]) {
  return CutModelSides(model, kept, lost, plane,
                       "By the death spanners of Mars, there's a lot of vertices on that model.");
}

int CutModelLevel(const qv_model* model, qv_model** kept, const float plane[4]) {
  return CutModelSides(model, kept, nullptr, plane, "But lo, there's a lot of vertices on that model.");
}
