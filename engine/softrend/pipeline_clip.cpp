// Geometry pipeline filters that cut primitives at the view volume and the
// user clip planes in homogeneous clip space, and split triangles spanning a
// large depth range into four, recursively.
#include <cmath>
#include <initializer_list>

#include "engine/softrend/pipeline_local.h"

namespace {

// Cuts lines and triangles against up to twelve planes and splits deep triangles, passing what is
// left to the next filter through QvPipeHandOn. A triangle goes through one ClipPolygon pass for
// each active plane named in its face record's outcode, then leaves as a fan; a line has its two
// ends moved along it. Subdivision halves edges recursively in clip space. Its clipping form drops
// parts that lie outside one plane and hands on parts that still straddle one, so a clip filter
// has to follow it in the chain.
constexpr qv_scalar kHairInside = kQvDegenerateLength;  // 2^-22
// Levels of splitting. Each level makes four parts, so one triangle can become at most 4^6 = 4096.
constexpr int kSubdivideBudget = 6;
constexpr int kMaxPolygon = 16;  // a triangle cut by all twelve planes has at most 15 vertices

// Signed distance outside a plane: view-volume planes 0-5, user planes 6-11.
inline qv_scalar Outside(const qv_screen_vertex& v, int plane) {
  // Positive means outside, and zero counts as inside. With x = 3 and w = 2, plane 1 gives 3 - 2 =
  // 1, outside, and plane 0 gives -3 - 2 = -5, inside.
  const qv_scalar x = v.w[QV_SV_X].f, y = v.w[QV_SV_Y].f, z = v.w[QV_SV_Z].f, w = v.w[QV_SV_W].f;
  switch (plane) {
    case 0:
      return -x - w;
    case 1:
      return x - w;
    case 2:
      return y - w;
    case 3:
      return -y - w;
    case 4:
      return z - w;
    case 5:
      return -z - w;
    default: {
      const qv_vector4& p = gQvPipe.state->clips[plane - 6].plane;
      // Negated because a user plane keeps the side where its equation is positive.
      return -(p.v[0] * x + p.v[1] * y + p.v[2] * z + p.v[3] * w);
    }
  }
}

// from + (to - from) t over the words of the clip mask.
inline void Interpolate(qv_screen_vertex* out, const qv_screen_vertex& from, const qv_screen_vertex& to, qv_scalar t) {
  uint32_t mask = gQvPipe.derived->clip_interpolation_mask;
  // Words missing from the mask are left as they were in out, so a caller must not read them from
  // a fresh vertex.
  for (int k = 1; k < QV_SV_WORDS; k++) {
    if (mask & (1u << k)) out->w[k].f = from.w[k].f + (to.w[k].f - from.w[k].f) * t;
  }
}

// The crossing of a view-volume plane lies exactly on it, or a hair inside.
inline void SnapToPlane(qv_screen_vertex* v, int plane) {
  const qv_scalar w = v->w[QV_SV_W].f;
  // Interpolation rounds, so the coordinate is set from w afterwards. Otherwise the new vertex
  // could land slightly outside the plane that made it.
  switch (plane) {
    case 0:
      v->w[QV_SV_X].f = kHairInside - w;
      break;
    case 1:
      v->w[QV_SV_X].f = w;
      break;
    case 2:
      v->w[QV_SV_Y].f = w;
      break;
    case 3:
      v->w[QV_SV_Y].f = kHairInside - w;
      break;
    case 4:
      v->w[QV_SV_Z].f = w;
      break;
    case 5:
      v->w[QV_SV_Z].f = kHairInside - w;
      break;
    default:
      break;
  }
}

inline void Crossing(qv_screen_vertex* out, const qv_screen_vertex& from, qv_scalar d_from, const qv_screen_vertex& to,
                     qv_scalar d_to, int plane) {
  // The two distances must not both be zero or have the same sign, or the division fails. With
  // d_from = -1 and d_to = 3, t is -1 / -4 = 0.25, a quarter of the way out.
  Interpolate(out, from, to, d_from / (d_from - d_to));
  SnapToPlane(out, plane);
  // Replaces the whole flag word. The mark tells ClipTriangle that this vertex has no screen
  // position yet.
  out->w[QV_SV_FLAGS].u = QV_SVF_NEW;
}

// One Sutherland-Hodgman pass over a closed polygon; returns the new count.
int ClipPolygon(const qv_screen_vertex* in, int n, qv_screen_vertex* out, int plane) {
  int m = 0;
  // Starting from the last vertex closes the polygon, so the edge from last to first is tested
  // too. n must be at least 1.
  const qv_screen_vertex* pred = &in[n - 1];
  qv_scalar d_pred = Outside(*pred, plane);
  for (int i = 0; i < n; i++) {
    const qv_screen_vertex& v = in[i];
    const qv_scalar d = Outside(v, plane);
    if (d_pred <= 0) {
      if (d <= 0) {
        out[m++] = v;
      } else {
        // Both calls to Crossing go from the inside vertex to the outside one. A neighbour that
        // walks the same edge the other way thus computes the same point, and no crack opens
        // between them.
        Crossing(&out[m++], *pred, d_pred, v, d, plane);
      }
    } else if (d <= 0) {
      // A vertex exactly on the plane is its own crossing, so no second copy is made. For A and B
      // inside and C outside, the pass gives CA, A, B, BC: four vertices.
      if (d < 0) Crossing(&out[m++], v, d, *pred, d_pred, plane);
      out[m++] = v;
    }
    pred = &v;
    d_pred = d;
  }
  return m;
}

// Planes in clipping order: far and near first, then the sides, then the user planes.
constexpr int kPlaneOrder[12] = {4, 5, 1, 0, 2, 3, 6, 7, 8, 9, 10, 11};

inline bool UserPlaneActive(int plane) {
  return plane < 6 || (gQvPipe.user_planes && gQvPipe.state->clips[plane - 6].type == PLANE);
}

template <bool Constants>
void ClipTriangle(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
                  const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  // Each form of the function has one static pair, and the fan below points into it. Later filters
  // must therefore not call back into the same form before the hand-on returns.
  static qv_screen_vertex buffers[2][kMaxPolygon];
  qv_screen_vertex* poly = buffers[0];
  qv_screen_vertex* spare = buffers[1];
  poly[0] = *a;
  poly[1] = *b;
  poly[2] = *c;
  int n = 3;
  for (int plane : kPlaneOrder) {
    if (!(rec->outcode & (1u << plane)) || !UserPlaneActive(plane)) continue;
    n = ClipPolygon(poly, n, spare, plane);
    // Nothing with an area is left, so the face is dropped.
    if (n < 3) return;
    qv_screen_vertex* t = poly;
    poly = spare;
    spare = t;
  }
  // Waits until the cutting is done, since the first vertex may have been replaced. Writing to
  // poly[0] is enough because it leads each triangle of the fan.
  if (Constants) QvPipeFaceComponents(face, rec->flags & QV_PFR_BACK, &poly[0]);
  for (int i = 0; i < n; i++) {
    // Vertices without these bits keep the screen position they came with.
    if (poly[i].w[QV_SV_FLAGS].u & (QV_SVF_NEW | QV_SVF_OUTSIDE_MASK)) {
      QvPipeProject(&poly[i], SoftRendScreenZBias());
      QvPipeWidenBounds(&poly[i]);
    }
  }
  // The polygon stays convex, so a fan covers it. Five vertices give (0, 1, 2), (0, 2, 3) and (0,
  // 3, 4).
  for (int i = 1; i + 1 < n; i++) QvPipeHandOn(self, &poly[0], &poly[i], &poly[i + 1], face, rec);
}

inline bool NeedsSubdivision(const qv_screen_vertex* a, const qv_screen_vertex* b, const qv_screen_vertex* c) {
  const qv_scalar za = std::fabs(a->w[QV_SV_Z].f), zb = std::fabs(b->w[QV_SV_Z].f), zc = std::fabs(c->w[QV_SV_Z].f);
  const qv_scalar lo = std::fmin(za, std::fmin(zb, zc)), hi = std::fmax(za, std::fmax(zb, zc));
  // Compares a ratio of depths, not a difference. With a factor of 0.8, depths from 7 to 10 are
  // split because 8 >= 7, and depths from 9 to 10 are not.
  return gQvPipe.subdivide_factor * hi >= lo;
}

// Midpoint of an edge: clip coordinates and the map and colour components.
inline void Midpoint(qv_screen_vertex* m, const qv_screen_vertex* p, const qv_screen_vertex* q) {
  // Halving before the division by w keeps the midpoint right in perspective. The flags and the
  // projected words are not filled here; Split has to set them.
  for (int k = QV_SV_X; k <= QV_SV_W; k++) m->w[k].f = (p->w[k].f + q->w[k].f) * 0.5f;
  for (int k = QV_SV_U; k <= QV_SV_B; k++) m->w[k].f = (p->w[k].f + q->w[k].f) * 0.5f;
}

void Subdivide(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
               const qv_prepared_face* face, const qv_pipe_face_record* rec, int budget);
void SubdivideClip(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
                   const qv_prepared_face* face, const qv_pipe_face_record* rec, int budget);

// Splits a triangle at its edge midpoints and goes on with the four parts.
// Midpoints are projected without the depth bias; with Clipped, only those
// inside everything, the others waiting for the clipper.
template <bool Clipped>
void Split(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
           const qv_prepared_face* face, const qv_pipe_face_record* rec, int budget) {
  qv_screen_vertex ab, bc, ca;
  Midpoint(&ab, a, b);
  Midpoint(&bc, b, c);
  Midpoint(&ca, c, a);
  for (qv_screen_vertex* m : {&ab, &bc, &ca}) {
    // Without clipping the triangle is inside the planes, and a midpoint of two inside points is
    // inside as well, so no test is needed.
    m->w[QV_SV_FLAGS].u = Clipped ? QvPipeOutcode(m) : QV_SVF_INSIDE_ALL;
    if ((m->w[QV_SV_FLAGS].u & QV_SVF_OUTSIDE_MASK) == 0) QvPipeProject(m, 0);
  }
  const auto next = Clipped ? SubdivideClip : Subdivide;
  // The parts keep the winding of the parent. They also share its face record, whose outcode may
  // name planes that a given part does not cross.
  next(self, &ab, &bc, &ca, face, rec, budget - 1);
  next(self, a, &ab, &ca, face, rec, budget - 1);
  next(self, b, &bc, &ab, face, rec, budget - 1);
  next(self, c, &ca, &bc, face, rec, budget - 1);
}

void Subdivide(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
               const qv_prepared_face* face, const qv_pipe_face_record* rec, int budget) {
  if (budget <= 0 || !NeedsSubdivision(a, b, c)) {
    QvPipeHandOn(self, a, b, c, face, rec);
    return;
  }
  Split<false>(self, a, b, c, face, rec, budget);
}

void SubdivideClip(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
                   const qv_prepared_face* face, const qv_pipe_face_record* rec, int budget) {
  const uint32_t o = a->w[QV_SV_FLAGS].u | b->w[QV_SV_FLAGS].u | c->w[QV_SV_FLAGS].u;
  // The bits are ORed, so an inside bit missing from the result is missing from all three
  // vertices.
  if ((o & QV_SVF_INSIDE_ALL) != QV_SVF_INSIDE_ALL) return;  // all three outside one plane
  // Parts wholly inside go over to the plain form with the budget they have left, which saves the
  // outcode work further down.
  if ((o & QV_SVF_OUTSIDE_MASK) == 0) {
    Subdivide(self, a, b, c, face, rec, budget);
    return;
  }
  if (budget <= 0 || !NeedsSubdivision(a, b, c)) {
    QvPipeHandOn(self, a, b, c, face, rec);
    return;
  }
  Split<true>(self, a, b, c, face, rec, budget);
}

}  // namespace

