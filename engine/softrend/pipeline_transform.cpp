// Geometry pipeline, geometric half: the matrix cache and model-space eye,
// vertex transform to clip space with view-volume and user-plane outcodes,
// projection to the screen, force-front and the box test of whole models.
#include <cmath>

#include "engine/softrend/pipeline_local.h"

// Turns prepared model vertices into screen vertices and classifies whole boxes against the view
// volume, with gQvPipe as the shared working state. A caller sets gQvPipe.state, then the matrix
// cache derives the inverse, the combined matrix and the eye, and the transform variants read that
// combined matrix for each used vertex. Outcode variants need QvPipeOutcodeReset first, because
// they XOR onto the flag word. The bounds variants widen a rectangle whose start values must
// already be in gQvPipe.
qv_pipe_context gQvPipe;

namespace {

constexpr qv_scalar kForceFrontEpsilon = 1.1920929e-07f;  // 2^-23

// Evaluates a plane in clip space, so it is valid once ToClip has filled X to W.
inline qv_scalar PlaneDot(const qv_vector4& p, const qv_screen_vertex* v) {
  return p.v[0] * v->w[QV_SV_X].f + p.v[1] * v->w[QV_SV_Y].f + p.v[2] * v->w[QV_SV_Z].f + p.v[3] * v->w[QV_SV_W].f;
}

// Points are row vectors with an implied w of 1, which is why row 3 of the matrix is added
// unscaled as the translation.
inline void ToClip(qv_screen_vertex* sv, const qv_vector3& p, const qv_matrix4& m) {
  for (int j = 0; j < 4; j++) {
    sv->w[QV_SV_X + j].f = p.v[0] * m.m[0][j] + p.v[1] * m.m[1][j] + p.v[2] * m.m[2][j] + m.m[3][j];
  }
}

void Unit(qv_vector3* dst, const qv_vector3* src) { QvVector3Normalise(dst, src); }

// Transform of every used vertex; Outcodes projects only vertices inside
// everything, Bounds widens the screen rectangle with projected vertices.
template <bool Outcodes, bool Bounds>
void TransformGroup() {
  const qv_scalar bias = SoftRendScreenZBias();
  QvPipeForEachUsedVertex([bias](int, qv_screen_vertex* sv, const qv_prepared_vertex& pv) {
    ToClip(sv, pv.p, gQvPipe.model_to_screen);
    // The XOR with QV_SVF_INSIDE_ALL leaves just the bits of failed tests: a vertex failing only
    // the first x test flips 0x00020002. A second pass without a reset would flip those bits back.
    if (Outcodes) {
      // Onto the reset word, keeping the culling's front and back bits.
      sv->w[QV_SV_FLAGS].u ^= QvPipeOutcode(sv) ^ QV_SVF_INSIDE_ALL;
      if (sv->w[QV_SV_FLAGS].u & QV_SVF_OUTSIDE_MASK) return;  // projected after clipping
    }
    QvPipeProject(sv, bias);
    // With outcodes on, a vertex outside some plane has already returned, so it adds nothing to
    // the rectangle here.
    if (Bounds) QvPipeWidenBounds(sv);
  });
}

// Computes no outcodes and leaves the flag word alone; every used vertex is projected, so each
// needs a nonzero w. Components run last, on the already projected vertex.
template <bool GeometryColour, bool Bounds>
void TransformComponentsGroup() {
  const qv_prepared_group* g = gQvPipe.group;
  const qv_scalar bias = SoftRendScreenZBias();
  QvPipeForEachUsedVertex([g, bias](int i, qv_screen_vertex* sv, const qv_prepared_vertex& pv) {
    ToClip(sv, pv.p, gQvPipe.model_to_screen);
    QvPipeProject(sv, bias);
    if (Bounds) QvPipeWidenBounds(sv);
    const uint32_t colour = GeometryColour ? g->vertex_colours[i] : gQvPipe.colour;
    QvPipeVertexComponentsRun(&pv.p, pv.map, &pv.n, colour, sv);
  });
}

}  // namespace

// Leaves model_to_screen_valid as it is; callers that rely on the flag set it themselves.
void QvPipeModelToScreenRefresh() {
  QvMatrix4Mul34(&gQvPipe.model_to_screen, &gQvPipe.state->matrix.model_to_view, &gQvPipe.state->matrix.view_to_screen);
}

