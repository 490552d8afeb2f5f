// Z-sort order tables: bucket choice by depth and sort type, the frame's list
// of used tables, range rules, and primitives drawn far to near at render end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/render/qv_order_table.h"
#include "engine/render/qv_renderer.h"
#include "engine/scene/scene_local.h"
#include "support/scene_fixture.h"

namespace {

using fake_primitives::gLog;

TEST(BucketIndex, DepthAndSortTypePickTheBucket) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<float> z;
    int32_t type;
    float min_z, max_z;
    int size;
    int16_t sort;
    int bucket;
  };
  // With the range 1..11 and ten buckets the scale is 10 / (11 - 1) = 1, so the bucket is the
  // chosen depth minus 1, cut to a whole number: the line {3, 8} averages 5.5 and gives 4.5,
  // bucket 4. Results are held between 0 and size - 1. In the flat range 5..5, 0.0005 * 1000 stays
  // in bucket 0, while 0.3 * 1000 = 300 is held to 255.
  const Case cases[] = {
      {{2, 4, 6}, TRIANGLE, 1, 11, 10, QV_SORT_AVERAGE, 3},
      {{2, 4, 6}, TRIANGLE, 1, 11, 10, QV_SORT_NEAREST, 1},
      {{2, 4, 6}, TRIANGLE, 1, 11, 10, QV_SORT_FARTHEST, 5},
      {{6, 2, 4}, TRIANGLE, 1, 11, 10, 0, 5},  // another sort type: the first vertex
      {{3, 8}, LINE, 1, 11, 10, QV_SORT_AVERAGE, 4},
      {{7.5f}, POINT, 1, 11, 10, QV_SORT_AVERAGE, 6},
      {{0.2f}, POINT, 1, 11, 10, QV_SORT_AVERAGE, 0},   // in front of the range
      {{1e30f}, POINT, 1, 11, 10, QV_SORT_AVERAGE, 9},  // far beyond: the last, never wrapped
      {{70000}, POINT, 0, 10, 10, QV_SORT_AVERAGE, 9},  // an index past 16 bits
      {{inf}, POINT, 1, 11, 10, QV_SORT_AVERAGE, 9},
      {{std::nanf("")}, POINT, 1, 11, 10, QV_SORT_AVERAGE, 0},
      {{5.0005f}, POINT, 5, 5, 256, QV_SORT_AVERAGE, 0},  // flat range: scale 1000
      {{5.3f}, POINT, 5, 5, 256, QV_SORT_AVERAGE, 255},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QvZsBucketIndex(c.z.data(), c.type, c.min_z, c.max_z, c.size, c.sort), c.bucket)
        << c.z[0] << " in " << c.min_z << ".." << c.max_z;
}

class OrderTables : public SceneTest {
 protected:
  // The index of a vertex doubles as its tag: SetUp stores it in w[0].i and DrawnTags reads it
  // back from the log, so a tag must be below 32.
  qv_screen_vertex vertices[32]{};
  // The tables receive pointers to these entries, so Insert takes a new one for each primitive,
  // and one test can insert at most 32.
  qv_bucket_entry entries[32]{};
  int used = 0;

  void SetUp() override {
    SceneTest::SetUp();
    for (int i = 0; i < 32; ++i) vertices[i].w[0].i = i;
    QvZsRenderBegin(1.0f, 11.0f);
  }
  // Inserts a triangle tagged tag at depth z into table t.
  void Insert(qv_order_table* t, float z, int tag) {
    qv_bucket_entry* e = &entries[used++];
    *e = {nullptr, TRIANGLE, nullptr, {&vertices[tag], &vertices[tag], &vertices[tag]}};
    // Three equal depths make nearest, farthest and average agree, so a test controls the bucket
    // through z alone.
    const float depths[3] = {z, z, z};
    // The bucket depends on the range the table has now, so min_z and max_z must be final before
    // the insert. With the range 1..5 and 8 buckets there are 8 / (5 - 1) = 2 buckets per unit,
    // and depth 2 falls in bucket (2 - 1) * 2 = 2.
    QvZsPrimitiveInsert(t->buckets, e, QvZsBucketIndex(depths, TRIANGLE, t->min_z, t->max_z, t->size, t->sort_type));
  }
  static std::vector<int> DrawnTags() {
    std::vector<int> tags;
    for (const std::string& e : gLog.events)
      if (e.rfind("draw ", 0) == 0) tags.push_back(std::stoi(e.substr(5)));
    return tags;
  }
  static qv_order_table* Table(float min_z, float max_z, float sort_z, uint16_t size = 8) {
    qv_order_table* t = QvZsOrderTableAllocate(size, 0, QV_SORT_AVERAGE);
    t->min_z = min_z;
    t->max_z = max_z;
    t->sort_z = sort_z;
    return t;
  }
};

