// The software renderer's geometry pipeline: the renderer values it reads,
// its module-wide context and caches, the vertex stages (transform, outcodes,
// projection, lighting and components) and the primitive filters (clipping,
// subdivision, per-primitive fix-ups and the final conversion) that end in
// the primitive library's block.
#pragma once

#include <cstdint>

#include "engine/core/qv_token.h"
#include "engine/math/qv_math.h"
#include "engine/render/qv_order_table.h"
#include "engine/render/qv_prepared_model.h"
#include "engine/render/qv_primitive.h"
#include "engine/render/qv_renderer.h"

static_assert(PLANE == 225 && DIRECT == 208 && POINT == 209 && SPOT == 210);
static_assert(POINT_LOCAL_1 == 433 && POINT_LOCAL_2 == 434 && VIEW == 176 && MODEL == 177);
static_assert(GEOMETRY == 46 && ENVIRONMENT_LOCAL == 183 && ENVIRONMENT_INFINITE == 184);
static_assert(GEOMETRY_MAP == 185 && GEOMETRY_X == 186 && GEOMETRY_Y == 187 && GEOMETRY_Z == 188);
static_assert(LENGTH_PRESERVING == 237 && PERSPECTIVE == 241 && PARALLEL == 242 && DONT_CARE == 246);
static_assert(LINE == 266 && TRIANGLE == 267 && ACCEPT == 276);

// Per-face record of the current group.
struct qv_pipe_face_record {
  uint16_t outcode;  // planes to clip against
  uint8_t flags;     // QV_PFR_*
  uint8_t _pad;
};
enum : uint8_t { QV_PFR_BACK = 1, QV_PFR_CLIP = 2, QV_PFR_VISIBLE = 4 };

// ---------------------------------------------------------------- filters
// A filter of a primitive chain, kept in a chain entry as a qv_pipeline_fn.
// It hands a primitive on to the entry's next: another entry, or for the
// chain's first entry the current block. Lines leave c NULL, points b and c.
using qv_pipe_filter_fn = void (*)(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b,
                                   qv_screen_vertex* c, const qv_prepared_face* face, const qv_pipe_face_record* rec);

inline qv_pipeline_fn QvPipeFilterEntry(qv_pipe_filter_fn fn) { return reinterpret_cast<qv_pipeline_fn>(fn); }
void QvPipeHandOn(const qv_chain_entry* self, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
                  const qv_prepared_face* face, const qv_pipe_face_record* rec);

// ---------------------------------------------------------------- components
// Writes its words of the screen vertex from a model point, its map
// coordinates, a normal and a colour word; kept in the renderer's derived
// data as a qv_pipeline_fn.
using qv_pipe_component_fn = void (*)(const qv_vector3* p, const qv_scalar* map, const qv_vector3* n, uint32_t colour,
                                      qv_screen_vertex* out);

// ---------------------------------------------------------------- lights
struct qv_pipe_light;
// One light's share: index functions add to *acc, colour functions to acc[0..2] (R, G, B).
using qv_pipe_index_light_fn = void (*)(const qv_pipe_light* l, const qv_vector3* p, const qv_vector3* n,
                                        const qv_vector3* eye, qv_scalar* acc);
using qv_pipe_colour_light_fn = void (*)(const qv_pipe_light* l, const qv_vector3* p, const qv_vector3* n,
                                         const qv_vector3* eye, uint32_t colour, qv_scalar* acc);

struct qv_pipe_light {
  int32_t type;
  qv_vector3 position;   // in the lighting space
  qv_vector3 direction;  // in the lighting space; DIRECT: times 1/ac
  qv_vector3 half;       // DIRECT: unit(direction + eye direction)
  qv_scalar inverse_ac;
  qv_pipe_index_light_fn index_fn;
  qv_pipe_colour_light_fn colour_fn;
  const qv_state_light* part;
};

// ---------------------------------------------------------------- context
struct qv_pipe_context {
  const qv_renderer_state* state;  // the renderer's current state
  qv_renderer_derived* derived;    // the model set-up in use
  qv_primitive_block* block;
  qv_renderer_state_stored* stored;  // the renderer's last restored stored state
  uint32_t colour;                   // constant colour word

  // Current group and its work arrays.
  const qv_prepared_group* group;
  uint8_t* use_counts;
  qv_pipe_face_record* faces;
  qv_screen_vertex* screen;
  uint8_t* edge_done;
  uint8_t* point_done;

  // Screen rectangle covered (minimum and maximum SX, SY).
  qv_scalar min_x, min_y, max_x, max_y;

  // Matrix cache; the renderer's part changes clear its validity flags.
  qv_matrix34 inverse_model_to_view;
  qv_matrix4 model_to_screen;
  qv_vector4 eye;  // model space: point (w 1) or direction (w 0)
  qv_vector3 eye_direction;
  qv_matrix34 model_to_environment;

  // Light-and-clip cache.
  int user_planes;  // some clip part is a PLANE
  qv_pipe_light lights[kQvMaxLights];
  int model_lights, view_lights;  // model-space lights first
  int single_light;               // exactly one light: model space, DIRECT

  qv_scalar subdivide_factor;
  qv_screen_vertex** copies;  // heap copies of the group's screen vertices (order tables)
};

extern qv_pipe_context gQvPipe;

// Calls f(index, screen vertex, prepared vertex) for each vertex of the
// current group that some visible face uses.
template <typename F>
inline void QvPipeForEachUsedVertex(F f) {
  const qv_prepared_group* g = gQvPipe.group;
  for (int i = 0; i < g->nvertices; i++) {
    if (gQvPipe.use_counts[i] != 0) f(i, &gQvPipe.screen[i], g->vertices[i]);
  }
}