// Tolerance 0 gives 1 / 1.25 = 0.8, and higher values split more. At 125 the factor is 1, where
// each triangle splits until the budget runs out. The tolerance must stay below 625, where the
// divisor reaches zero.
qv_scalar QvPipeSubdivideFactor(int32_t tolerance) { return 1 / (1.25f - 0.002f * qv_scalar(tolerance)); }

void QvPipeFilterClip(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
                      const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  ClipTriangle<false>(self, a, b, c, face, rec);
}

void QvPipeFilterClipConstants(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b,
                               qv_screen_vertex* c, const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  ClipTriangle<true>(self, a, b, c, face, rec);
}

void QvPipeFilterClipLine(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex*,
                          const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  const uint32_t o = a->w[QV_SV_FLAGS].u | b->w[QV_SV_FLAGS].u;
  // Works on copies, since the given vertices may be shared with other primitives.
  qv_screen_vertex ends[2] = {*a, *b};
  for (int plane = 0; plane < 12; plane++) {
    if (!(o & (1u << plane)) || !UserPlaneActive(plane)) continue;
    const qv_scalar d0 = Outside(ends[0], plane), d1 = Outside(ends[1], plane);
    if (d0 > 0 && d1 > 0) return;
    const qv_screen_vertex from0 = ends[0], from1 = ends[1];  // Interpolate writes over its first vertex
    // At most one of these two lines runs, because both ends outside has returned already. With d1
    // = -1 and d0 = 3, the first end moves to a quarter of the way from the second.
    if (d0 > 0) Interpolate(&ends[0], ends[1], from0, d1 / (d1 - d0));
    if (d1 > 0) Interpolate(&ends[1], ends[0], from1, d0 / (d0 - d1));
  }
  for (qv_screen_vertex& e : ends) {
    QvPipeProject(&e, SoftRendScreenZBias());
    QvPipeWidenBounds(&e);
  }
  QvPipeHandOn(self, &ends[0], &ends[1], nullptr, face, rec);
}

void QvPipeFilterSubdivide(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
                           const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  Subdivide(self, a, b, c, face, rec, kSubdivideBudget);
}

void QvPipeFilterSubdivideClip(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b,
                               qv_screen_vertex* c, const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  SubdivideClip(self, a, b, c, face, rec, kSubdivideBudget);
}