TEST_F(OrderTables, ANewTableIsEmptyAndUnlinked) {
  qv_order_table* t = QvZsOrderTableAllocate(16, QV_OTF_SORT_MIDDLE, QV_SORT_NEAREST);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(QvResIsChild(QvDbAnchor(), t), 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 32, 0u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t->buckets[i], nullptr);
  EXPECT_EQ(t->next, nullptr);
  EXPECT_EQ(t->scale, 0.0f);
  EXPECT_EQ(t->use_count, 0);
  t->min_z = 2;
  t->max_z = 6;
  // 16 buckets over a range of 6 - 2 = 4 give the scale 4, and the middle flag puts sort_z at (2 +
  // 6) / 2 = 4.
  QvZsOrderTableUpdate(t);
  EXPECT_FLOAT_EQ(t->scale, 4.0f);
  EXPECT_FLOAT_EQ(t->sort_z, 4.0f);
  QvZsOrderTableFree(t);
}

TEST_F(OrderTables, PrimitivesAreDrawnFarToNear) {
  qv_order_table* t = gQvDb.default_table;
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->min_z, 1.0f);
  EXPECT_FLOAT_EQ(t->max_z, 11.0f);
  QvZsOrderTableModelBegin(t, nullptr);
  // 0.5 and 40 lie outside 1..11 and are held to the first and the last bucket, so they are drawn
  // last and first.
  const float depths[] = {3.0f, 10.5f, 1.2f, 7.0f, 5.5f, 9.0f, 0.5f, 40.0f};
  for (int i = 0; i < 8; ++i) Insert(t, depths[i], i);
  gLog.events.clear();
  QvZsRenderEnd();
  EXPECT_EQ(DrawnTags(), (std::vector<int>{7, 1, 5, 3, 4, 0, 2, 6}));
  EXPECT_EQ(t->use_count, 0);
}

TEST_F(OrderTables, TablesAreListedByDepthAndEqualDepthsKeepFirstUse) {
  qv_order_table* near = Table(1, 5, 2);
  qv_order_table* a = Table(1, 5, 8);
  qv_order_table* b = Table(1, 5, 8);
  qv_order_table* far = Table(1, 5, 20);
  // a is begun twice: the second use raises its count to 2 but must not list it again.
  for (qv_order_table* t : {near, a, b, far, a}) QvZsOrderTableModelBegin(t, nullptr);
  std::vector<qv_order_table*> order;
  for (qv_order_table* t = QvZsOrderTableList(); t; t = t->next) order.push_back(t);
  EXPECT_EQ(order, (std::vector<qv_order_table*>{far, a, b, near}));
  EXPECT_EQ(a->use_count, 2);
  // Equal depths and equal ranges give the four primitives the same bucket number, so the drawing
  // order can come only from the order of the tables.
  Insert(near, 2, 1);
  Insert(a, 2, 2);
  Insert(b, 2, 3);
  Insert(far, 2, 4);
  gLog.events.clear();
  QvZsRenderEnd();
  EXPECT_EQ(DrawnTags(), (std::vector<int>{4, 2, 3, 1}));
}

TEST_F(OrderTables, AnUnusedTableKeepsItsBucketsUntilItsNextUse) {
  qv_order_table* t = Table(1, 5, 3);
  QvZsOrderTableModelBegin(t, nullptr);
  Insert(t, 2, 1);
  QvZsRenderEnd();
  QvZsRenderBegin(1, 11);  // a frame that does not use t
  gLog.events.clear();
  QvZsRenderEnd();
  EXPECT_TRUE(DrawnTags().empty());
  // Depth 2 went into bucket 2, and rendering leaves the pointer there. It is not drawn again
  // because the table is not in this frame's list.
  EXPECT_NE(t->buckets[2], nullptr);
  QvZsRenderBegin(1, 11);
  QvZsOrderTableModelBegin(t, nullptr);  // first use empties it
  EXPECT_EQ(t->buckets[2], nullptr);
}

