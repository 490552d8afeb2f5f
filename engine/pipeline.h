// The software renderer's geometry pipeline: the renderer values it reads,
// its module-wide context and caches, the vertex stages (transform, outcodes,
// projection, lighting and components) and the primitive filters (clipping,
// subdivision, per-primitive fix-ups and the final conversion) that end in
// the primitive library's block.
#pragma once

#include <cstdint>

#include "engine/qv_math.h"
#include "engine/qv_model.h"
#include "engine/qv_primitive.h"
#include "engine/qv_token.h"

static_assert(PLANE == 225 && DIRECT == 208 && POINT == 209 && SPOT == 210);
static_assert(POINT_LOCAL_1 == 433 && POINT_LOCAL_2 == 434 && VIEW == 176 && MODEL == 177);
static_assert(GEOMETRY == 46 && ENVIRONMENT_LOCAL == 183 && ENVIRONMENT_INFINITE == 184);
static_assert(GEOMETRY_MAP == 185 && GEOMETRY_X == 186 && GEOMETRY_Y == 187 && GEOMETRY_Z == 188);
static_assert(LENGTH_PRESERVING == 237 && PERSPECTIVE == 241 && PARALLEL == 242 && DONT_CARE == 246);
static_assert(LINE == 266 && TRIANGLE == 267 && ACCEPT == 276);

constexpr int kQvPipeMaxLights = 16;
constexpr int kQvPipeClipPlanes = 6;

// ---------------------------------------------------------------- renderer values read
struct qv_pipe_light_part {
  int32_t type;   // NONE, DIRECT, POINT, SPOT, POINT_LOCAL_1, POINT_LOCAL_2
  int32_t space;  // MODEL or VIEW
  qv_vector3 position;
  qv_vector3 direction;
  uint32_t colour;  // 0x00RRGGBB
  qv_scalar spot_outer, spot_inner;  // cosines of the cone angles
  qv_scalar attenuation_l, attenuation_c, attenuation_q;
};

struct qv_pipe_clip_part {
  int32_t type;  // NONE or PLANE
  qv_vector4 plane;  // in the homogeneous screen space of the model-to-screen matrix
};

// The parts of the renderer's current state that the pipeline reads.
struct qv_pipe_state {
  int32_t cull_type;
  uint32_t colour;
  qv_scalar opacity, ambient, diffuse, specular, specular_power;
  int32_t lighting, force_front, colour_source, mapping_source;
  qv_matrix23 map_matrix;
  qv_matrix34 model_to_view;
  qv_matrix4 view_to_screen;
  qv_matrix34 view_to_environment;
  int32_t model_to_view_hint, view_to_screen_hint, view_to_environment_hint;
  uint32_t enable;
  qv_pipe_light_part lights[kQvPipeMaxLights];
  qv_pipe_clip_part clips[kQvPipeClipPlanes];
};

// ---------------------------------------------------------------- screen-vertex flags
enum : uint32_t {
  QV_SVF_INSIDE_ALL = 0x0FFF0000,  // every plane's inside bit
  QV_SVF_OUTSIDE_MASK = 0x00000FFF,
  QV_SVF_NEW = 0x20000000,    // made by the clipper, still to be projected
  QV_SVF_BACK = 0x40000000,   // used by a back face
  QV_SVF_FRONT = 0x80000000,  // used by a front face
};

// Per-face record of the current group.
struct qv_pipe_face_record {
  uint16_t outcode;  // planes to clip against
  uint8_t flags;     // QV_PFR_*
  uint8_t _pad;
};
enum : uint8_t { QV_PFR_BACK = 1, QV_PFR_CLIP = 2, QV_PFR_VISIBLE = 4 };

// ---------------------------------------------------------------- filters
// A chain entry. A filter hands a primitive on by calling its next entry;
// lines leave c NULL, points b and c. The last entry draws into the block.
struct qv_pipe_filter;
using qv_pipe_filter_fn = void (*)(const qv_pipe_filter* self, qv_screen_vertex* a, qv_screen_vertex* b,
                                   qv_screen_vertex* c, const qv_prepared_face* face,
                                   const qv_pipe_face_record* rec);
struct qv_pipe_filter {
  qv_pipe_filter_fn fn;
  const qv_pipe_filter* next;
};

inline void QvPipeHandOn(const qv_pipe_filter* self, qv_screen_vertex* a, qv_screen_vertex* b,
                         qv_screen_vertex* c, const qv_prepared_face* face, const qv_pipe_face_record* rec) {
  self->next->fn(self->next, a, b, c, face, rec);
}

// Entry that draws through the current block; the next of every chain's first entry.
extern const qv_pipe_filter kQvPipeBlockEntry;

// ---------------------------------------------------------------- components
// Writes its words of the screen vertex from a model point, its map
// coordinates, a normal and a colour word.
using qv_pipe_component_fn = void (*)(const qv_vector3* p, const qv_scalar* map, const qv_vector3* n,
                                      uint32_t colour, qv_screen_vertex* out);

struct qv_pipe_component_list {
  int count;
  qv_pipe_component_fn fn[8];
};

// Model set-up derived from the surface settings and the block.
struct qv_pipe_setup {
  qv_pipe_component_list vertex_list;     // per vertex
  qv_pipe_component_list primitive_list;  // per primitive
  qv_scalar offsets[QV_SV_WORDS];
  qv_scalar scales[QV_SV_WORDS];
  uint32_t clip_mask;  // words that clipping interpolates
  qv_scalar map[6];    // scaled map matrix: s00 s01 s10 s11 s20 s21
  qv_scalar subdivide_factor;
};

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
  const qv_pipe_light_part* part;
};

