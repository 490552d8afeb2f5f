// Geometry pipeline, model level: draws a prepared model group by group
// through per-material stage lists (work arrays, culling, transform, face
// outcodes, components, face output) and the primitive chains that end in
// the library's block or the order tables, both built once per set-up.
#include <cstring>

#include "engine/math/qv_convert.h"
#include "engine/softrend/pipeline_local.h"
#include "engine/softrend/softrend_local.h"

namespace {

// What the stages of the group in progress need beyond the context.
struct ModelRun {
  qv_renderer* renderer;
  int32_t type;  // POINT, LINE or TRIANGLE
  bool buckets;  // order tables may be written: the vertex copy array is wanted
  // The address as allocated, before it is rounded up for alignment. ScratchRelease must hand back
  // this one, not the address of the first array.
  void* scratch;
  bool failed;  // the work arrays could not be had: the later stages must not run
};
// Shared by the stages because Stage drops the arguments it is called with. Together with gQvPipe
// it holds one render at a time, so a second render must not start inside a stage.
ModelRun gRun;

// ---------------------------------------------------------------- work arrays

constexpr uintptr_t Round16(uintptr_t n) { return (n + 15) & ~uintptr_t(15); }

// First stage of both lists. It takes one block from the scratchpad and cuts the group's work
// arrays from it in a fixed order. The use counts and the done marks start at zero; the face
// records and screen vertices are left as they come, so the cull stage has to write each record
// before another stage reads it.
void ScratchSetup() {
  const qv_prepared_group* g = gQvPipe.group;
  const uint32_t nv = g->nvertices, nf = g->nfaces;
  const bool lines = gRun.type == LINE, points = gRun.type == POINT;
  // Must add up the same arrays, with the same rounding, as the take calls below. For 10 vertices
  // and 6 faces with 4-byte records this is 16 + 32 bytes, then 10 screen vertices. That last term
  // is not rounded, which is why each optional array rounds size first.
  uint32_t size = Round16(nv) + Round16(nf * sizeof(qv_pipe_face_record)) + nv * sizeof(qv_screen_vertex);
  if (lines) size = Round16(size) + Round16(g->nedges + 1u);
  if (points) size = Round16(size) + Round16(nv);
  if (gRun.buckets) size = Round16(size) + nv * sizeof(qv_screen_vertex*);
  // Rounding the base up to a multiple of 16 can skip as many as 15 bytes at the front.
  size += 16;
  uint8_t* base = static_cast<uint8_t*>(QvScratchAllocate(size));
  gRun.scratch = base;
  if (!base) {
    QvScratchFree(base);  // the pad is marked borrowed even when it could not grow
    // Stops the stage loop in QvPipeModelRender, so neither the later stages nor ScratchRelease
    // run and the pad is not freed twice.
    gRun.failed = true;
    return;
  }
  uintptr_t p = Round16(reinterpret_cast<uintptr_t>(base));
  auto take = [&p](uint32_t bytes) {
    auto* at = reinterpret_cast<uint8_t*>(p);
    p = Round16(p + bytes);
    return at;
  };
  gQvPipe.use_counts = take(nv);
  for (uint32_t i = 0; i < nv; i++) gQvPipe.use_counts[i] = 0;
  gQvPipe.faces = reinterpret_cast<qv_pipe_face_record*>(take(nf * sizeof(qv_pipe_face_record)));
  gQvPipe.screen = reinterpret_cast<qv_screen_vertex*>(take(nv * sizeof(qv_screen_vertex)));
  // Cleared for each group so that no pointer into an earlier group's released scratch memory
  // survives when this render type needs no such array.
  gQvPipe.edge_done = nullptr;
  gQvPipe.point_done = nullptr;
  gQvPipe.copies = nullptr;
  if (lines) {
    // One more than the edge count, since edge numbers run from 1 to nedges and 0 is reserved.
    gQvPipe.edge_done = take(g->nedges + 1u);
    for (uint32_t i = 0; i <= g->nedges; i++) gQvPipe.edge_done[i] = 0;
    gQvPipe.edge_done[0] = 1;  // edge number 0 is a hidden edge
  }
  if (points) {
    gQvPipe.point_done = take(nv);
    for (uint32_t i = 0; i < nv; i++) gQvPipe.point_done[i] = 0;
  }
  if (gRun.buckets) {
    gQvPipe.copies = reinterpret_cast<qv_screen_vertex**>(take(nv * sizeof(qv_screen_vertex*)));
    for (uint32_t i = 0; i < nv; i++) gQvPipe.copies[i] = nullptr;
  }
}

void ScratchRelease() { QvScratchFree(gRun.scratch); }

// ---------------------------------------------------------------- culling

inline void Use(const qv_prepared_face& f) {
  // Adds one per face corner, so a vertex shared by three faces counts 3. FaceOutcodes takes the
  // same amounts off again for rejected faces, and a vertex whose count gets back to 0 is skipped
  // by the later vertex stages.
  for (uint16_t v : f.vertices) gQvPipe.use_counts[v]++;
}

// The clipping list's form without culling. It needs true counts, because FaceOutcodes subtracts
// from them.
void AllVisibleCounting() {
  const qv_prepared_group* g = gQvPipe.group;
  for (int f = 0; f < g->nfaces; f++) {
    gQvPipe.faces[f] = {0, QV_PFR_VISIBLE, 0};
    Use(g->faces[f]);
  }
}

// The on-screen list's form without culling. Nothing in that list lowers a count, so a plain 1 is
// enough, and it is set even for vertices that no face uses.
void AllVisibleOnScreen() {
  const qv_prepared_group* g = gQvPipe.group;
  for (int f = 0; f < g->nfaces; f++) gQvPipe.faces[f] = {0, QV_PFR_VISIBLE, 0};
  for (int i = 0; i < g->nvertices; i++) gQvPipe.use_counts[i] = 1;
}

// Front faces face the model-space eye: a point under perspective, a direction under parallel.
template <bool Perspective>
inline bool Front(const qv_prepared_face& f) {
  const qv_vector4& e = gQvPipe.eye;
  // The eye must already have been refreshed for the current projection. With normal (0, 0, 1) and
  // d = 2, a perspective eye at z = 5 gives 5 >= 2, a front face, while z = 1 gives a back face.
  // An edge-on face counts as front.
  const qv_scalar dot = f.n.v[0] * e.v[0] + f.n.v[1] * e.v[1] + f.n.v[2] * e.v[2];
  return Perspective ? dot >= f.d : dot >= 0;
}

// A back face gets flags 0, which the later face stages take as "skip", and adds nothing to the
// use counts. Vertices that only back faces use are therefore never transformed.
template <bool Perspective>
void OneSidedFaces() {
  const qv_prepared_group* g = gQvPipe.group;
  for (int f = 0; f < g->nfaces; f++) {
    const qv_prepared_face& face = g->faces[f];
    if (Front<Perspective>(face)) {
      gQvPipe.faces[f] = {0, QV_PFR_VISIBLE, 0};
      Use(face);
    } else {
      gQvPipe.faces[f] = {0, 0, 0};
    }
  }
}

// Keeps back faces visible and marks them, and also records on each vertex which sides use it. A
// vertex on the outline between a front and a back face gets both bits. The bits are or-ed in, so
// QvPipeOutcodeReset has to run earlier in both lists.
template <bool Perspective>
void TwoSidedFaces() {
  const qv_prepared_group* g = gQvPipe.group;
  for (int f = 0; f < g->nfaces; f++) {
    const qv_prepared_face& face = g->faces[f];
    const bool front = Front<Perspective>(face);
    gQvPipe.faces[f] = {0, uint8_t(front ? QV_PFR_VISIBLE : QV_PFR_VISIBLE | QV_PFR_BACK), 0};
    for (uint16_t v : face.vertices) {
      gQvPipe.use_counts[v]++;
      gQvPipe.screen[v].w[QV_SV_FLAGS].u |= front ? QV_SVF_FRONT : QV_SVF_BACK;
    }
  }
}

// The projection hint may change without the lists being rebuilt, so the
// sided stages read it once per group.
template <void (*Fallback)(), template <bool> class Sided>
void ByHint() {
  switch (gQvPipe.state->matrix.view_to_screen_hint) {
    case PERSPECTIVE:
      Sided<true>::Run();
      break;
    case PARALLEL:
      Sided<false>::Run();
      break;
    default:
      // With any other hint no facing test is made: each face is kept as a front face, and
      // two-sided vertices get no side bits.
      Fallback();
  }
}
// Wraps the function in a class template because ByHint takes a template as its parameter, and C++
// allows class templates there but not function templates.
template <bool P>
struct OneSided {
  static void Run() { OneSidedFaces<P>(); }
};
template <bool P>
struct TwoSided {
  static void Run() { TwoSidedFaces<P>(); }
};

// ---------------------------------------------------------------- faces

void FaceOutcodes() {
  const qv_prepared_group* g = gQvPipe.group;
  for (int f = 0; f < g->nfaces; f++) {
    qv_pipe_face_record& rec = gQvPipe.faces[f];
    // The vertices of a culled face may not have been transformed, so their flags must not be
    // read.
    if (rec.flags == 0) continue;
    const qv_prepared_face& face = g->faces[f];
    uint32_t o = 0;
    for (uint16_t v : face.vertices) o |= gQvPipe.screen[v].w[QV_SV_FLAGS].u;
    // The flags carry inside bits as well as outside bits. If an inside bit is missing from all
    // three vertices, the whole face lies beyond that plane and is rejected. Two vertices outside
    // different planes do not reject it, as the others supply the missing bits.
    if ((o & QV_SVF_INSIDE_ALL) != QV_SVF_INSIDE_ALL) {
      rec.flags = 0;
      // Undoes what Use added, so the component stages that follow spend no lighting on vertices
      // left without a face.
      for (uint16_t v : face.vertices) gQvPipe.use_counts[v]--;
    } else if (o & QV_SVF_OUTSIDE_MASK) {
      // At least one vertex is outside some plane, so the face goes to chain A, with the planes to
      // clip against in outcode.
      rec.flags |= QV_PFR_CLIP;
      rec.outcode = uint16_t(o & QV_SVF_OUTSIDE_MASK);
    }
  }
}

// A face enters its chain at the entry added last; an empty chain is the block alone.
inline void Emit(const qv_chain_entry* chain, int32_t count, int f) {
  const qv_prepared_group* g = gQvPipe.group;
  const qv_prepared_face* face = &g->faces[f];
  qv_screen_vertex* s = gQvPipe.screen;
  qv_screen_vertex *a = &s[face->vertices[0]], *b = &s[face->vertices[1]], *c = &s[face->vertices[2]];
  // Happens for triangles that need no conversion, sorting, constants or other filter. Lines and
  // points always have at least the filter that splits the face.
  if (count == 0) {
    gQvPipe.block->draw(gQvPipe.block, a, b, c);
    return;
  }
  const qv_chain_entry* e = &chain[count - 1];
  // The entry stores the filter under a general function type; it must be cast back to its real
  // type before the call, which would otherwise be undefined.
  reinterpret_cast<qv_pipe_filter_fn>(e->filter)(e, a, b, c, face, &gQvPipe.faces[f]);
}

void FaceOutput() {
  const qv_renderer_derived* d = gQvPipe.derived;
  for (int f = 0; f < gQvPipe.group->nfaces; f++) {
    const uint8_t flags = gQvPipe.faces[f].flags;
    if (!(flags & QV_PFR_VISIBLE)) continue;
    // The clipping list uses both chains: only faces that cross a plane pay for the clip filters.
    // Chain B must therefore be complete even for a model that is not wholly on screen.
    if (flags & QV_PFR_CLIP)
      Emit(d->chain_a, d->chain_count_a, f);
    else
      Emit(d->chain_b, d->chain_count_b, f);
  }
}

// The record is tested only after one-sided culling. The other cull stages mark each face visible,
// so the test would always pass.
template <bool VisibleOnly>
void FaceOutputOnScreen() {
  const qv_renderer_derived* d = gQvPipe.derived;
  for (int f = 0; f < gQvPipe.group->nfaces; f++) {
    if (VisibleOnly && !(gQvPipe.faces[f].flags & QV_PFR_VISIBLE)) continue;
    Emit(d->chain_b, d->chain_count_b, f);
  }
}

// ---------------------------------------------------------------- building the lists

template <void (*F)()>
void Stage(qv_object*, qv_renderer*) {
  // Gives a parameterless stage the signature of the stage lists. Each F has its own instantiation
  // and address, which SetupMatches relies on to recognise a stage.
  F();
}

// Appends to the lists and chains of a set-up, whose counts must be zero beforehand. A chain is
// built from its end: the filter added first runs last. The next pointers stay null until Link
// sets them.
struct Builder {
  qv_renderer_derived* d;
  void A(void (*f)(qv_object*, qv_renderer*)) { d->stages_a[d->stage_count_a++] = f; }
  void B(void (*f)(qv_object*, qv_renderer*)) { d->stages_b[d->stage_count_b++] = f; }
  void ChainA(qv_pipe_filter_fn f) { d->chain_a[d->chain_count_a++] = {QvPipeFilterEntry(f), nullptr}; }
  void ChainB(qv_pipe_filter_fn f) { d->chain_b[d->chain_count_b++] = {QvPipeFilterEntry(f), nullptr}; }
  void Both(qv_pipe_filter_fn f) {
    ChainA(f);
    ChainB(f);
  }
};

// The last filter before the block: order tables, conversion or nothing.
qv_pipe_filter_fn OutputFilter(const qv_primitive_block* block, bool to_tables) {
  const bool convert = (block->fixed_mask | block->integer_mask) != 0;
  // The inserting filters do their own conversion, so a chain gets one output filter at most. Null
  // means unsorted primitives go to the block in the renderer's own formats.
  if (to_tables) return convert ? QvPipeFilterInsertConverted : QvPipeFilterInsert;
  return convert ? QvPipeFilterConvert : nullptr;
}

// The cull stage of a list by cull type; AllVisible is the list's own form.
template <void (*AllVisible)()>
qv_stage_fn CullStage(int32_t cull) {
  if (cull == ONE_SIDED) return Stage<ByHint<AllVisible, OneSided>>;
  if (cull == TWO_SIDED) return Stage<ByHint<AllVisible, TwoSided>>;
  return Stage<AllVisible>;
}

// Used both to build the clipping list and to check it in SetupMatches, so the two cannot disagree
// on which stage belongs there.
qv_stage_fn TransformStage(const qv_renderer_state* s) {
  return (s->enable.enables & QV_ENBL_BOUNDS) ? Stage<QvPipeTransformOutcodesBounds> : Stage<QvPipeTransformOutcodes>;
}

void BuildStages(Builder& b, const qv_renderer_state* s) {
  const int32_t cull = s->cull.type;
  const bool two_sided = cull == TWO_SIDED;
  const bool bounds = (s->enable.enables & QV_ENBL_BOUNDS) != 0;
  const bool components = b.d->vertex_fn_count > 0;
  const bool geometry = s->surface.colour_source == GEOMETRY;

  b.A(Stage<ScratchSetup>);
  b.A(Stage<QvPipeOutcodeReset>);
  b.A(CullStage<AllVisibleCounting>(cull));
  // Must stay the fourth stage: SetupMatches looks for it at stages_a[3].
  b.A(TransformStage(s));
  b.A(Stage<FaceOutcodes>);
  // Placed after FaceOutcodes so that only vertices of surviving faces are lit.
  if (components) {
    if (two_sided)
      b.A(geometry ? Stage<QvPipeVertexComponentsTwoSidedGeometry> : Stage<QvPipeVertexComponentsTwoSided>);
    else
      b.A(geometry ? Stage<QvPipeVertexComponentsGeometry> : Stage<QvPipeVertexComponents>);
  }
  if (s->surface.force_front) b.A(Stage<QvPipeForceFront>);
  b.A(Stage<FaceOutput>);
  b.A(Stage<ScratchRelease>);

  b.B(Stage<ScratchSetup>);
  // Without two-sided culling nothing on this path gathers side bits in the flags word, so the
  // reset is left out.
  if (two_sided) b.B(Stage<QvPipeOutcodeReset>);
  b.B(CullStage<AllVisibleOnScreen>(cull));
  // Transform and components share one pass where possible. Two-sided components have no combined
  // form and need a second pass after the transform.
  if (components && !two_sided) {
    if (geometry)
      b.B(bounds ? Stage<QvPipeTransformComponentsGeometryBounds> : Stage<QvPipeTransformComponentsGeometry>);
    else
      b.B(bounds ? Stage<QvPipeTransformComponentsBounds> : Stage<QvPipeTransformComponents>);
  } else {
    b.B(bounds ? Stage<QvPipeTransformBounds> : Stage<QvPipeTransform>);
    if (components)
      b.B(geometry ? Stage<QvPipeVertexComponentsTwoSidedGeometry> : Stage<QvPipeVertexComponentsTwoSided>);
  }
  if (s->surface.force_front) b.B(Stage<QvPipeForceFront>);
  b.B(cull == ONE_SIDED ? Stage<FaceOutputOnScreen<true>> : Stage<FaceOutputOnScreen<false>>);
  b.B(Stage<ScratchRelease>);
}

// Adds filters in reverse of the order they run. For triangles with constants, a flat subdividing
// block, order tables, two-sided vertex components and an environment map, chain A runs SeamFix,
// RelightBack, SubdivideClip, ClipConstants, FlatCopy, Insert; chain B runs Subdivide and the
// constants filter in place of the two clipping ones.
void BuildChains(Builder& b, const qv_renderer_state* s, const qv_primitive_block* block, int32_t type,
                 bool to_tables) {
  const bool two_sided = s->cull.type == TWO_SIDED;
  const bool constants = b.d->primitive_fn_count > 0;
  const auto constants_filter = two_sided ? QvPipeFilterConstantsTwoSided : QvPipeFilterConstants;
  if (qv_pipe_filter_fn out = OutputFilter(block, to_tables)) b.Both(out);
  if (type == TRIANGLE) {
    if (constants) {
      if (block->flags & QV_PBF_FLAT) b.Both(QvPipeFilterFlatCopy);
      b.ChainA(QvPipeFilterClipConstants);
      b.ChainB(constants_filter);
    } else {
      b.ChainA(QvPipeFilterClip);
    }
    if (block->flags & QV_PBF_SUBDIVIDE) {
      b.ChainA(QvPipeFilterSubdivideClip);
      b.ChainB(QvPipeFilterSubdivide);
    }
  } else {
    if (type == LINE) {
      b.ChainA(QvPipeFilterClipLine);
      b.Both(QvPipeFilterEdgeSplit);
    } else {
      b.ChainA(QvPipeFilterPointsOutcode);
      b.ChainB(QvPipeFilterPoints);
    }
    // Added after the splitting filters and so run before them: the constants are worked out once
    // for the whole face, not again for each edge or point.
    if (constants) {
      b.Both(QvPipeFilterFlatCopy);
      b.Both(constants_filter);
    }
  }
  if (two_sided && b.d->vertex_fn_count > 0) b.Both(QvPipeFilterRelightBack);
  const int32_t mapping = s->surface.mapping_source;
  if (mapping == ENVIRONMENT_LOCAL || mapping == ENVIRONMENT_INFINITE) b.Both(QvPipeFilterSeamFix);
}

// Each entry hands on to the one added before it; the first to the block.
void Link(qv_chain_entry* chain, int32_t count, qv_primitive_block* block) {
  // The pointers lead into this very array, so a chain copied elsewhere with its set-up has to be
  // linked again before use.
  for (int32_t k = 0; k < count; k++) chain[k].next = k == 0 ? static_cast<void*>(block) : &chain[k - 1];
}

// The set-up must match where this render sends primitives and whether it
// widens the bounds: a set-up carried in a stored state from another kind of
// render, or built before the bounds were enabled, is rebuilt.
bool SetupMatches(const qv_renderer_derived* d, const qv_renderer_state* s, const qv_primitive_block* block,
                  bool to_tables) {
  // The count check guards the read of entry 3 and also turns away a set-up that was never built.
  if (d->stage_count_a < 4 || d->stages_a[3] != TransformStage(s)) return false;
  const qv_pipe_filter_fn want = OutputFilter(block, to_tables);
  const qv_pipe_filter_fn have =
      d->chain_count_b > 0 ? reinterpret_cast<qv_pipe_filter_fn>(d->chain_b[0].filter) : nullptr;
  const bool have_output =
      have == QvPipeFilterInsert || have == QvPipeFilterInsertConverted || have == QvPipeFilterConvert;
  // Entry 0 of chain B is the output filter if there is one. When none is wanted, entry 0 may
  // rightly be some other filter, so the set-up is refused only if an output filter sits there.
  return want ? have == want : !have_output;
}

uint32_t ConstantColour(const qv_state_surface& s) {
  const uint32_t alpha = uint32_t(ClampToInt32(double(s.opacity) * 256.0)) & 0xFF;
  // Replaces the top byte of the surface colour with the opacity: 0.5 gives 128, so colour
  // 0x112233 becomes 0x80112233.
  return (s.colour & 0xFFFFFF) | alpha << 24;
}

// The light-and-clip cache, then the matrix cache (which places the lights).
void CachesRefresh(const qv_renderer_state* s) {
  if (!gQvSoftRendCaches.light_clip_valid) {
    gQvPipe.user_planes = 0;
    for (const qv_state_clip& c : s->clips) gQvPipe.user_planes |= c.type == PLANE;
    QvPipeLightSetup();
    gQvSoftRendCaches.light_clip_valid = 1;
  }
  if (!gQvSoftRendCaches.matrix_valid) {
    QvPipeMatrixCacheRefresh();
    gQvSoftRendCaches.matrix_valid = 1;
  }
}

inline uint8_t Byte(qv_scalar v) {
  // Values past either end stick there: -3 gives 0, and a full component scaled to 256 gives 255
  // instead of wrapping to 0.
  const int32_t i = ClampToInt32(v);
  return uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
}

}  // namespace

