// Models: the editable mesh records and their preparation into material
// groups of shared vertices with face planes, vertex normals, bounds, radius
// and edge lists, which is what the renderer draws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/qv_object.h"
#include "engine/math/qv_math.h"
#include "engine/render/qv_prepared_model.h"

struct qv_actor;
struct qv_material;     // surface description, owned by the materials module
struct qv_order_table;  // z-sort table
struct qv_geometry_stored;

struct qv_vertex {
  qv_vector3 p;
  qv_vector2 map;     // texture u, v
  uint8_t colour[4];  // c0..c3, packed as c0 << 24 | c1 << 16 | c2 << 8 | c3
  qv_vector3 n;       // supplied normal, read only with QV_MODF_SUPPLIED_NORMALS
};

// Face edge flags: hide an edge from wire-frame drawing.
enum : uint8_t {
  QV_FACEF_HIDE_EDGE_01 = 0x01,
  QV_FACEF_HIDE_EDGE_12 = 0x02,
  QV_FACEF_HIDE_EDGE_20 = 0x04,
};

struct qv_face {
  uint16_t vertices[3];   // counter-clockwise seen from the front
  uint16_t smoothing;     // smoothing-group bits
  qv_material* material;  // NULL: the drawing actor's material
  uint8_t colour[4];      // packed as the vertex colours
  uint8_t flags;
  qv_vector3 n;  // face plane n . p = d, written by the full preparation
  qv_scalar d;
};

// Model flags.
enum : uint16_t {
  QV_MODF_SHARE_BY_SOURCE = 0x0001,  // share prepared vertices only between corners of one source vertex
  QV_MODF_KEEP_SOURCE_A = 0x0002,    // both imply QV_MODF_UPDATEABLE
  QV_MODF_KEEP_SOURCE_B = 0x0004,
  QV_MODF_CUSTOM_RENDER = 0x0020,  // draw through the render callback
  QV_MODF_NO_UPDATE = 0x0040,      // the update does nothing at all
  QV_MODF_UPDATEABLE = 0x0080,     // keep vertices and faces after preparation
  QV_MODF_CREASE = 0x0100,         // smooth only below the crease angle
  QV_MODF_SUPPLIED_NORMALS = 0x0200,
  QV_MODF_KEEP_BOUNDS = 0x0400,        // radius and bounds are the application's
  QV_MODF_STORED_GEOMETRY = 0x0800,    // ask the renderer for stored geometry
  QV_MODF_NEEDS_BLENDING = 0x1000,     // computed
  QV_MODF_NO_MATERIAL_FACES = 0x8000,  // computed: some face has no material
};

// Update flags. Any bit outside the first five asks for a full preparation.
enum : uint16_t {
  QV_MODU_POSITIONS = 0x0001,
  QV_MODU_VERTEX_COLOURS = 0x0002,
  QV_MODU_MAPPING = 0x0004,
  QV_MODU_NORMALS = 0x0008,  // supplied normals
  QV_MODU_FACE_COLOURS = 0x0020,
  QV_MODU_BOUNDS = 0x0040,
  QV_MODU_IMPLIES_POSITIONS = 0x0100,  // adds QV_MODU_POSITIONS
  QV_MODU_ALL = 0x7FFF,
};

// ---------------------------------------------------------------- the model
using qv_model_render_cbfn = int (*)(qv_actor* actor, struct qv_model* model, qv_material* material,
                                     qv_order_table* order_table, uint8_t style, int on_screen);

struct qv_model {
  void* _reserved;      // an object head's dispatch word: models have no operations
  char* identifier;     // where an object head keeps it, which is where registries read it
  qv_vertex* vertices;  // resource child of the model
  qv_face* faces;       // resource child of the model
  uint16_t nvertices;
  uint16_t nfaces;
  qv_vector3 pivot;  // subtracted from every prepared position
  uint16_t flags;
  qv_model_render_cbfn render_callback;
  void* user;
  qv_angle crease_angle;
  qv_scalar radius;  // largest distance of a vertex from the model origin
  qv_bounds3 bounds;
  qv_prepared_model* prepared;  // resource child; NULL when unprepared
  qv_geometry_stored* stored;   // renderer-held copy of the prepared data, or NULL
};
static_assert(offsetof(qv_model, identifier) == offsetof(qv_object_head, identifier));

// A zeroed model under the database anchor with zeroed arrays of the given sizes.
qv_model* QvModelAllocate(const char* name, int nvertices, int nfaces);
void QvModelFree(qv_model* model);
// Prepares the model for drawing. Without a renderer it does nothing; a model
// whose source arrays were dropped by an earlier preparation is left as it is.
// A model that asks for stored geometry (QV_MODF_STORED_GEOMETRY) and keeps
// no source arrays is offered to the renderer's V1Model format as well; a
// stored copy that stands alone takes the prepared block's place.
void QvModelUpdate(qv_model* model, uint16_t flags);
// Frees the prepared block and the stored geometry (through its own free).
void QvModelClearPrepared(qv_model* model);
// Texture coordinates from positions through m (NULL: identity): 0 planar,
// 1 spherical, 2 cylindrical, 3 disc, 4 zero; other types change nothing.
void QvModelApplyMap(qv_model* model, int map_type, const qv_matrix34* m);
// Matrix mapping the model's bounds onto -1..1 along the axes chosen from
// (+X, +Y, +Z, -X, -Y, -Z) for u and v; returns out.
qv_matrix34* QvModelFitMap(const qv_model* model, int axis_u, int axis_v, qv_matrix34* out);
