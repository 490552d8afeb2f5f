// Order-table insertion: heap room, bucket choice by sort type, shared and
// fresh vertex copies, the application's insert function.
#include "support/pipeline_fixture.h"

namespace {

// Ten buckets cover depths 1 to 11 at scale 1, so a depth z falls into bucket z - 1.
class InsertTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    table_ = {};
    table_.buckets = buckets_.data();
    table_.size = uint16_t(buckets_.size());
    table_.min_z = 1;
    table_.max_z = 11;
    table_.scale = 1;
    table_.sort_type = QV_SORT_AVERAGE;
    buckets_.fill(nullptr);
    heap_ = {memory_.data(), uint32_t(memory_.size()), 0};
    state_.hidden_surface.order_table = &table_;
    state_.hidden_surface.heap = &heap_;
    Group({{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{1, 1, 0}}});
    // A null entry means that the group vertex has no copy in the heap yet; insertion fills it in
    // and later primitives reuse it.
    copies_.fill(nullptr);
    gQvPipe.copies = copies_.data();
    for (int i = 0; i < 4; i++) screen_[i].w[QV_SV_W].f = qv_scalar(2 + 2 * i);  // 2, 4, 6, 8
  }
  // The pointers go into screen_ itself, since only vertices inside the group's array can share
  // copies.
  void Triangle(int i, int j, int k) { Run(QvPipeFilterInsert, &screen_[i], &screen_[j], &screen_[k]); }
  // Searches every bucket's list and returns -1 when the entry is in none of them.
  int BucketOf(const qv_bucket_entry* e) const {
    for (size_t b = 0; b < buckets_.size(); b++) {
      for (const qv_bucket_entry* p = buckets_[b]; p; p = p->next) {
        if (p == e) return int(b);
      }
    }
    return -1;
  }
  // An insertion puts the entry at the old heap position, with any new vertices after it. Mark()
  // must therefore come just before the insertion, and Last() means nothing if the primitive was
  // dropped.
  qv_bucket_entry* Last() { return reinterpret_cast<qv_bucket_entry*>(memory_.data() + last_); }
  void Mark() { last_ = heap_.position; }

  static constexpr uint32_t kTriangleBytes = sizeof(qv_bucket_entry) + 3 * sizeof(qv_screen_vertex);
  std::array<qv_bucket_entry*, 10> buckets_;
  qv_order_table table_;
  alignas(16) std::array<uint8_t, 4096> memory_;
  qv_primitive_heap heap_;
  std::array<qv_screen_vertex*, 4> copies_;
  uint32_t last_ = 0;
};

TEST_F(InsertTest, SortTypeChoosesTheDepthThatPicksTheBucket) {
  // W is 2, 4 and 6: the average 4 gives bucket 3, the nearest 2 gives bucket 1 and the farthest 6
  // gives bucket 5. Sort type 0 acts like nearest.
  const std::pair<int16_t, int> cases[] = {{QV_SORT_AVERAGE, 3}, {QV_SORT_NEAREST, 1}, {QV_SORT_FARTHEST, 5}, {0, 1}};
  for (const auto& [sort, bucket] : cases) {
    table_.sort_type = sort;
    Mark();
    Triangle(0, 1, 2);  // W 2, 4, 6
    EXPECT_EQ(BucketOf(Last()), bucket) << sort;
    EXPECT_EQ(Last()->type, TRIANGLE);
  }
}

TEST_F(InsertTest, DepthsOutsideTheRangeGoToTheEndBuckets) {
  screen_[0].w[QV_SV_W].f = -50;
  Mark();
  Run(QvPipeFilterInsert, &screen_[0], nullptr, nullptr);
  EXPECT_EQ(BucketOf(Last()), 0);
  EXPECT_EQ(Last()->type, POINT);
  // This depth does not fit an integer, so it has to be limited before it becomes a bucket index.
  screen_[1].w[QV_SV_W].f = 1e30f;
  Mark();
  Run(QvPipeFilterInsert, &screen_[1], &screen_[1], nullptr);
  EXPECT_EQ(BucketOf(Last()), 9);
  EXPECT_EQ(Last()->type, LINE);

  state_.surface.force_front = 1;  // every primitive at key 0
  Mark();
  Triangle(1, 2, 3);
  EXPECT_EQ(BucketOf(Last()), 0);
  // Vertex 1 still has W = 1e30, which would average into bucket 9, so bucket 0 here comes from
  // the flag alone.
  table_.flags = QV_OTF_BUCKET_ZERO;
  state_.surface.force_front = 0;
  Mark();
  Triangle(1, 2, 3);
  EXPECT_EQ(BucketOf(Last()), 0);
}