// Expects gQvPipe.state to be set. The two flags skip the inverse and the product when they are
// still valid, while the eye is derived afresh on each call.
void QvPipeMatrixCacheRefresh() {
  const qv_renderer_state* s = gQvPipe.state;
  const qv_matrix34& m = s->matrix.model_to_view;
  if (!gQvSoftRendCaches.inverse_model_to_view_valid) {
    QvMatrix34Inverse(&gQvPipe.inverse_model_to_view, &m);
    gQvSoftRendCaches.inverse_model_to_view_valid = 1;
  }
  if (!gQvSoftRendCaches.model_to_screen_valid) {
    QvPipeModelToScreenRefresh();
    gQvSoftRendCaches.model_to_screen_valid = 1;
  }
  const qv_matrix34& inv = gQvPipe.inverse_model_to_view;
  qv_vector4& eye = gQvPipe.eye;
  const bool perspective = s->matrix.view_to_screen_hint == PERSPECTIVE;
  const bool parallel = s->matrix.view_to_screen_hint == PARALLEL;
  if (s->matrix.model_to_view_hint == LENGTH_PRESERVING && perspective) {
    // For a length-preserving matrix the inverse rotation is the transpose, so the eye is the
    // negated translation dotted with each row. With no rotation and a translation of (0, 0, -5)
    // the eye is (0, 0, 5, 1).
    for (int i = 0; i < 3; i++) {
      eye.v[i] = -(m.m[3][0] * m.m[i][0] + m.m[3][1] * m.m[i][1] + m.m[3][2] * m.m[i][2]);
    }
    eye.v[3] = 1;
  } else if (s->matrix.model_to_view_hint == LENGTH_PRESERVING && parallel) {
    // In a parallel view the eye is a direction, hence w is 0. The third column of a rotation
    // equals the third row of its inverse, the row the general parallel case reads.
    eye = {{m.m[0][2], m.m[1][2], m.m[2][2], 0}};
  } else if (perspective) {
    eye = {{inv.m[3][0], inv.m[3][1], inv.m[3][2], 1}};
  } else if (parallel) {
    eye = {{inv.m[2][0], inv.m[2][1], inv.m[2][2], 0}};
  } else {
    // Without a usable projection hint the eye is the clip-space z direction (0, 0, 1, 0) carried
    // back to model space, which is row 2 of the full inverse. Its w may be any value.
    QvPipeModelToScreenRefresh();
    qv_matrix4 inverse;
    QvMatrix4Inverse(&inverse, &gQvPipe.model_to_screen);
    eye = {{inverse.m[2][0], inverse.m[2][1], inverse.m[2][2], inverse.m[2][3]}};
  }
  const qv_vector3 e = {{eye.v[0], eye.v[1], eye.v[2]}};
  Unit(&gQvPipe.eye_direction, &e);
  // With DONT_CARE the previous model_to_environment stays in place and must not be read as
  // current.
  if (s->matrix.view_to_environment_hint != DONT_CARE) {
    QvMatrix34Mul(&gQvPipe.model_to_environment, &m, &s->matrix.view_to_environment);
  }
  QvPipeLightPlacement();
}

// Tests the box in model space by pulling the planes back through m, so no corner has to be
// transformed. A box outside the volume but not wholly behind one single plane still gives
// PARTIAL.
int32_t QvPipeBoxTest(const qv_matrix4* m, const qv_bounds3* box) {
  qv_vector4 planes[6 + kQvMaxClipPlanes];
  int n = 0;
  for (int j = 0; j < 3; j++) {
    for (int sign = 1; sign >= -1; sign -= 2) {
      // Column 3 plus or minus column j gives w + x >= 0 and w - x >= 0 as model-space planes, and
      // likewise for y and z.
      for (int i = 0; i < 4; i++) planes[n].v[i] = m->m[i][3] + qv_scalar(sign) * m->m[i][j];
      n++;
    }
  }
  for (const qv_state_clip& c : gQvPipe.state->clips) {
    if (c.type == PLANE) QvMatrix4TransposeApply(&planes[n++], &c.plane, m);
  }
  bool all_inside = true;
  for (int k = 0; k < n; k++) {
    const qv_vector4& p = planes[k];
    // Per plane, far takes the corner furthest along the normal and near the opposite one. For
    // plane (1, 0, 0, -2), x from 0 to 1 gives far -1 and REJECT, 1 to 3 gives near -1 and
    // PARTIAL, 3 to 4 gives near 1 and no objection.
    qv_scalar far = p.v[3], near = p.v[3];
    for (int i = 0; i < 3; i++) {
      far += p.v[i] * (p.v[i] > 0 ? box->max.v[i] : box->min.v[i]);
      near += p.v[i] * (p.v[i] > 0 ? box->min.v[i] : box->max.v[i]);
    }
    if (far < 0) return REJECT;
    // Written as a negation so that a NaN also denies ACCEPT.
    if (!(near >= 0)) all_inside = false;
  }
  return all_inside ? ACCEPT : PARTIAL;
}

// Replaces gQvPipe.state as a side effect and refreshes the combined matrix alone, not the inverse
// or the eye.
int32_t QvPipeBoundsTest(const qv_renderer_state* state, const qv_bounds3* box) {
  gQvPipe.state = state;
  if (!gQvSoftRendCaches.model_to_screen_valid) {
    QvPipeModelToScreenRefresh();
    gQvSoftRendCaches.model_to_screen_valid = 1;
  }
  return QvPipeBoxTest(&gQvPipe.model_to_screen, box);
}