// The component lists of d must be built already, since the choice of stages and filters depends
// on how many vertex and primitive functions it holds. Link has to follow before a chain is used.
void QvPipeModelSetup(qv_renderer_derived* d, const qv_renderer_state* s, const qv_primitive_block* block, int32_t type,
                      bool to_tables) {
  d->stage_count_a = d->stage_count_b = d->chain_count_a = d->chain_count_b = 0;
  Builder b{d};
  BuildStages(b, s);
  BuildChains(b, s, block, type, to_tables);
}

int QvPipeModelRender(qv_object* format, qv_renderer* r, const qv_prepared_model* model,
                      qv_renderer_state_stored* default_stored, int32_t type, bool on_screen) {
  qv_primitive_state* ps = SoftRendPrimitiveState(r);
  if (!ps) return QV_ERR_FAILED;
  const qv_primitive_state_dispatch* pd = QvPrimitiveStateDispatch(ps);
  qv_renderer_state* s = &r->state;
  gRun.renderer = r;
  gRun.type = type;
  gRun.failed = false;
  gQvPipe.state = s;
  gQvPipe.derived = &s->derived;
  // The bounds are widened in the context and written back after the last group, so a return on an
  // error skips the write-back.
  gQvPipe.min_x = s->bounds.min.v[0];
  gQvPipe.min_y = s->bounds.min.v[1];
  gQvPipe.max_x = s->bounds.max.v[0];
  gQvPipe.max_y = s->bounds.max.v[1];

  CachesRefresh(s);

  const qv_state_hidden_surface& hs = s->hidden_surface;
  const bool tables = hs.order_table && hs.heap;
  for (int gi = 0; gi < model->ngroups; gi++) {
    const qv_prepared_group* g = &model->groups[gi];
    gQvPipe.group = g;
    auto* stored = g->stored ? static_cast<qv_renderer_state_stored*>(g->stored) : default_stored;
    // A group without a stored state of its own takes the default one; with neither, it is drawn
    // with the state as it stands.
    if (stored) SoftRendStateRestore(r, stored, 0xFFFFFFFF);
    gQvPipe.stored = stored;

    // hs is a reference, so this reads the type in force after the group's state was restored.
    const bool sort = hs.type == BUCKET_SORT && tables;
    qv_primitive_block* block = nullptr;
    int block_changed = 0, ranges_changed = 0;
    if (int code = pd->renderBegin(ps, &block, &block_changed, &ranges_changed, sort, type)) return code;
    // Known only once renderBegin has supplied the block, unlike sort, which is passed to it.
    // Either one sends primitives to the order tables.
    const bool sorted = (block->flags & QV_PBF_SORTED) && hs.type == BUCKET_AND_BUFFER && tables;
    gQvPipe.block = block;
    gQvPipe.colour = ConstantColour(s->surface);
    gRun.buckets = sort || sorted;

    qv_renderer_derived* d = &s->derived;
    if (block_changed || ranges_changed || !d->lists_valid || !SetupMatches(d, s, block, sort || sorted)) {
      float offsets[QV_SV_WORDS], scales[QV_SV_WORDS];
      // Offset 0 and scale 1 leave a value unchanged; they stand for any word the query does not
      // fill.
      for (int k = 0; k < QV_SV_WORDS; k++) offsets[k] = 0, scales[k] = 1;
      pd->componentRangesQuery(ps, offsets, scales, QV_SV_WORDS);
      QvPipeComponentSetup(d, block, offsets, scales);
      QvPipeModelSetup(d, s, block, type, sort || sorted);
      d->lists_valid = 1;
    }
    // Done for each group even if the set-up is reused, as renderBegin may return a different
    // block.
    Link(d->chain_a, d->chain_count_a, block);
    Link(d->chain_b, d->chain_count_b, block);
    if (block->flags & QV_PBF_SUBDIVIDE) gQvPipe.subdivide_factor = QvPipeSubdivideFactor(block->subdivide_tolerance);

    // An empty group runs no stages, yet still goes through the save and renderEnd below so that
    // each renderBegin is paired.
    if (g->nvertices > 0 && g->nfaces > 0) {
      const int32_t n = on_screen ? d->stage_count_b : d->stage_count_a;
      const qv_stage_fn* stages = on_screen ? d->stages_b : d->stages_a;
      // ScratchSetup is the first stage, so a failure there ends the loop before anything touches
      // the missing arrays.
      for (int32_t k = 0; k < n && !gRun.failed; k++) stages[k](format, r);
    }
    if (gRun.failed) {
      pd->renderEnd(ps, block);
      return QV_ERR_NO_MEMORY;
    }

    if (stored) {
      // Keeps the set-up with the stored state, so the next group or render that restores it can
      // skip the rebuild if it still matches.
      SoftRendStateSave(r, stored, QV_PART_DERIVED);
      stored->derived.lists_valid = 1;
    }
    pd->renderEnd(ps, block);
  }
  s->bounds.min = {{gQvPipe.min_x, gQvPipe.min_y}};
  s->bounds.max = {{gQvPipe.max_x, gQvPipe.max_y}};
  return QV_OK;
}

