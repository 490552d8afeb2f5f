// The compiled-in software renderer "SOFTRNDF": its device, the renderer
// facility "Default-Renderer-Float", renderers with their state record, state
// stack and stored states, and the four geometry formats.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/qv_core.h"
#include "engine/core/qv_device.h"
#include "engine/math/qv_math.h"
#include "engine/render/qv_primitive_library.h"

struct qv_renderer;
struct qv_renderer_facility;
struct qv_renderer_state_stored;
struct qv_prepared_model;
struct qv_geometry_stored;

// ---------------------------------------------------------------- part mask
enum : uint32_t {
  QV_PART_SURFACE = 0x01,
  QV_PART_MATRIX = 0x02,
  QV_PART_ENABLE = 0x04,
  QV_PART_LIGHT = 0x08,
  QV_PART_CLIP = 0x10,
  QV_PART_BOUNDS = 0x20,
  QV_PART_CULL = 0x40,
  QV_PART_DERIVED = 0x100,         // the pipeline's model set-up built from CULL and SURFACE
  QV_PART_PRIMITIVE = 0x80000000,  // the primitive library's PRIMITIVE part
};
constexpr uint32_t kQvPartsDefault = 0x17F;        // what a default state record holds
constexpr uint32_t kQvPartsStored = 0x80000141;    // all a stored state can hold
constexpr uint32_t kQvPartsMaterial = 0x80000041;  // CULL, SURFACE and PRIMITIVE

constexpr int kQvMaxLights = 16;
constexpr int kQvMaxClipPlanes = 6;
constexpr int kQvStateStackDepth = 32;

// ---------------------------------------------------------------- state record
struct qv_state_cull {
  int32_t type;   // NONE, ONE_SIDED, TWO_SIDED
  int32_t space;  // MODEL, VIEW
  int32_t reserved;
};

struct qv_state_surface {
  uint32_t colour;  // 0x00RRGGBB
  qv_scalar opacity, ambient, diffuse, specular, power;
  int32_t lighting, force_front;
  int32_t colour_source;   // SURFACE, GEOMETRY
  int32_t mapping_source;  // GEOMETRY_MAP, ENVIRONMENT_LOCAL, ...
  qv_matrix23 map_matrix;
};

struct qv_state_light {
  int32_t type;  // NONE, DIRECT, POINT, POINT_LOCAL_1, POINT_LOCAL_2, SPOT
  int32_t space;
  qv_vector3 position, direction;
  uint32_t colour;
  qv_scalar spot_outer, spot_inner;
  qv_scalar attenuation_l, attenuation_c, attenuation_q;
};

struct qv_state_clip {
  int32_t type;  // NONE, PLANE
  qv_vector4 plane;
};

struct qv_state_matrix {
  qv_matrix34 model_to_view;
  qv_matrix4 view_to_screen;
  qv_matrix34 view_to_environment;
  int32_t model_to_view_hint;   // NONE, LENGTH_PRESERVING
  int32_t view_to_screen_hint;  // PERSPECTIVE, PARALLEL, NONE
  int32_t view_to_environment_hint;
  int32_t reserved[4];
};

struct qv_state_bounds {
  qv_vector2 min, max;  // screen rectangle covered since the last reset
};

// Enable bits.
enum : uint32_t {
  QV_ENBL_CULL = 0x01,
  QV_ENBL_TRANSFORM = 0x02,
  QV_ENBL_SURFACE = 0x04,
  QV_ENBL_CLIPPING = 0x08,
  QV_ENBL_BOUNDS = 0x10,
  QV_ENBL_RENDER = 0x20,
};

struct qv_state_enable {
  uint32_t enables;
  int32_t reserved;
};

struct qv_order_table;
struct qv_state_hidden_surface {
  int32_t type;  // NONE, BUCKET_SORT, BUCKET_AND_BUFFER
  qv_order_table* order_table;
  void* heap;             // the scene database's primitive heap record
  void* insert_function;  // application callback per order-table insertion
  void* insert_arg1;
  void* insert_arg2;
  void* insert_arg3;
  int32_t reserved;
};

// The model set-up the geometry pipeline derives from CULL and SURFACE: its
// stage lists, primitive chains and component functions. Function pointers of
// the chains and component lists are typed by the pipeline.
using qv_stage_fn = void (*)(qv_object* format, qv_renderer* renderer);
using qv_pipeline_fn = void (*)();
struct qv_chain_entry {
  qv_pipeline_fn filter;
  void* next;  // the next entry, or for the first the primitive block
};
constexpr int kQvMaxStages = 16;
constexpr int kQvMaxChainFilters = 7;
constexpr int kQvMaxComponentFns = 8;

