// The primitive library's objects as the software renderer drives them: the
// library (a container), its primitive state objects and its stored buffers.
// A rasteriser built as a driver fills these tables in this slot order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/qv_object.h"
#include "engine/render/qv_primitive.h"

struct qv_pixelmap;

struct qv_primitive_library : qv_object_container {};
struct qv_primitive_state : qv_object {};
struct qv_buffer_stored : qv_object {};

// Library. Slot 7 answers PARTS_U32 (its part bits, ORed into a renderer's
// valid parts); slots 8 and 10 answer PARTS_TL (its own parts).
struct qv_primitive_library_dispatch {
  qv_object_container_dispatch container;                                 // 0-22
  int (*stateNew)(qv_primitive_library* self, qv_primitive_state** out);  // 23
  // Makes a buffer from a pixelmap for a use (COLOUR_MAP_O, UNKNOWN for tables).
  int (*bufferStoredNew)(qv_primitive_library* self, qv_buffer_stored** out, int32_t use, qv_pixelmap* pm,
                         qv_token_value* tv);                              // 24
  int (*forward3)(qv_primitive_library* self, void* a, void* b, void* c);  // 25 (nothing calls it)
  int (*flush)(qv_primitive_library* self, int wait);                      // 26
  int (*forward2)(qv_primitive_library* self, void* a, void* b);           // 27 (nothing calls it)
  // The library's part bits for the part tokens it holds among tokens.
  int (*mask)(qv_primitive_library* self, uint32_t* mask, const int32_t* tokens, int count);  // 28
};

// Primitive state: the PRIMITIVE and OUTPUT parts (and any part a renderer
// does not hold itself) with the renderer's part operations, the state stack
// support and batches of primitives.
struct qv_primitive_state_dispatch {
  qv_object_dispatch object;                                                                         // 0-12
  int (*partSet)(qv_primitive_state* self, int32_t part, int32_t index, int32_t t, qv_value value);  // 13
  int (*partSetMany)(qv_primitive_state* self, int32_t part, int32_t index, const qv_token_value* tv,
                     int32_t* pcount);                                                                  // 14
  int (*partQuery)(qv_primitive_state* self, int32_t part, int32_t index, qv_value* value, int32_t t);  // 15
  int (*partQueryBuffer)(qv_primitive_state* self, int32_t part, int32_t index, qv_value* value, void* buffer,
                         size_t size, int32_t t);  // 16
  int (*partQueryMany)(qv_primitive_state* self, int32_t part, int32_t index, qv_token_value* tv, void* buffer,
                       size_t size, int32_t* pcount);  // 17
  int (*partQueryManySize)(qv_primitive_state* self, int32_t part, int32_t index, size_t* psize,
                           qv_token_value* tv);  // 18
  int (*partQueryAll)(qv_primitive_state* self, int32_t part, int32_t index, qv_token_value* buffer,
                      size_t size);                                                               // 19
  int (*partQueryAllSize)(qv_primitive_state* self, int32_t part, int32_t index, size_t* psize);  // 20
  int (*partIndexQuery)(qv_primitive_state* self, int32_t part, int32_t* pcount);                 // 21
  int (*stateDefault)(qv_primitive_state* self, uint32_t mask);                                   // 22
  int (*stateCopy)(qv_primitive_state* self, qv_primitive_state* from, uint32_t mask);            // 23
  // Begins a batch of primitives of type (POINT, LINE or TRIANGLE); sort 1
  // means they go to order tables. The block stays valid until renderEnd.
  int (*renderBegin)(qv_primitive_state* self, qv_primitive_block** block, int* block_changed, int* ranges_changed,
                     int sort, int32_t type);                             // 24
  int (*renderEnd)(qv_primitive_state* self, qv_primitive_block* block);  // 25
  // Per screen-vertex word c the library takes value x scales[c] + offsets[c].
  int (*componentRangesQuery)(qv_primitive_state* self, float* offsets, float* scales, int count);  // 26
};

// Stored buffer: a map or table converted for the library. update refreshes
// it from its pixelmap after the pixels changed.
struct qv_buffer_stored_dispatch {
  qv_object_dispatch object;                                                   // 0-12
  int (*update)(qv_buffer_stored* self, qv_pixelmap* pm, qv_token_value* tv);  // 13
};

static_assert(offsetof(qv_primitive_library_dispatch, mask) == (4 + 28) * sizeof(void*));
static_assert(offsetof(qv_primitive_state_dispatch, componentRangesQuery) == (4 + 26) * sizeof(void*));
static_assert(offsetof(qv_buffer_stored_dispatch, update) == (4 + 13) * sizeof(void*));

inline const qv_primitive_library_dispatch* QvLibraryDispatch(const qv_primitive_library* l) {
  return reinterpret_cast<const qv_primitive_library_dispatch*>(l->dispatch);
}
inline const qv_primitive_state_dispatch* QvPrimitiveStateDispatch(const qv_primitive_state* s) {
  return reinterpret_cast<const qv_primitive_state_dispatch*>(s->dispatch);
}
inline const qv_buffer_stored_dispatch* QvBufferDispatch(const qv_buffer_stored* b) {
  return reinterpret_cast<const qv_buffer_stored_dispatch*>(b->dispatch);
}