int QvPipeLightVertices(qv_renderer* r, const void* positions, const void* normals, const void* colours, uint8_t* out,
                        const int32_t* index, int32_t position_stride, int32_t normal_stride, int32_t colour_stride,
                        int32_t out_stride, int32_t count) {
  qv_primitive_state* ps = SoftRendPrimitiveState(r);
  if (!ps) return QV_ERR_FAILED;
  const qv_primitive_state_dispatch* pd = QvPrimitiveStateDispatch(ps);
  qv_renderer_state* s = &r->state;
  gQvPipe.state = s;
  CachesRefresh(s);
  qv_primitive_block* block = nullptr;
  int block_changed = 0, ranges_changed = 0;
  if (int code = pd->renderBegin(ps, &block, &block_changed, &ranges_changed, 0, TRIANGLE)) return code;
  // The lighting lists ask for colour and alpha, ranged as bytes; they are
  // built apart so that the model set-up in the state stays as it is.
  static qv_renderer_derived lighting;
  float offsets[QV_SV_WORDS], scales[QV_SV_WORDS];
  for (int k = 0; k < QV_SV_WORDS; k++) offsets[k] = 0, scales[k] = 1;
  pd->componentRangesQuery(ps, offsets, scales, QV_SV_WORDS);
  // Replaces the library's ranges for the colour words: a component of 0.5 comes out as 128, ready
  // for Byte.
  for (int k = QV_SV_A; k <= QV_SV_B; k++) offsets[k] = 0, scales[k] = 256.0f;
  // A copy, so the masks can be changed without touching the library's block. With no constant
  // components, all four are produced per vertex.
  qv_primitive_block wanted = *block;
  wanted.vertex_mask = QV_COMP_A | QV_COMP_R | QV_COMP_G | QV_COMP_B;
  wanted.constant_mask = 0;
  // QvPipeVertexComponentsRun works from the context's set-up, so the lighting one is swapped in
  // for the loop and the former one put back at the end.
  qv_renderer_derived* saved = gQvPipe.derived;
  gQvPipe.derived = &lighting;
  QvPipeComponentSetup(&lighting, &wanted, offsets, scales);

  const uint32_t plain = ConstantColour(s->surface);
  const auto* p = static_cast<const uint8_t*>(positions);
  const auto* n = static_cast<const uint8_t*>(normals);
  const auto* c = static_cast<const uint8_t*>(colours);
  // The count is checked first so that an empty run does not read the table.
  if (index && count > 0) out += ptrdiff_t(index[0]) * out_stride;
  for (int32_t k = 0; k < count; k++) {
    const auto* point = reinterpret_cast<const qv_vector3*>(p);
    const auto* normal = reinterpret_cast<const qv_vector3*>(n);
    uint32_t colour = plain;
    // Copied by bytes because the caller's stride need not keep colour words aligned; the write to
    // out does the same.
    if (c) std::memcpy(&colour, c, sizeof colour);
    // Zeroed for each vertex, so nothing carries over from the one before.
    qv_screen_vertex v{};
    QvPipeVertexComponentsRun(point, nullptr, normal, colour, &v);
    // As a colour word: alpha, red, green, blue from the top byte down.
    const uint32_t word = uint32_t(Byte(v.w[QV_SV_A].f)) << 24 | uint32_t(Byte(v.w[QV_SV_R].f)) << 16 |
                          uint32_t(Byte(v.w[QV_SV_G].f)) << 8 | Byte(v.w[QV_SV_B].f);
    std::memcpy(out, &word, sizeof word);
    // With an index table the next output place is the next entry's; the last
    // vertex reads no entry past the table.
    if (index) {
      // Moves by the difference between entries, which may be negative: with index {2, 5, 3} and a
      // stride of 4, out starts at +8, then moves by +12 and by -8.
      if (k + 1 < count) out += ptrdiff_t(index[k + 1] - index[k]) * out_stride;
    } else {
      out += out_stride;
    }
    p += position_stride;
    n += normal_stride;
    if (c) c += colour_stride;
  }
  gQvPipe.derived = saved;
  pd->renderEnd(ps, block);
  return QV_OK;
}