struct qv_renderer_derived {
  int32_t stage_count_a;
  qv_stage_fn stages_a[kQvMaxStages];  // clipping path
  int32_t stage_count_b;
  qv_stage_fn stages_b[kQvMaxStages];  // on screen
  int32_t chain_count_a;
  qv_chain_entry chain_a[kQvMaxChainFilters];
  int32_t chain_count_b;
  qv_chain_entry chain_b[kQvMaxChainFilters];
  int32_t vertex_fn_count;
  qv_pipeline_fn vertex_fns[kQvMaxComponentFns];
  int32_t primitive_fn_count;
  qv_pipeline_fn primitive_fns[kQvMaxComponentFns];
  float component_offsets[16];
  float component_scales[16];
  uint32_t clip_interpolation_mask;
  qv_matrix23 scaled_map_matrix;
  int32_t lists_valid;  // clear: the pipeline rebuilds the set-up before drawing
};

// A renderer's state: its current state, each stack entry and a facility's
// default share this record.
struct qv_renderer_state {
  qv_renderer* owner;    // NULL in the facility's default
  uint32_t valid_parts;  // QV_PART_* bits this record holds
  qv_state_cull cull;
  qv_state_surface surface;
  qv_state_light lights[kQvMaxLights];
  int32_t light_word;
  qv_state_clip clips[kQvMaxClipPlanes];
  int32_t clip_word;
  qv_state_matrix matrix;
  qv_state_bounds bounds;
  qv_state_enable enable;
  qv_state_hidden_surface hidden_surface;  // never saved or restored
  qv_renderer_derived derived;
  qv_primitive_state* primitive;  // the library's state for this record, or NULL
};

// ---------------------------------------------------------------- objects
// Plain records whose first member is the class's operation table; QvObj and
// QvContainer give the engine-object view of them.
template <typename T>
inline qv_object* QvObj(T* p) {
  return reinterpret_cast<qv_object*>(p);
}
template <typename T>
inline qv_object_container* QvContainer(T* p) {
  return reinterpret_cast<qv_object_container*>(p);
}

// The software renderer's records start with the object head.
struct qv_softrend_device {
  qv_object_head head;  // its device is itself
  qv_object_list* list;
  void* driver;  // block of class DRIVER under the device
  qv_tv_template* tmpl;
};

struct qv_renderer_facility {
  qv_object_head head;
  qv_object_list* list;
  qv_renderer_state default_state;
  int32_t renderers;  // live renderers
  qv_tv_template* tmpl;
};

struct qv_renderer {
  qv_object_head head;
  qv_object_list* list;  // stored states made by it
  qv_renderer_state state;
  const qv_renderer_state* default_state;
  qv_renderer_state_stored* last_restored;  // last stored state restored
  qv_primitive_library* library;
  qv_renderer_state stack[kQvStateStackDepth];
  int32_t stack_depth;
  qv_renderer_facility* facility;
};

struct qv_renderer_state_stored {
  qv_object_head head;  // named "Renderer-State-Stored"
  qv_renderer* renderer;
  uint32_t valid_parts;
  qv_state_cull cull;
  qv_state_surface surface;
  qv_renderer_derived derived;
  qv_primitive_state* primitive;
};

struct qv_geometry_format {
  qv_object_head head;
  qv_renderer_facility* facility;
};

// ---------------------------------------------------------------- operation tables
struct qv_renderer_facility_dispatch {
  qv_object_container_dispatch container;  // 0-22
  int (*reserved23)(qv_renderer_facility* self);
  // Makes a renderer from DESTINATION_O (or OUTPUT_FACILITY_O) and PRIMITIVE_LIBRARY_O.
  int (*rendererNew)(qv_renderer_facility* self, qv_renderer** out, qv_token_value* tv);  // 24
};

