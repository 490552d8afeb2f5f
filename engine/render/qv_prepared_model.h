// Prepared models: what model preparation makes of a mesh and what the
// renderer draws, material group by material group.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_material;

struct qv_prepared_vertex {
  qv_vector3 p;  // position - pivot
  qv_scalar map[2];
  qv_vector3 n;  // unit normal
};

struct qv_prepared_face {
  uint16_t vertices[3];  // relative to the group's first vertex
  uint16_t edges[3];     // edge numbers, 0 for a hidden edge
  qv_vector3 n;
  qv_scalar d;
};

// A run of faces sharing one material, with its own vertex list. Its arrays
// are slices of the block-wide arrays. A material whose faces need more
// vertices or edges than the 16-bit counts hold has several runs in a row.
struct qv_prepared_group {
  void* stored;  // the material's stored renderer state; NULL for faces without material
  // The group's material (NULL for faces without one), for the collision and
  // ray queries that read materials from prepared models.
  qv_material* material;
  qv_prepared_face* faces;
  uint32_t* face_colours;
  uint16_t* face_map;  // source face of each prepared face
  qv_prepared_vertex* vertices;
  uint32_t* vertex_colours;
  uint16_t* vertex_map;  // source vertex of each prepared vertex
  uint16_t nfaces;
  uint16_t nvertices;
  uint16_t nedges;  // last edge number + 1
};

// One allocation holding the header, the groups and all their arrays.
struct qv_prepared_model {
  uint32_t size;  // bytes, so a later preparation can reuse the block
  uint16_t ngroups;
  qv_prepared_group* groups;
};

// Renderers, which driver images may supply, read these records through their
// geometry formats' model slots: the layout is part of that interface.
static_assert(sizeof(qv_prepared_vertex) == 32 && sizeof(qv_prepared_face) == 28);
static_assert(sizeof(qv_prepared_group) == 8 * sizeof(void*) + 8);
static_assert(sizeof(qv_prepared_model) == 8 + sizeof(void*));

// Sharing one prepared vertex among more faces would overflow the renderer's
// 8-bit use counts; such a corner starts another prepared vertex instead.
constexpr int kQvMaxFacesPerPreparedVertex = 255;