// The box holds three minima and then three maxima in 16.16 fixed point, so 98304 becomes 1.5.
int32_t QvPipeBoundsTestFixed(const qv_renderer_state* state, const int32_t* box) {
  gQvPipe.state = state;
  qv_bounds3 b;
  for (int i = 0; i < 3; i++) {
    b.min.v[i] = qv_scalar(box[i]) / 65536.0f;
    b.max.v[i] = qv_scalar(box[3 + i]) / 65536.0f;
  }
  QvPipeModelToScreenRefresh();
  return QvPipeBoxTest(&gQvPipe.model_to_screen, &b);
}

// Each failed plane test XORs its pair: the inside bit clears, the outside bit sets.
uint32_t QvPipeViewOutcode(qv_scalar x, qv_scalar y, qv_scalar z, qv_scalar w) {
  // Each axis accepts -w <= x < w, so a vertex on the upper limit fails and one on the lower
  // passes. Passing both tests needs w > 0, which keeps the divide in QvPipeProject away from zero
  // for inside vertices.
  uint32_t f = QV_SVF_INSIDE_ALL;
  if (w <= x) f ^= 0x00020002;
  if (!(x >= -w)) f ^= 0x00010001;
  if (y >= w) f ^= 0x00040004;
  if (!(y >= -w)) f ^= 0x00080008;
  if (z >= w) f ^= 0x00100010;
  if (!(z >= -w)) f ^= 0x00200020;
  return f;
}

uint32_t QvPipeOutcode(const qv_screen_vertex* v) {
  uint32_t f = QvPipeViewOutcode(v->w[QV_SV_X].f, v->w[QV_SV_Y].f, v->w[QV_SV_Z].f, v->w[QV_SV_W].f);
  if (gQvPipe.user_planes) {
    for (int j = 0; j < kQvMaxClipPlanes; j++) {
      const qv_state_clip& c = gQvPipe.state->clips[j];
      // A point exactly on a user plane counts as inside. Plane 0 flips 0x00400040 and plane 1
      // flips 0x00800080.
      if (c.type == PLANE && PlaneDot(c.plane, v) < 0) f ^= 0x00400040u << j;
    }
  }
  return f;
}

// Needs a nonzero w and gQvPipe.derived. The clip coordinates are left unchanged, so clipping can
// still use them; the bias goes to depth alone.
void QvPipeProject(qv_screen_vertex* v, qv_scalar bias) {
  const qv_renderer_derived* s = gQvPipe.derived;
  const qv_scalar rw = 1 / v->w[QV_SV_W].f;
  v->w[QV_SV_SX].f = s->component_scales[QV_SV_SX] * v->w[QV_SV_X].f * rw + s->component_offsets[QV_SV_SX];
  v->w[QV_SV_SY].f = s->component_scales[QV_SV_SY] * v->w[QV_SV_Y].f * rw + s->component_offsets[QV_SV_SY];
  v->w[QV_SV_SZ].f = s->component_scales[QV_SV_SZ] * v->w[QV_SV_Z].f * rw + s->component_offsets[QV_SV_SZ] + bias;
}

void QvPipeWidenBounds(const qv_screen_vertex* v) {
  const qv_scalar x = v->w[QV_SV_SX].f, y = v->w[QV_SV_SY].f;
  if (x > gQvPipe.max_x) gQvPipe.max_x = x;
  if (x < gQvPipe.min_x) gQvPipe.min_x = x;
  if (y > gQvPipe.max_y) gQvPipe.max_y = y;
  if (y < gQvPipe.min_y) gQvPipe.min_y = y;
}

// Covers every vertex of the group, used or not.
void QvPipeOutcodeReset() {
  for (int i = 0; i < gQvPipe.group->nvertices; i++) gQvPipe.screen[i].w[QV_SV_FLAGS].u = QV_SVF_INSIDE_ALL;
}

void QvPipeTransformOutcodes() { TransformGroup<true, false>(); }
void QvPipeTransformOutcodesBounds() { TransformGroup<true, true>(); }
void QvPipeTransform() { TransformGroup<false, false>(); }
void QvPipeTransformBounds() { TransformGroup<false, true>(); }
void QvPipeTransformComponents() { TransformComponentsGroup<false, false>(); }
void QvPipeTransformComponentsGeometry() { TransformComponentsGroup<true, false>(); }
void QvPipeTransformComponentsBounds() { TransformComponentsGroup<false, true>(); }
void QvPipeTransformComponentsGeometryBounds() { TransformComponentsGroup<true, true>(); }

// Must follow a transform, since it reads W and overwrites the depths written there. At w = 1, z
// becomes 1 - 2^-23, still just below w and so within the upper z limit.
void QvPipeForceFront() {
  QvPipeForEachUsedVertex([](int, qv_screen_vertex* sv, const qv_prepared_vertex&) {
    sv->w[QV_SV_SZ].f = 0;
    sv->w[QV_SV_Z].f = sv->w[QV_SV_W].f - kForceFrontEpsilon;
  });
}