// ---------------------------------------------------------------- context
struct qv_pipe_context {
  const qv_pipe_state* state;  // the renderer's current state
  qv_pipe_setup* setup;
  qv_primitive_block* block;
  uint32_t colour;  // constant colour word

  // Current group and its work arrays.
  const qv_prepared_group* group;
  uint8_t* use_counts;
  qv_pipe_face_record* faces;
  qv_screen_vertex* screen;
  uint8_t* edge_done;
  uint8_t* point_done;

  // Screen rectangle covered (minimum and maximum SX, SY).
  qv_scalar min_x, min_y, max_x, max_y;

  // Matrix cache.
  qv_matrix34 inverse_model_to_view;
  int inverse_valid;
  qv_matrix4 model_to_screen;
  int model_to_screen_valid;
  qv_vector4 eye;  // model space: point (w 1) or direction (w 0)
  qv_vector3 eye_direction;
  qv_matrix34 model_to_environment;

  // Light-and-clip cache.
  int user_planes;  // some clip part is a PLANE
  qv_pipe_light lights[kQvPipeMaxLights];
  int model_lights, view_lights;  // model-space lights first
  int single_light;               // exactly one light: model space, DIRECT

  qv_scalar z_bias;  // added to every projected SZ but that of subdivision midpoints
};

extern qv_pipe_context gQvPipe;

// ---------------------------------------------------------------- transform and projection
// Screen-depth bias by level: 0..6 give 0, -1.5 ... -9; any other level 0.
qv_scalar QvPipeZBiasForLevel(uint32_t level);
void QvPipeModelToScreenRefresh();  // model-to-view x view-to-screen
// Inverse, model-to-screen, eye, eye direction, model-to-environment, then the light placement.
void QvPipeMatrixCacheRefresh();
// Classifies a box in model space: PARTIAL, ACCEPT or REJECT.
int32_t QvPipeBoxTest(const qv_matrix4* m, const qv_bounds3* box);
// Flags word of a clip-space point against the view volume alone.
uint32_t QvPipeViewOutcode(qv_scalar x, qv_scalar y, qv_scalar z, qv_scalar w);
// Flags word of a clip-space vertex: view-volume planes, and the user planes when any is set.
uint32_t QvPipeOutcode(const qv_screen_vertex* v);
// SX, SY, SZ from X, Y, Z, W with the given depth bias.
void QvPipeProject(qv_screen_vertex* v, qv_scalar bias);
void QvPipeWidenBounds(const qv_screen_vertex* v);

// Vertex stages over the current group (vertices with a use count).
void QvPipeOutcodeReset();
void QvPipeTransformOutcodes();
void QvPipeTransformOutcodesBounds();
void QvPipeTransform();
void QvPipeTransformBounds();
// Transform without outcodes combined with the per-vertex components.
void QvPipeTransformComponents();             // surface colour
void QvPipeTransformComponentsGeometry();     // vertex colours
void QvPipeTransformComponentsBounds();
void QvPipeTransformComponentsGeometryBounds();
void QvPipeForceFront();

// ---------------------------------------------------------------- lighting and components
void QvPipeLightSetup();      // builds the light records from the LIGHT parts
void QvPipeLightPlacement();  // places model-space lights in the model's space
// Clip mask, ranges, scaled map matrix and both component lists for the block.
void QvPipeComponentSetup(qv_pipe_setup* setup, const qv_primitive_block* block, const qv_scalar* offsets,
                          const qv_scalar* scales);
void QvPipeComponentsRun(const qv_pipe_component_list* list, const qv_vector3* p, const qv_scalar* map,
                         const qv_vector3* n, uint32_t colour, qv_screen_vertex* out);
// Per-vertex component stages: surface or vertex colours, one- or two-sided.
void QvPipeVertexComponents();
void QvPipeVertexComponentsGeometry();
void QvPipeVertexComponentsTwoSided();
void QvPipeVertexComponentsTwoSidedGeometry();
// Per-primitive components of a face into out (normal negated when negate is set).
void QvPipeFaceComponents(const qv_prepared_face* face, int negate, qv_screen_vertex* out);

// ---------------------------------------------------------------- filters
qv_scalar QvPipeSubdivideFactor(int32_t tolerance);
void QvPipeFilterClip(const qv_pipe_filter*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                      const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterClipConstants(const qv_pipe_filter*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                               const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterClipLine(const qv_pipe_filter*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                          const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterSubdivide(const qv_pipe_filter*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                           const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterSubdivideClip(const qv_pipe_filter*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                               const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterSeamFix(const qv_pipe_filter*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                         const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterRelightBack(const qv_pipe_filter*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                             const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterConstants(const qv_pipe_filter*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                           const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterConstantsTwoSided(const qv_pipe_filter*, qv_screen_vertex*, qv_screen_vertex*,
                                   qv_screen_vertex*, const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterFlatCopy(const qv_pipe_filter*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                          const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterEdgeSplit(const qv_pipe_filter*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                           const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterPoints(const qv_pipe_filter*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                        const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterPointsOutcode(const qv_pipe_filter*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                               const qv_prepared_face*, const qv_pipe_face_record*);
void QvPipeFilterConvert(const qv_pipe_filter*, qv_screen_vertex*, qv_screen_vertex*, qv_screen_vertex*,
                         const qv_prepared_face*, const qv_pipe_face_record*);