struct qv_renderer_dispatch {
  qv_object_container_dispatch container;  // 0-22
  int (*reserved23)(qv_renderer* self);
  int (*stateStoredNew)(qv_renderer* self, qv_renderer_state_stored** out, uint32_t mask, qv_token_value* tv);  // 24
  int (*unsupported25)(qv_renderer* self);
  int (*bufferStoredNew)(qv_renderer* self, qv_buffer_stored** out, int32_t use, qv_pixelmap* pm,
                         qv_token_value* tv);                                                 // 26
  int (*forward27)(qv_renderer* self, void* a, void* b, void* c);                             // 27
  int (*partSet)(qv_renderer* self, int32_t part, int32_t index, int32_t t, qv_value value);  // 28
  int (*partSetMany)(qv_renderer* self, int32_t part, int32_t index, const qv_token_value* tv, int32_t* pcount);
  int (*partQuery)(qv_renderer* self, int32_t part, int32_t index, qv_value* value, int32_t t);
  int (*partQueryBuffer)(qv_renderer* self, int32_t part, int32_t index, qv_value* value, void* buffer, size_t size,
                         int32_t t);
  int (*partQueryMany)(qv_renderer* self, int32_t part, int32_t index, qv_token_value* tv, void* buffer, size_t size,
                       int32_t* pcount);
  int (*partQueryManySize)(qv_renderer* self, int32_t part, int32_t index, size_t* psize, qv_token_value* tv);
  int (*partQueryAll)(qv_renderer* self, int32_t part, int32_t index, qv_token_value* buffer, size_t size);
  int (*partQueryAllSize)(qv_renderer* self, int32_t part, int32_t index, size_t* psize);   // 35
  int (*partIndexQuery)(qv_renderer* self, int32_t part, int32_t* pcount);                  // 36
  int (*modelMul)(qv_renderer* self, const qv_matrix34* m);                                 // 37
  int (*modelMulFixed)(qv_renderer* self, const int32_t* m);                                // 38 twelve 16.16 values
  int (*modelPopPushMul)(qv_renderer* self, const qv_matrix34* m);                          // 39
  int (*modelPopPushMulFixed)(qv_renderer* self, const int32_t* m);                         // 40
  int (*modelInvert)(qv_renderer* self);                                                    // 41
  int (*statePush)(qv_renderer* self, uint32_t mask);                                       // 42
  int (*statePop)(qv_renderer* self, uint32_t mask);                                        // 43
  int (*stateSave)(qv_renderer* self, qv_renderer_state_stored* stored, uint32_t mask);     // 44
  int (*stateRestore)(qv_renderer* self, qv_renderer_state_stored* stored, uint32_t mask);  // 45
  int (*stateMask)(qv_renderer* self, uint32_t* mask, const int32_t* tokens, int count);    // 46
  int (*stateDefault)(qv_renderer* self, uint32_t mask);                                    // 47
  int (*boundsTest)(qv_renderer* self, int32_t* result, const qv_bounds3* bounds);          // 48
  int (*boundsTestFixed)(qv_renderer* self, int32_t* result, const int32_t* bounds);        // 49
  int (*unsupported50_58[9])(qv_renderer* self);
  int (*flush)(qv_renderer* self, int wait);              // 59
  int (*forward60)(qv_renderer* self, void* a, void* b);  // 60
  int (*unsupported61_62[2])(qv_renderer* self);
};
static_assert(offsetof(qv_renderer_dispatch, partSet) == (4 + 28) * sizeof(void*));
static_assert(offsetof(qv_renderer_dispatch, boundsTestFixed) == (4 + 49) * sizeof(void*));
static_assert(offsetof(qv_renderer_dispatch, flush) == (4 + 59) * sizeof(void*));
static_assert(sizeof(qv_renderer_dispatch) == (4 + 63) * sizeof(void*));

// "V1Model": prepared models through the geometry pipeline.
struct qv_geometry_v1_model_dispatch {
  qv_object_dispatch object;
  int (*render)(qv_geometry_format* self, qv_renderer* r, const qv_prepared_model* model,
                qv_renderer_state_stored* stored, int32_t type);  // 13 clipping path
  int (*unsupported14)(qv_geometry_format* self);
  int (*renderOnScreen)(qv_geometry_format* self, qv_renderer* r, const qv_prepared_model* model,
                        qv_renderer_state_stored* stored, int32_t type);  // 15
  int (*unsupported16)(qv_geometry_format* self);
  int (*storedNew)(qv_geometry_format* self, qv_renderer* r, qv_geometry_stored** out, const qv_prepared_model* model,
                   int32_t type, qv_token_value* tv);  // 17
  int (*unsupported18_19[2])(qv_geometry_format* self);
};

// Stored geometry (GEOMETRY_STORED): a renderer's own copy of a prepared
// model, made by a V1Model format's storedNew and kept in the model. It
// answers SHARED_B: 1 while it still reads the model's prepared block, 0
// when it stands alone. It draws with a material's stored state, whole or
// (render on screen) knowing the model is wholly on screen.
struct qv_geometry_stored : qv_object {};
struct qv_geometry_stored_dispatch {
  qv_object_dispatch object;
  int (*render)(qv_geometry_stored* self, qv_renderer* r, qv_renderer_state_stored* stored, int32_t type);  // 13
  int (*renderOnScreen)(qv_geometry_stored* self, qv_renderer* r, qv_renderer_state_stored* stored,
                        int32_t type);  // 14
};
inline const qv_geometry_stored_dispatch* QvGeometryStoredDispatch(const qv_geometry_stored* g) {
  return reinterpret_cast<const qv_geometry_stored_dispatch*>(g->dispatch);
}

