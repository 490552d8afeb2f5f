// Z-sort order tables: depth buckets of primitives drawn far to near at the
// end of a z-sort or hybrid render, the frame's list of used tables ordered
// by their own depth, and the optional interleave table.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_bucket_entry;  // first word: the next entry of its bucket
struct qv_renderer;

// Table flags.
enum : uint32_t {
  QV_OTF_RANGE_EVERY_MODEL = 0x01,   // range from the bounds of every model drawn into it
  QV_OTF_RANGE_SECOND_MODEL = 0x02,  // range from the model drawn when the use count is 1
  QV_OTF_BUCKET_ZERO = 0x04,         // every primitive goes to bucket 0
  QV_OTF_SORT_MIN = 0x08,            // sort_z = min_z
  QV_OTF_SORT_MAX = 0x10,            // sort_z = max_z
  QV_OTF_SORT_MIDDLE = 0x20,         // sort_z = middle of the range
};

// Which depth of a primitive picks its bucket (any other: the first vertex).
enum : int16_t {
  QV_SORT_AVERAGE = 1,
  QV_SORT_NEAREST = 2,
  QV_SORT_FARTHEST = 3,
};

struct qv_order_table {
  qv_bucket_entry** buckets;  // size heads, bucket 0 the nearest
  uint16_t size;
  qv_order_table* next;    // in the frame's list of used tables
  qv_scalar min_z, max_z;  // depth range as distance in front of the camera
  qv_scalar sort_z;        // depth of the table among the others
  qv_scalar scale;         // size / (max_z - min_z), or 1000 for a range of 0.001 or less
  uint32_t flags;
  int16_t sort_type;
  uint16_t use_count;  // models drawn into it this frame
};

constexpr int kQvDefaultOrderTableSize = 256;

// The caller's memory for z-sorted primitives; position restarts every render.
struct qv_primitive_heap {
  uint8_t* base;
  uint32_t size;
  uint32_t position;
};

// A table under the scene database's anchor: buckets empty, range, sort_z and
// scale 0, not linked. NULL without a database or memory.
qv_order_table* QvZsOrderTableAllocate(uint16_t size, uint32_t flags, int16_t sort_type);
void QvZsOrderTableFree(qv_order_table* table);
qv_order_table* QvZsOrderTableClear(qv_order_table* table);
// Scale and sort_z from the current range.
void QvZsOrderTableUpdate(qv_order_table* table);
void QvActorOrderTableSet(qv_actor* actor, qv_order_table* table);
qv_order_table* QvActorOrderTableQuery(const qv_actor* actor);

void QvZsPrimitiveInsert(qv_bucket_entry** buckets, qv_bucket_entry* entry, int index);
// Bucket of a primitive from its depths (one for POINT, two for LINE, three
// for TRIANGLE; any other type reads one) by sort type. Depths beyond the
// range go to the last bucket, depths before it (and not-a-number) to bucket 0.
int QvZsBucketIndex(const qv_scalar* depths, int32_t type, qv_scalar min_z, qv_scalar max_z, int size,
                    int16_t sort_type);

// Sets the interleave table (NULL: the default table) and answers it.
qv_order_table* QvZsInterleaveTableSet(qv_order_table* table);
void QvZsInterleaveTableClear();
// Takes each order-table entry in place of the bucket insertion: the entry,
// the three arguments set with it (actor, model, material), the table and the
// W of each vertex (0 for those a point or line lacks).
using qv_primitive_insert_cbfn = void (*)(qv_bucket_entry* entry, void* arg1, void* arg2, void* arg3,
                                          qv_order_table* table, qv_scalar w0, qv_scalar w1, qv_scalar w2);
qv_primitive_insert_cbfn QvZsPrimitiveCallbackSet(qv_primitive_insert_cbfn callback);

// Per render: the default table takes the camera's range, the frame's list
// empties and the primitive heap starts again.
void QvZsRenderBegin(qv_scalar hither_z, qv_scalar yon_z);
// Before each model drawn into table: the range rules of its flags from the
// renderer's current matrices and the model's bounds, then its first use in
// the frame empties it and lists it.
void QvZsOrderTableModelBegin(qv_order_table* table, const qv_bounds3* bounds);
// Draws the frame's tables far to near through the renderer's "V1Buckets"
// format; "Renderer does not support buckets" when it has none.
void QvZsRenderEnd();
// The frame's list of used tables, farthest first.
qv_order_table* QvZsOrderTableList();
