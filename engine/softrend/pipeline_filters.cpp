// Geometry pipeline filters between the faces and the primitive library:
// the environment-map seam fix, back-face relighting, per-primitive
// components, the flat copy, edges and points out of faces, and the
// conversion of screen vertices to the number formats the library takes.
#include <cmath>
#include <initializer_list>

#include "engine/math/qv_convert.h"
#include "engine/softrend/pipeline_local.h"

namespace {

// Each filter takes a primitive of one to three vertices, makes one change and passes the result
// on through QvPipeHandOn, which calls the next chain entry or, at the end, the block's draw
// function. The seam fix, relighting and conversion change copies on the stack, while the
// constants and the flat copy write into the vertices they are given. Edges and points use the
// done marks in gQvPipe so that a shared one goes out once; nothing here clears these marks, so
// they must be reset before a new group.
template <bool Outcodes>
void Points(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
            const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  for (int k = 0; k < 3; k++) {
    const int i = face->vertices[k];
    if (gQvPipe.point_done[i]) continue;
    qv_screen_vertex* v = k == 0 ? a : k == 1 ? b : c;
    // Comes before the marking. A point outside is left unmarked and simply tested again by the
    // next face that uses it.
    if (Outcodes && (v->w[QV_SV_FLAGS].u & QV_SVF_OUTSIDE_MASK)) continue;
    gQvPipe.point_done[i] = 1;
    QvPipeHandOn(self, v, nullptr, nullptr, face, rec);
  }
}

template <bool TwoSided>
void Constants(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
               const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  // Writes into the first vertex in place, even if it belongs to the group's shared array. The
  // values hold until another face with the same first vertex comes through, so a stage that
  // stores primitives has to copy them.
  QvPipeFaceComponents(face, TwoSided && (rec->flags & QV_PFR_BACK), a);
  QvPipeHandOn(self, a, b, c, face, rec);
}

}  // namespace

// Integer words win over fixed ones; conversions truncate and clamp.
void QvPipeConvertVertex(qv_screen_vertex* out, const qv_screen_vertex* in) {
  const qv_primitive_block* block = gQvPipe.block;
  *out = *in;
  // Words in neither mask keep the float bits copied above.
  for (int k = 0; k < QV_SV_WORDS; k++) {
    const uint32_t bit = 1u << k;
    if (block->integer_mask & bit) {
      out->w[k].i = ClampToInt32(in->w[k].f);
    } else if (block->fixed_mask & bit) {
      out->w[k].i = RealToFixed(in->w[k].f);
    }
  }
}

void QvPipeHandOn(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
                  const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  // The last entry points at the primitive block instead of another entry, so this comparison must
  // come before the cast below.
  if (self->next == gQvPipe.block) {
    gQvPipe.block->draw(gQvPipe.block, a, b, c);
    return;
  }
  const auto* next = static_cast<const qv_chain_entry*>(self->next);
  // The entry stores an untyped filter pointer; anything put there must really have the filter
  // signature.
  reinterpret_cast<qv_pipe_filter_fn>(next->filter)(next, a, b, c, face, rec);
}

void QvPipeFilterSeamFix(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
                         const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  // A full turn of the map spans this range, so two vertices more than half of it apart are taken
  // to lie on either side of the seam.
  const qv_scalar range = std::fabs(gQvPipe.derived->component_scales[QV_SV_U]), h = range / 2;
  const qv_scalar u0 = a->w[QV_SV_U].f, u1 = b->w[QV_SV_U].f, u2 = c->w[QV_SV_U].f;
  const qv_scalar d10 = u1 - u0, d21 = u2 - u1, d02 = u0 - u2;
  if (d10 >= -h && d10 <= h && d21 >= -h && d21 <= h && d02 >= -h && d02 <= h) {
    QvPipeHandOn(self, a, b, c, face, rec);
    return;
  }
  // Neighbouring faces may need the old coordinate of a shared vertex, so the shift is made on
  // copies.
  qv_screen_vertex v[3] = {*a, *b, *c};
  if (d10 > h || d02 < -h) v[0].w[QV_SV_U].f += range;
  // With range 1 and u of 0.9, 0.1 and 0.95, d10 is -0.8, so the second vertex becomes 1.1 and the
  // triangle spans 0.2 instead of 0.85.
  if (d10 < -h || d21 > h) v[1].w[QV_SV_U].f += range;
  if (d21 < -h || d02 > h) v[2].w[QV_SV_U].f += range;
  QvPipeHandOn(self, &v[0], &v[1], &v[2], face, rec);
}