// An order-table entry as the pipeline writes it and "V1Buckets" draws it.
struct qv_bucket_entry {
  qv_bucket_entry* next;
  int32_t type;  // POINT, LINE, TRIANGLE
  qv_renderer_state_stored* stored;
  qv_screen_vertex* vertices[3];
};

// Primitive heap bytes of one z-sorted triangle (its entry and three screen
// vertices) here, and in the 32-bit layout heap sizes were first chosen for.
constexpr uint32_t kQvHeapTriangleBytes = sizeof(qv_bucket_entry) + 3 * sizeof(qv_screen_vertex);
constexpr uint32_t kQvHeapTriangleBytes32 = 24 + 3 * 64;
// Heap bytes holding at least as many triangles as bytes32 held in 32 bits.
constexpr uint32_t QvPrimitiveHeapBytes(uint32_t bytes32) {
  return (bytes32 + kQvHeapTriangleBytes32 - 1) / kQvHeapTriangleBytes32 * kQvHeapTriangleBytes;
}

// "V1Buckets": draws bucket arrays far (last) to near (first).
struct qv_geometry_v1_buckets_dispatch {
  qv_object_dispatch object;
  int (*render)(qv_geometry_format* self, qv_renderer* r, qv_bucket_entry** buckets, int32_t count);  // 13
  int (*render14)(qv_geometry_format* self, qv_renderer* r, qv_bucket_entry** buckets, int32_t count);
};

// "Lighting": lights arbitrary vertices into four colour bytes each.
// Strides are in bytes.
using qv_lighting_render_fn = int (*)(qv_geometry_format* self, qv_renderer* r, const void* positions,
                                      const void* normals, const void* colours, uint8_t* out, const int32_t* index,
                                      int32_t position_stride, int32_t normal_stride, int32_t colour_stride,
                                      int32_t out_stride, int32_t count);
struct qv_geometry_lighting_dispatch {
  qv_object_dispatch object;
  qv_lighting_render_fn render;  // 13
  qv_lighting_render_fn render14;
};

// "Primitives": present, supports nothing.
struct qv_geometry_primitives_dispatch {
  qv_object_dispatch object;
  int (*unsupported[7])(qv_geometry_format* self);
};

inline const qv_renderer_dispatch* QvRendererDispatch(const qv_renderer* r) {
  return reinterpret_cast<const qv_renderer_dispatch*>(r->head.dispatch);
}
inline const qv_renderer_facility_dispatch* QvRendererFacilityDispatch(const qv_renderer_facility* f) {
  return reinterpret_cast<const qv_renderer_facility_dispatch*>(f->head.dispatch);
}

// ---------------------------------------------------------------- driver
// Begins the driver: the device "SOFTRNDF" with its facility; NULL on failure.
qv_device* SoftRendDriverBegin(const char* arguments);
// Screen-depth bias by level: 0 none, 1..6 steps of -1.5, 7 and above none.
void SoftRendScreenZBiasSet(uint32_t level);
qv_scalar SoftRendScreenZBias();
// Screen-vertex flags.
enum : uint32_t {
  QV_SVF_INSIDE_ALL = 0x0FFF0000,  // every plane's inside bit
  QV_SVF_OUTSIDE_MASK = 0x00000FFF,
  QV_SVF_NEW = 0x20000000,    // made by the clipper, still to be projected
  QV_SVF_BACK = 0x40000000,   // used by a back face
  QV_SVF_FRONT = 0x80000000,  // used by a front face
};

// Flags word of a clip-space point against the view volume alone (the
// pipeline's own test, shared with the projection queries).
uint32_t QvPipeViewOutcode(qv_scalar x, qv_scalar y, qv_scalar z, qv_scalar w);

// Validity of the geometry pipeline's module-wide caches; part changes clear them.
struct qv_softrend_caches {
  int32_t light_clip_valid;
  int32_t matrix_valid;
  int32_t inverse_model_to_view_valid;
  int32_t model_to_screen_valid;
};
extern qv_softrend_caches gQvSoftRendCaches;

// The tokens the device creates when it is made (0 before).
int32_t SoftRendPrimitiveStateToken();  // PRIMITIVE_STATE_O
int32_t SoftRendRecalcBitsToken();      // RECALC_BITS_U32

// Makes sure the renderer has its primitive state (asked of its library).
qv_primitive_state* SoftRendPrimitiveState(qv_renderer* r);
