// What the software renderer's geometry pipeline and a primitive library share:
// the sixteen-word screen vertex and the primitive block with its masks.
#pragma once

#include <cstdint>

// One word of a screen vertex: a float, a 16.16 fixed value or an integer, as
// the block's float, fixed and integer masks say.
union qv_screen_word {
  float f;
  int32_t i;
  uint32_t u;
};

// A screen vertex. Each component is written already scaled for the library:
// value x scale[word] + offset[word] (the library's component ranges).
struct qv_screen_vertex {
  qv_screen_word w[16];
};
static_assert(sizeof(qv_screen_vertex) == 64, "a screen vertex is sixteen 32-bit words");

// Word numbers of a screen vertex. Word 10 holds the colour index I in indexed
// output and alpha A in true-colour output.
enum : int {
  QV_SV_FLAGS = 0,
  QV_SV_X = 1,
  QV_SV_Y = 2,
  QV_SV_Z = 3,
  QV_SV_W = 4,
  QV_SV_SX = 5,
  QV_SV_SY = 6,
  QV_SV_SZ = 7,
  QV_SV_U = 8,
  QV_SV_V = 9,
  QV_SV_I = 10,
  QV_SV_A = 10,
  QV_SV_R = 11,
  QV_SV_G = 12,
  QV_SV_B = 13,
  QV_SV_WORDS = 16,
};

// Component bits of the block's constant and vertex masks (not word numbers).
enum : uint32_t {
  QV_COMP_SX = 1u << 4,
  QV_COMP_SY = 1u << 5,
  QV_COMP_SZ = 1u << 6,
  QV_COMP_U = 1u << 7,
  QV_COMP_V = 1u << 8,
  QV_COMP_I = 1u << 9,
  QV_COMP_A = 1u << 10,
  QV_COMP_R = 1u << 11,
  QV_COMP_G = 1u << 12,
  QV_COMP_B = 1u << 13,
  QV_COMP_I_UNLIT = 1u << 14,
  QV_COMP_R_UNLIT = 1u << 15,
  QV_COMP_G_UNLIT = 1u << 16,
  QV_COMP_B_UNLIT = 1u << 17,
};

// Block flags.
enum : uint32_t {
  QV_PBF_FLAT = 0x2,       // copy the flat mask's words from the first vertex to the others
  QV_PBF_SUBDIVIDE = 0x4,  // split triangles spanning a large depth range
  QV_PBF_SORTED = 0x8,     // goes to the order tables under BUCKET_AND_BUFFER
};

struct qv_primitive_block;

// Draws one primitive: a point takes v0, a line v0 and v1, a triangle all
// three; unused vertices are NULL.
using qv_primitive_draw_fn = void (*)(qv_primitive_block* block, const qv_screen_vertex* v0, const qv_screen_vertex* v1,
                                      const qv_screen_vertex* v2);

// The library's batch descriptor, valid from renderBegin to renderEnd. The draw
// function comes first so that a chain can hand on to the block like a filter.
struct qv_primitive_block {
  qv_primitive_draw_fn draw;
  uint32_t type;           // the POINT, LINE or TRIANGLE token
  uint32_t flags;          // QV_PBF_*
  uint32_t constant_mask;  // components wanted once per primitive (QV_COMP_*)
  uint32_t vertex_mask;    // components wanted per vertex (QV_COMP_*)
  uint32_t float_mask;     // words sent as float (bit k = word k)
  uint32_t fixed_mask;     // words sent as 16.16 fixed
  uint32_t integer_mask;   // words sent as integers
  uint32_t flat_mask;      // words copied by QV_PBF_FLAT
  int32_t subdivide_tolerance;
};