TEST_F(InsertTest, FullHeapDropsThePrimitive) {
  // A primitive that fills the heap to the last byte still fits.
  heap_.size = kTriangleBytes;
  Triangle(0, 1, 2);
  EXPECT_EQ(heap_.position, kTriangleBytes);
  heap_ = {memory_.data(), kTriangleBytes - 1, 0};
  // Copies left from the first insertion would be reused, and the entry alone would then fit into
  // the smaller heap.
  copies_.fill(nullptr);
  buckets_.fill(nullptr);
  Triangle(0, 1, 2);
  // The position does not move when a primitive is dropped, so no room is lost.
  EXPECT_EQ(heap_.position, 0u);
  for (qv_bucket_entry* b : buckets_) EXPECT_EQ(b, nullptr);
}

TEST_F(InsertTest, SharedVerticesAreCopiedOnceAndOthersFresh) {
  Mark();
  Triangle(0, 1, 2);
  qv_bucket_entry* first = Last();
  Mark();
  Triangle(2, 1, 3);
  qv_bucket_entry* second = Last();
  // Sharing goes by group vertex and not by place in the triangle: vertex 2 is last in the first
  // triangle and first in the second.
  EXPECT_EQ(second->vertices[0], first->vertices[2]);
  EXPECT_EQ(second->vertices[1], first->vertices[1]);
  EXPECT_EQ(second->vertices[1]->w[QV_SV_W].f, 4);
  EXPECT_EQ(heap_.position, 2 * sizeof(qv_bucket_entry) + 4 * sizeof(qv_screen_vertex));

  // A vertex made by clipping, and the first vertex under per-primitive components, are copied fresh.
  qv_screen_vertex made = screen_[3];
  // The first vertex carries the values of its own primitive, so a shared copy would pass them on
  // to its neighbours.
  block_.constant_mask = QV_COMP_A;
  Mark();
  Run(QvPipeFilterInsert, &screen_[0], &screen_[1], &made);
  EXPECT_NE(Last()->vertices[0], first->vertices[0]);
  EXPECT_EQ(Last()->vertices[1], first->vertices[1]);
  // made has the same contents as screen_[3], which already has a copy, but a different address,
  // and the address decides.
  EXPECT_NE(Last()->vertices[2], copies_[3]);
}

TEST_F(InsertTest, ConvertingFormCopiesEveryVertexConverted) {
  block_.integer_mask = 1u << QV_SV_W;
  Mark();
  Run(QvPipeFilterInsertConverted, &screen_[0], &screen_[1], &screen_[2]);
  EXPECT_EQ(Last()->vertices[2]->w[QV_SV_W].i, 6);
  // Converted copies are not recorded for sharing.
  EXPECT_EQ(copies_[0], nullptr);
  // The bucket still comes from the unconverted depths, 2, 4 and 6 averaging to 4.
  EXPECT_EQ(BucketOf(Last()), 3);
}

struct InsertCall {
  qv_bucket_entry* entry;
  void* arg1;
  qv_order_table* table;
  qv_scalar w[3];
};
// Cleared before the insertion, so a non-null entry afterwards proves that the function was
// called.
InsertCall gCall;
void RecordInsert(qv_bucket_entry* e, void* a1, void*, void*, qv_order_table* t, qv_scalar w0, qv_scalar w1,
                  qv_scalar w2) {
  gCall = {e, a1, t, {w0, w1, w2}};
}

TEST_F(InsertTest, InsertFunctionTakesTheEntryInsteadOfTheTable) {
  int arg;
  // The state holds the function as a plain pointer, so the compiler cannot check its signature;
  // RecordInsert has to match the call the filter makes.
  state_.hidden_surface.insert_function = reinterpret_cast<void*>(RecordInsert);
  state_.hidden_surface.insert_arg1 = &arg;
  gCall = {};
  Run(QvPipeFilterInsert, &screen_[1], &screen_[2], nullptr);
  ASSERT_NE(gCall.entry, nullptr);
  EXPECT_EQ(gCall.arg1, &arg);
  EXPECT_EQ(gCall.table, &table_);
  EXPECT_EQ(gCall.w[0], 4);
  EXPECT_EQ(gCall.w[1], 6);
  // A line has no third vertex, and its depth is passed as 0.
  EXPECT_EQ(gCall.w[2], 0);
  for (qv_bucket_entry* b : buckets_) EXPECT_EQ(b, nullptr);
}

}  // namespace
