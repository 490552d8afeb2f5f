// Z-sort order tables: allocation, bucket choice by depth, the frame's list
// of used tables ordered far to near, the range rules applied before each
// model, and the drawing of every used table at the end of a render.
#include <cstring>

#include "engine/render/qv_renderer.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/scene_local.h"

namespace {

constexpr qv_scalar kMinRange = 0.001f;
constexpr qv_scalar kFlatScale = 1000.0f;

qv_scalar ScaleOf(int size, qv_scalar min_z, qv_scalar max_z) {
  qv_scalar range = max_z - min_z;
  return range > kMinRange ? static_cast<qv_scalar>(size) / range : kFlatScale;
}

qv_scalar Pick(const qv_scalar* z, int n, int16_t sort_type) {
  switch (sort_type) {
    case QV_SORT_AVERAGE: {
      qv_scalar sum = 0;
      for (int i = 0; i < n; ++i) sum += z[i];
      return n == 3 ? sum * 0.33333334f : n == 2 ? sum * 0.5f : sum;
    }
    case QV_SORT_NEAREST: {
      qv_scalar m = z[0];
      for (int i = 1; i < n; ++i) m = z[i] < m ? z[i] : m;
      return m;
    }
    case QV_SORT_FARTHEST: {
      qv_scalar m = z[0];
      for (int i = 1; i < n; ++i) m = z[i] > m ? z[i] : m;
      return m;
    }
    default:
      return z[0];
  }
}

void Draw(qv_bucket_entry** buckets, int32_t count) {
  qv_geometry_format* f = gQvDb.v1_buckets;
  if (!f || !gQvDb.renderer || count <= 0) return;
  reinterpret_cast<const qv_geometry_v1_buckets_dispatch*>(f->head.dispatch)->render(f, gQvDb.renderer, buckets, count);
}

void DrawTable(qv_order_table* t) {
  Draw(t->buckets, t->size);
  t->use_count = 0;
}

// Far to near: behind every listed table at least as deep, so equal depths
// keep the order of first use.
void ListInsert(qv_order_table* t) {
  qv_order_table** link = &gQvDb.table_list;
  while (*link && (*link)->sort_z >= t->sort_z) link = &(*link)->next;
  t->next = *link;
  *link = t;
}

void SortDepth(qv_order_table* t) {
  if (t->flags & QV_OTF_SORT_MIN)
    t->sort_z = t->min_z;
  else if (t->flags & QV_OTF_SORT_MAX)
    t->sort_z = t->max_z;
  else if (t->flags & QV_OTF_SORT_MIDDLE)
    t->sort_z = (t->min_z + t->max_z) * 0.5f;
}

}  // namespace

qv_order_table* QvZsOrderTableAllocate(uint16_t size, uint32_t flags, int16_t sort_type) {
  if (!gQvDb.anchor) return nullptr;
  auto* t = static_cast<qv_order_table*>(QvResAllocate(gQvDb.anchor, sizeof(qv_order_table), QV_MEMORY_ORDER_TABLE));
  if (!t) return nullptr;
  // At least one head, so that bucket 0 always exists.
  uint32_t heads = size ? size : 1;
  t->buckets = static_cast<qv_bucket_entry**>(
      QvResAllocate(t, heads * static_cast<uint32_t>(sizeof(qv_bucket_entry*)), QV_MEMORY_ORDER_TABLE));
  if (!t->buckets) {
    QvResFree(t);
    return nullptr;
  }
  t->size = size;
  t->flags = flags;
  t->sort_type = sort_type;
  return t;
}

void QvZsOrderTableFree(qv_order_table* table) {
  if (table) QvResFree(table);
}

qv_order_table* QvZsOrderTableClear(qv_order_table* table) {
  if (table && table->buckets) memset(table->buckets, 0, table->size * sizeof(qv_bucket_entry*));
  return table;
}

void QvZsOrderTableUpdate(qv_order_table* t) {
  t->scale = ScaleOf(t->size, t->min_z, t->max_z);
  SortDepth(t);
}

void QvActorOrderTableSet(qv_actor* actor, qv_order_table* table) { actor->order_table = table; }
qv_order_table* QvActorOrderTableQuery(const qv_actor* actor) { return actor->order_table; }

void QvZsPrimitiveInsert(qv_bucket_entry** buckets, qv_bucket_entry* entry, int index) {
  entry->next = buckets[index];
  buckets[index] = entry;
}

