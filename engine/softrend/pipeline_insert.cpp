// Geometry pipeline, last filter of sorting chains: files each primitive
// with copies of its screen vertices into a depth bucket of the current
// order table, taking its memory from the render's primitive heap.
#include <cmath>

#include "engine/math/qv_convert.h"
#include "engine/softrend/pipeline_local.h"

namespace {

// Stores primitives for drawing in depth order instead of drawing them at once. Insert checks the
// heap for room, works out a sort depth from the w of the vertices, builds an entry with vertex
// copies and links it into a bucket or gives it to the user's insert function. Group vertices are
// shared between entries through gQvPipe.copies, whose pointers lead into the heap and so must be
// cleared when the heap or the group changes.
constexpr qv_scalar kThird = 0.33333334f;

// n bytes from the heap; the caller has checked the room.
void* Take(qv_primitive_heap* heap, uint32_t bytes) {
  void* p = heap->base + heap->position;
  heap->position += bytes;
  return p;
}

qv_scalar SortDepth(const qv_scalar* w, int n, int16_t sort_type) {
  // For w of 1, 2 and 6 the average is 3, the nearest 1 and the farthest 6. An unknown sort type
  // uses the first vertex.
  if (n == 1) return w[0];
  switch (sort_type) {
    case QV_SORT_AVERAGE:
      return n == 3 ? (w[0] + w[1] + w[2]) * kThird : (w[0] + w[1]) * 0.5f;
    case QV_SORT_NEAREST:
      return n == 3 ? std::fmin(w[0], std::fmin(w[1], w[2])) : std::fmin(w[0], w[1]);
    case QV_SORT_FARTHEST:
      return n == 3 ? std::fmax(w[0], std::fmax(w[1], w[2])) : std::fmax(w[0], w[1]);
    default:
      return w[0];
  }
}

int Bucket(const qv_order_table* t, qv_scalar z) {
  if (t->flags & QV_OTF_BUCKET_ZERO) return 0;
  const qv_scalar from_min = z - t->min_z;
  if (from_min < 0) return 0;
  // With min_z 10, scale 4 and 32 buckets, depth 12.5 gives bucket 10, and depth 100 gives 360,
  // held to 31. The table needs at least one bucket, or the result is -1.
  const int32_t b = ClampToInt32(from_min * t->scale);
  return b < t->size ? b : t->size - 1;
}

// Shares a vertex of the group's array through its copy pointer; copies one
// made by clipping or subdivision, or one that carries per-primitive values.
qv_screen_vertex* Place(qv_primitive_heap* heap, qv_screen_vertex* v, bool fresh) {
  const qv_prepared_group* g = gQvPipe.group;
  const bool in_group = v >= gQvPipe.screen && v < gQvPipe.screen + g->nvertices;
  if (in_group && !fresh) {
    qv_screen_vertex*& copy = gQvPipe.copies[v - gQvPipe.screen];
    if (!copy) {
      copy = static_cast<qv_screen_vertex*>(Take(heap, sizeof(qv_screen_vertex)));
      *copy = *v;
    }
    return copy;
  }
  auto* copy = static_cast<qv_screen_vertex*>(Take(heap, sizeof(qv_screen_vertex)));
  *copy = *v;
  return copy;
}

template <bool Converted>
void Insert(qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c) {
  const qv_renderer_state* s = gQvPipe.state;
  auto* heap = static_cast<qv_primitive_heap*>(s->hidden_surface.heap);
  qv_order_table* table = s->hidden_surface.order_table;
  qv_screen_vertex* v[3] = {a, b, c};
  const int n = c ? 3 : b ? 2 : 1;
  // Counts a copy for each vertex even if Place will share some, so Take needs no check of its
  // own. The 64-bit sum cannot wrap. A primitive that does not fit is left out.
  const uint64_t room = sizeof(qv_bucket_entry) + uint64_t(n) * sizeof(qv_screen_vertex);
  if (uint64_t(heap->position) + room > heap->size) return;

  qv_scalar w[3] = {0, 0, 0};
  for (int k = 0; k < n; k++) w[k] = v[k]->w[QV_SV_W].f;
  // Depth 0 lands in bucket 0 as long as min_z is not negative.
  const qv_scalar z = s->surface.force_front ? 0 : SortDepth(w, n, table->sort_type);

  auto* entry = static_cast<qv_bucket_entry*>(Take(heap, sizeof(qv_bucket_entry)));
  entry->next = nullptr;
  entry->type = n == 3 ? TRIANGLE : n == 2 ? LINE : POINT;
  entry->stored = gQvPipe.stored;
  const qv_primitive_block* block = gQvPipe.block;
  for (int k = 0; k < 3; k++) entry->vertices[k] = nullptr;
  for (int k = 0; k < n; k++) {
    if (Converted) {
      entry->vertices[k] = static_cast<qv_screen_vertex*>(Take(heap, sizeof(qv_screen_vertex)));
      QvPipeConvertVertex(entry->vertices[k], v[k]);
      continue;
    }
    // The first vertex holds per-face values when the block has constants, and the others do when
    // it is flat. A shared copy would give one face's values to another. Single points share in
    // either case.
    const bool fresh = n > 1 && (k == 0 ? block->constant_mask != 0 : (block->flags & QV_PBF_FLAT) != 0);
    entry->vertices[k] = Place(heap, v[k], fresh);
  }

  auto insert = reinterpret_cast<qv_pipe_insert_fn>(s->hidden_surface.insert_function);
  if (insert) {
    const qv_state_hidden_surface& hs = s->hidden_surface;
    // The function receives the three depths, not the sort depth, and has to link the entry
    // itself.
    insert(entry, hs.insert_arg1, hs.insert_arg2, hs.insert_arg3, table, w[0], w[1], w[2]);
    return;
  }
  const int bucket = Bucket(table, z);
  // Goes in at the head, so a bucket lists its newest entry first.
  entry->next = table->buckets[bucket];
  table->buckets[bucket] = entry;
}

}  // namespace

void QvPipeFilterInsert(const qv_chain_entry*, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
                        const qv_prepared_face*, const qv_pipe_face_record*) {
  Insert<false>(a, b, c);
}

void QvPipeFilterInsertConverted(const qv_chain_entry*, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
                                 const qv_prepared_face*, const qv_pipe_face_record*) {
  Insert<true>(a, b, c);
}