void QvPipeFilterRelightBack(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
                             const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  if (!(rec->flags & QV_PFR_BACK)) {
    QvPipeHandOn(self, a, b, c, face, rec);
    return;
  }
  const qv_prepared_group* g = gQvPipe.group;
  const bool geometry = gQvPipe.state->surface.colour_source == GEOMETRY;
  qv_screen_vertex v[3] = {*a, *b, *c};
  for (int k = 0; k < 3; k++) {
    // A vertex used by back faces alone was already lit with its normal turned round. One used by
    // both sides holds the front result and needs the other one here.
    if ((v[k].w[QV_SV_FLAGS].u & (QV_SVF_FRONT | QV_SVF_BACK)) != (QV_SVF_FRONT | QV_SVF_BACK)) continue;
    // Pairs each vertex with the face's own index, so this filter has to run before clipping or
    // subdivision replaces or reorders vertices.
    const int i = face->vertices[k];
    const qv_prepared_vertex& pv = g->vertices[i];
    const qv_vector3 n = {{-pv.n.v[0], -pv.n.v[1], -pv.n.v[2]}};
    const uint32_t colour = geometry ? g->vertex_colours[i] : gQvPipe.colour;
    QvPipeVertexComponentsRun(&pv.p, pv.map, &n, colour, &v[k]);
  }
  QvPipeHandOn(self, &v[0], &v[1], &v[2], face, rec);
}

void QvPipeFilterConstants(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
                           const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  Constants<false>(self, a, b, c, face, rec);
}

void QvPipeFilterConstantsTwoSided(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b,
                                   qv_screen_vertex* c, const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  Constants<true>(self, a, b, c, face, rec);
}

void QvPipeFilterFlatCopy(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
                          const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  const uint32_t mask = gQvPipe.block->flat_mask;
  for (qv_screen_vertex* v : {b, c}) {
    // Lines and points arrive with null in the unused places.
    if (!v) continue;
    // The two masks tested by value are short cuts; any other mix of words goes through the loop.
    if (mask == 0x400) {
      v->w[QV_SV_A] = a->w[QV_SV_A];
    } else if (mask == 0x3800) {
      v->w[QV_SV_R] = a->w[QV_SV_R];
      v->w[QV_SV_G] = a->w[QV_SV_G];
      v->w[QV_SV_B] = a->w[QV_SV_B];
    } else {
      for (int k = 0; k < QV_SV_WORDS; k++) {
        if (mask & (1u << k)) v->w[k] = a->w[k];
      }
    }
  }
  QvPipeHandOn(self, a, b, c, face, rec);
}

void QvPipeFilterEdgeSplit(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
                           const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  // The first vertex is repeated to close the triangle, so edge k runs from ends[k] to ends[k +
  // 1].
  qv_screen_vertex* ends[4] = {a, b, c, a};
  for (int k = 0; k < 3; k++) {
    const uint16_t edge = face->edges[k];
    if (gQvPipe.edge_done[edge]) continue;
    gQvPipe.edge_done[edge] = 1;
    QvPipeHandOn(self, ends[k], ends[k + 1], nullptr, face, rec);
  }
}

void QvPipeFilterPoints(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
                        const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  Points<false>(self, a, b, c, face, rec);
}

void QvPipeFilterPointsOutcode(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b,
                               qv_screen_vertex* c, const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  Points<true>(self, a, b, c, face, rec);
}

void QvPipeFilterConvert(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
                         const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  // These copies last until the hand-on returns. Filters that read floats must come before this
  // one, as converted words hold integers.
  qv_screen_vertex v[3];
  qv_screen_vertex* in[3] = {a, b, c};
  qv_screen_vertex* out[3] = {nullptr, nullptr, nullptr};
  for (int k = 0; k < 3; k++) {
    if (!in[k]) continue;
    QvPipeConvertVertex(&v[k], in[k]);
    out[k] = &v[k];
  }
  QvPipeHandOn(self, out[0], out[1], out[2], face, rec);
}