// ---------------------------------------------------------------- transform and projection
void QvPipeModelToScreenRefresh();  // model-to-view x view-to-screen
// Inverse, model-to-screen, eye, eye direction, model-to-environment, then the light placement.
void QvPipeMatrixCacheRefresh();
// Classifies a box in model space: PARTIAL, ACCEPT or REJECT.
int32_t QvPipeBoxTest(const qv_matrix4* m, const qv_bounds3* box);
// The renderer's box tests of a model in model space. The float form
// refreshes the model-to-screen matrix when its cache is invalid and marks it
// valid; the fixed form (six 16.16 values, minimum then maximum) recomputes it
// every time and leaves the cache flag alone.
int32_t QvPipeBoundsTest(const qv_renderer_state* state, const qv_bounds3* box);
int32_t QvPipeBoundsTestFixed(const qv_renderer_state* state, const int32_t* box);
// Flags word of a clip-space vertex: view-volume planes, and the user planes when any is set.
uint32_t QvPipeOutcode(const qv_screen_vertex* v);
// SX, SY, SZ from X, Y, Z, W with the given depth bias (the renderer's
// screen-depth bias everywhere but at subdivision midpoints).
void QvPipeProject(qv_screen_vertex* v, qv_scalar bias);
void QvPipeWidenBounds(const qv_screen_vertex* v);

// Vertex stages over the current group (vertices with a use count).
void QvPipeOutcodeReset();
void QvPipeTransformOutcodes();
void QvPipeTransformOutcodesBounds();
void QvPipeTransform();
void QvPipeTransformBounds();
// Transform without outcodes combined with the per-vertex components.
void QvPipeTransformComponents();          // surface colour
void QvPipeTransformComponentsGeometry();  // vertex colours
void QvPipeTransformComponentsBounds();
void QvPipeTransformComponentsGeometryBounds();
void QvPipeForceFront();

// ---------------------------------------------------------------- lighting and components
void QvPipeLightSetup();      // builds the light records from the LIGHT parts
void QvPipeLightPlacement();  // places model-space lights in the model's space
// Clip mask, ranges, scaled map matrix and both component lists for the block.
void QvPipeComponentSetup(qv_renderer_derived* derived, const qv_primitive_block* block, const qv_scalar* offsets,
                          const qv_scalar* scales);
// Runs the per-vertex component list of the set-up in use.
void QvPipeVertexComponentsRun(const qv_vector3* p, const qv_scalar* map, const qv_vector3* n, uint32_t colour,
                               qv_screen_vertex* out);
// Per-vertex component stages: surface or vertex colours, one- or two-sided.
void QvPipeVertexComponents();
void QvPipeVertexComponentsGeometry();
void QvPipeVertexComponentsTwoSided();
void QvPipeVertexComponentsTwoSidedGeometry();
// Per-primitive components of a face into out (normal negated when negate is set).
void QvPipeFaceComponents(const qv_prepared_face* face, int negate, qv_screen_vertex* out);

// ---------------------------------------------------------------- filters
// A copy of a screen vertex in the number formats of the block's masks.
void QvPipeConvertVertex(qv_screen_vertex* out, const qv_screen_vertex* in);
qv_scalar QvPipeSubdivideFactor(int32_t tolerance);
void QvPipeFilterClip(const qv_chain_entry*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                      const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterClipConstants(const qv_chain_entry*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                               const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterClipLine(const qv_chain_entry*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                          const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterSubdivide(const qv_chain_entry*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                           const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterSubdivideClip(const qv_chain_entry*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                               const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterSeamFix(const qv_chain_entry*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                         const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterRelightBack(const qv_chain_entry*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                             const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterConstants(const qv_chain_entry*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                           const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterConstantsTwoSided(const qv_chain_entry*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                                   const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterFlatCopy(const qv_chain_entry*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                          const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterEdgeSplit(const qv_chain_entry*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                           const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterPoints(const qv_chain_entry*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                        const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterPointsOutcode(const qv_chain_entry*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                               const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterConvert(const qv_chain_entry*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                         const qv_prepared_face*, const qv_pipe_face_record*);
// Order-table insertion of a point, line or triangle (as many vertices as
// are given), plain or converting; the last filter of a sorting chain.
void QvPipeFilterInsert(const qv_chain_entry*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                        const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterInsertConverted(const qv_chain_entry*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                                 const qv_prepared_face*, const qv_pipe_face_record*);

// The application's insert function (HIDDEN_SURFACE V1INSERT_FUNCTION_P) is
// the scene's primitive insert callback.
using qv_pipe_insert_fn = qv_primitive_insert_cbfn;

// ---------------------------------------------------------------- models
// Builds the stage lists and both chains of d for the block, the primitive
// type and whether primitives go to the order tables.
void QvPipeModelSetup(qv_renderer_derived* d, const qv_renderer_state* s, const qv_primitive_block* block, int32_t type,
                      bool to_tables);
// Draws a prepared model group by group: the clipping path, or the on-screen
// path for a model known to lie inside the view volume. 0, the error of the
// library's renderBegin, or 4099 when a group's work arrays could not be had
// from the scratchpad (the bounds part then stays as it was).
int QvPipeModelRender(qv_object* format, qv_renderer* r, const qv_prepared_model* model,
                      qv_renderer_state_stored* default_stored, int32_t type, bool on_screen);
// Lights count vertices into colour words (alpha, red, green, blue bytes from
// the top down) at out, one every out_stride bytes, or with an index table at
// index[k] x out_stride from out. Colours NULL: the constant colour. 0, or
// the error of the library's renderBegin.
int QvPipeLightVertices(qv_renderer* r, const void* positions, const void* normals, const void* colours, uint8_t* out,
                        const int32_t* index, int32_t position_stride, int32_t normal_stride, int32_t colour_stride,
                        int32_t out_stride, int32_t count);