int QvZsBucketIndex(const qv_scalar* depths, int32_t type, qv_scalar min_z, qv_scalar max_z, int size,
                    int16_t sort_type) {
  int n = type == TRIANGLE ? 3 : type == LINE ? 2 : 1;
  qv_scalar z = Pick(depths, n, sort_type);
  if (size <= 1) return 0;
  qv_scalar d = z - min_z;
  if (!(d > 0)) d = 0;  // before the range (or not a number): the nearest bucket
  qv_scalar v = d * ScaleOf(size, min_z, max_z);
  // Clamped while still a float: a depth beyond the range goes to the last
  // bucket, as every depth outside the range goes to an end bucket. Dropping
  // the high bits of a far depth's index instead would put it in a near
  // bucket, drawn over what stands in front of it, and a float past the
  // int's range does not convert at all.
  if (!(v < static_cast<qv_scalar>(size - 1))) return size - 1;
  return static_cast<int>(v);
}

qv_order_table* QvZsInterleaveTableSet(qv_order_table* table) {
  gQvDb.interleave_table = table ? table : gQvDb.default_table;
  return gQvDb.interleave_table;
}

void QvZsInterleaveTableClear() { gQvDb.interleave_table = nullptr; }

qv_primitive_insert_cbfn QvZsPrimitiveCallbackSet(qv_primitive_insert_cbfn callback) {
  qv_primitive_insert_cbfn old = gQvDb.insert_callback;
  gQvDb.insert_callback = callback;
  return old;
}

void QvZsRenderBegin(qv_scalar hither_z, qv_scalar yon_z) {
  if (qv_order_table* t = gQvDb.default_table) {
    t->min_z = hither_z;
    t->max_z = yon_z;
    QvZsOrderTableUpdate(t);
  }
  gQvDb.table_list = nullptr;
  gQvDb.heap.position = 0;
}

void QvZsOrderTableModelBegin(qv_order_table* t, const qv_bounds3* bounds) {
  bool recompute =
      (t->flags & QV_OTF_RANGE_EVERY_MODEL) || ((t->flags & QV_OTF_RANGE_SECOND_MODEL) && t->use_count == 1);
  if (recompute && gQvDb.renderer && bounds) {
    // Column 3 of model-to-view x view-to-screen gives w, the depth in front of the camera.
    const qv_state_matrix& m = gQvDb.renderer->state.matrix;
    qv_scalar w[4];
    for (int i = 0; i < 4; ++i) {
      w[i] = 0;
      for (int k = 0; k < 3; ++k) w[i] += m.model_to_view.m[i][k] * m.view_to_screen.m[k][3];
    }
    w[3] += m.view_to_screen.m[3][3];
    t->min_z = w[3];
    t->max_z = w[3];
    for (int i = 0; i < 3; ++i) {
      bool positive = w[i] > 0;
      t->min_z += w[i] * (positive ? bounds->min.v[i] : bounds->max.v[i]);
      t->max_z += w[i] * (positive ? bounds->max.v[i] : bounds->min.v[i]);
    }
  }
  QvZsOrderTableUpdate(t);
  if (t->use_count == 0) {
    QvZsOrderTableClear(t);
    if (t != gQvDb.interleave_table) ListInsert(t);
  }
  ++t->use_count;
}

void QvZsRenderEnd() {
  // Reported, then the walk goes on: it draws nothing, but every listed
  // table is handed back for its next use.
  if (!gQvDb.v1_buckets) QvFailure("Renderer does not support buckets");
  qv_order_table* t = gQvDb.table_list;
  qv_order_table* i = gQvDb.interleave_table;
  if (!i || i->use_count == 0) {
    for (; t; t = t->next) DrawTable(t);
    return;
  }
  qv_scalar step = (i->max_z - i->min_z) / static_cast<qv_scalar>(i->size ? i->size : 1);
  qv_scalar z = i->max_z;
  for (; t && t->sort_z >= z; t = t->next) DrawTable(t);
  for (int b = static_cast<int>(i->size) - 1; b >= 0; --b) {
    if (i->buckets[b]) Draw(&i->buckets[b], 1);
    z -= step;
    for (; t && t->sort_z >= z; t = t->next) DrawTable(t);
  }
  for (; t; t = t->next) DrawTable(t);
  i->use_count = 0;
}

qv_order_table* QvZsOrderTableList() { return gQvDb.table_list; }