TEST_F(OrderTables, RangeFollowsTheSecondModelUnderFlagTwo) {
  qv_renderer* r = Renderer();
  qv_matrix4 p;
  QvMatrix4Identity(&p);
  p.m[2][3] = -1;  // w = -z
  p.m[3][3] = 0;
  r->state.matrix.view_to_screen = p;
  QvMatrix34Identity(&r->state.matrix.model_to_view);
  qv_order_table* t = QvZsOrderTableAllocate(10, QV_OTF_RANGE_SECOND_MODEL | QV_OTF_SORT_MIN, QV_SORT_AVERAGE);
  // The first box covers depths 2..4 and the second 10..30, so min_z shows which of them set the
  // range. Ten buckets over the second give the scale 10 / (30 - 10) = 0.5.
  const qv_bounds3 first{{{-1, -1, -4}}, {{1, 1, -2}}};
  const qv_bounds3 second{{{-1, -1, -30}}, {{1, 1, -10}}};
  QvZsOrderTableModelBegin(t, &first);
  EXPECT_EQ(t->min_z, 0.0f);  // the first model leaves the range as it was
  EXPECT_FLOAT_EQ(t->scale, 1000.0f);
  QvZsOrderTableModelBegin(t, &second);
  EXPECT_FLOAT_EQ(t->min_z, 10.0f);
  EXPECT_FLOAT_EQ(t->max_z, 30.0f);
  EXPECT_FLOAT_EQ(t->scale, 0.5f);
  EXPECT_FLOAT_EQ(t->sort_z, 10.0f);
}

TEST_F(OrderTables, InterleavedBucketsFallBetweenTables) {
  qv_order_table* i = Table(0, 8, 0, 4);  // buckets of depth 2
  QvZsInterleaveTableSet(i);
  qv_order_table* deep = Table(0, 1, 9);
  qv_order_table* middle = Table(0, 1, 3);
  for (qv_order_table* t : {i, deep, middle}) QvZsOrderTableModelBegin(t, nullptr);
  EXPECT_EQ(QvZsOrderTableList(), deep);  // the interleave table is not listed
  Insert(i, 7, 1);
  Insert(i, 5, 2);
  Insert(i, 1, 3);
  Insert(deep, 0.5f, 4);
  Insert(middle, 0.5f, 5);
  gLog.events.clear();
  QvZsRenderEnd();
  // deep at 9 lies beyond the interleave range 0..8 and comes first. Depths 7 and 5 are in buckets
  // 3 and 2, which cover 6..8 and 4..6. middle at 3 belongs with the empty bucket 1, so it comes
  // before depth 1 in bucket 0.
  EXPECT_EQ(DrawnTags(), (std::vector<int>{4, 1, 2, 5, 3}));
  EXPECT_EQ(i->use_count, 0);
  QvZsInterleaveTableClear();
  EXPECT_EQ(QvZsInterleaveTableSet(nullptr), gQvDb.default_table);
}

TEST_F(OrderTables, WithoutBucketSupportTheEndIsReportedAndStillGoesOn) {
  qv_order_table* t = Table(1, 5, 3);
  QvZsOrderTableModelBegin(t, nullptr);
  Insert(t, 2, 1);
  gQvDb.v1_buckets = nullptr;
  gLog.events.clear();
  QvZsRenderEnd();
  ASSERT_EQ(RecordingDiag::Failures().size(), 1u);
  EXPECT_EQ(RecordingDiag::Failures()[0], "Failure: Renderer does not support buckets");
  EXPECT_TRUE(DrawnTags().empty());
  EXPECT_EQ(t->use_count, 0);  // so its next use empties and lists it again
}

TEST_F(OrderTables, TheDefaultTableExistsOnlyWithARenderer) {
  EXPECT_NE(gQvDb.default_table, nullptr);
  QvRendererEnd();
  EXPECT_EQ(gQvDb.default_table, nullptr);
}

}  // namespace
