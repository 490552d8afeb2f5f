// Scene database begin and end, and the render modes: the first mode begun
// makes a renderer for the last begun device pixelmap and prepares what is
// registered; the last ended releases it.
#include <gtest/gtest.h>

#include "engine/core/qv_device.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/render/qv_renderer.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/scene_local.h"
#include "support/scene_fixture.h"

namespace {

// Checks how beginning and ending a render mode moves the global scene database between its
// states. The fixture begins the database and makes a 64x48 screen the last begun device pixelmap,
// which a mode's begin uses to make the renderer. Tests then begin and end modes over one shared
// primitive heap and look at gQvDb, at the renderer and at the stored or prepared data of
// registered items. A test may leave a mode begun, since the tear-down ends what is left before
// the screen and the database go.
class SceneModes : public EngineTest {
 protected:
  qv_pixelmap* screen = nullptr;
  void SetUp() override {
    EngineTest::SetUp();
    AddRendererDrivers();
    ASSERT_EQ(QvDbBegin(), QV_OK);
    screen = QvPixelmapAllocate(QV_PMT_RGB_565, 64, 48, nullptr, 0);
    ASSERT_NE(screen, nullptr);
    QvDevLastBeginSet(screen);
  }
  void TearDown() override {
    // A test can stop at a failed ASSERT or leave its mode begun, so all three ends are tried
    // until no mode is reported. The renderer is thus gone before the screen it was made for is
    // freed.
    while (QvDbModeQuery()) {
      QvZbEnd();
      QvZsEnd();
      QvZbsEnd();
    }
    QvDevLastBeginSet(nullptr);
    QvPixelmapFree(screen);
    QvDbEnd();
    EngineTest::TearDown();
  }
  // The vertices not written here are taken as zero from the allocation, which gives (0,0,0),
  // (1,0,0) and (0,1,0). The updateable flag keeps the source arrays after preparation; a test
  // that wants them dropped clears it before adding the model.
  static qv_model* Triangle(const char* name) {
    qv_model* m = QvModelAllocate(name, 3, 1);
    m->vertices[1].p.v[0] = 1.f;
    m->vertices[2].p.v[1] = 1.f;
    m->faces[0].vertices[1] = 1;
    m->faces[0].vertices[2] = 2;
    m->flags = QV_MODF_UPDATEABLE;
    return m;
  }
};

// The game's heap of 300000 bytes, sized for this layout.
alignas(16) uint8_t gHeap[QvPrimitiveHeapBytes(300000)];

TEST_F(SceneModes, BeginAndEndTwice) {
  EXPECT_EQ(QvDbBegin(), QV_ERR_ALREADY_BEGUN);
  EXPECT_NE(QvDbDefaultModel(), nullptr);
  EXPECT_EQ(QvDbEnd(), QV_OK);
  EXPECT_EQ(QvDbEnd(), QV_ERR_NOT_BEGUN);
  EXPECT_EQ(QvDbAnchor(), nullptr);
  EXPECT_EQ(QvRendererEnd(), QV_ERR_FAILED);
  ASSERT_EQ(QvDbBegin(), QV_OK);
  EXPECT_EQ(gQvDb.max_lights, 16);
  EXPECT_STREQ(gQvDb.horizon_plane_name, "horizon plane");
}

TEST_F(SceneModes, HybridModeMakesARendererForTheScreenAndPreparesEverything) {
  qv_material* early = QvMaterialAdd(QvMaterialAllocate("early"));
  qv_model* before = QvModelAdd(Triangle("before"));
  qv_pixelmap* map = QvPixelmapAllocate(QV_PMT_RGB_565, 8, 8, nullptr, 0);
  QvMapAdd(map);
  EXPECT_EQ(early->stored, nullptr);
  EXPECT_EQ(before->prepared, nullptr);
  EXPECT_EQ(map->stored, nullptr);
  EXPECT_EQ(gQvDb.default_table, nullptr);

  QvZbsBegin(QV_PMT_RGB_565, QV_PMT_DEPTH_16, gHeap, sizeof gHeap);
  EXPECT_TRUE(RecordingDiag::Failures().empty());
  qv_renderer* r = QvRendererQuery();
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(QvObj(r)->dispatch->identifier(QvObj(r)), "Default-Renderer-Float");
  EXPECT_EQ(QvDbModeQuery(), QV_DBMODE_ZBS);
  EXPECT_EQ(gQvDb.heap.base, gHeap);
  EXPECT_STREQ(gQvDb.v1_model->head.identifier, "V1Model");
  EXPECT_STREQ(gQvDb.v1_buckets->head.identifier, "V1Buckets");
  EXPECT_STREQ(gQvDb.lighting->head.identifier, "Lighting");
  EXPECT_NE(early->stored, nullptr);
  EXPECT_NE(before->prepared, nullptr);
  EXPECT_NE(map->stored, nullptr);
  EXPECT_NE(QvDbDefaultMaterial()->stored, nullptr);
  ASSERT_NE(gQvDb.default_table, nullptr);
  EXPECT_EQ(gQvDb.default_table->size, 256);

  // A model added while a renderer lives is prepared in the add itself, unlike "before", which had
  // to wait for the mode to begin.
  qv_model* after = QvModelAdd(Triangle("after"));
  EXPECT_NE(after->prepared, nullptr);

  EXPECT_EQ(QvZbsEnd(), QV_OK);
  EXPECT_EQ(QvRendererQuery(), nullptr);
  EXPECT_EQ(early->stored, nullptr);
  EXPECT_EQ(before->prepared, nullptr);
  EXPECT_EQ(after->prepared, nullptr);
  EXPECT_EQ(map->stored, nullptr);
  EXPECT_EQ(QvDbDefaultMaterial()->stored, nullptr);
  EXPECT_EQ(gQvDb.default_table, nullptr);
  EXPECT_EQ(QvModelCount(nullptr), 2);  // still registered

  qv_model* late = QvModelAdd(Triangle("late"));
  EXPECT_EQ(late->prepared, nullptr);
  QvMapRemove(map);
  QvPixelmapFree(map);
}

TEST_F(SceneModes, AModelThatDroppedItsSourceKeepsItsPreparationAcrossARendererRestart) {
  qv_material* paint = QvMaterialAdd(QvMaterialAllocate("paint"));
  qv_model* kept = Triangle("kept");
  kept->faces[0].material = paint;
  kept->flags = 0;  // the source arrays go once prepared, as a track's models do
  QvModelAdd(kept);
  QvZbsBegin(QV_PMT_RGB_565, QV_PMT_DEPTH_16, gHeap, sizeof gHeap);
  ASSERT_NE(kept->prepared, nullptr);
  ASSERT_EQ(kept->faces, nullptr);
  // With its faces gone this model cannot be prepared a second time, so the same block has to
  // outlive the renderer. The pointer is kept to compare after each switch.
  const qv_prepared_model* prepared = kept->prepared;

  // A switch of screen modes: the renderer ends and a new one begins.
  EXPECT_EQ(QvZbsEnd(), QV_OK);
  EXPECT_EQ(kept->prepared, prepared);
  EXPECT_EQ(kept->prepared->groups[0].stored, nullptr) << "no state of the renderer that ended";
  QvZbsBegin(QV_PMT_RGB_565, QV_PMT_DEPTH_16, gHeap, sizeof gHeap);
  EXPECT_TRUE(RecordingDiag::Failures().empty());
  EXPECT_EQ(kept->prepared, prepared);
  ASSERT_NE(paint->stored, nullptr);
  EXPECT_EQ(kept->prepared->groups[0].stored, paint->stored) << "the new renderer's state";

  // A model that keeps its source is prepared again from it.
  qv_model* updateable = QvModelAdd(Triangle("updateable"));
  EXPECT_EQ(QvZbsEnd(), QV_OK);
  EXPECT_EQ(updateable->prepared, nullptr);
}

TEST_F(SceneModes, AnotherModeReplacesTheBitsButKeepsTheRenderer) {
  QvZbsBegin(0, 0, gHeap, sizeof gHeap);
  qv_renderer* r = QvRendererQuery();
  ASSERT_NE(r, nullptr);
  QvZbBegin(0, 0);
  EXPECT_EQ(QvRendererQuery(), r);
  EXPECT_EQ(r->facility->renderers, 1);
  EXPECT_EQ(QvDbModeQuery(), QV_DBMODE_ZB);
  // The hybrid mode can still be ended although the query no longer reports it. The renderer goes
  // only with the second end, so begins and ends have to balance.
  EXPECT_EQ(QvZbsEnd(), QV_OK);
  EXPECT_EQ(QvRendererQuery(), r);
  EXPECT_EQ(QvZbEnd(), QV_OK);
  EXPECT_EQ(QvRendererQuery(), nullptr);
}

TEST_F(SceneModes, ARendererThatCannotBeMadeIsReported) {
  qv_device* lib = nullptr;
  ASSERT_EQ(QvDevFind(&lib, "FAKEPRIM"), QV_OK);
  // Without this library no renderer can be made. The begin reports that but still sets its mode,
  // so an end is owed, here by the tear-down.
  QvDevRemove(lib);
  QvZsBegin(0, gHeap, sizeof gHeap);
  ASSERT_EQ(RecordingDiag::Failures().size(), 1u);
  EXPECT_EQ(RecordingDiag::Failures()[0], "Failure: Failed to load renderer\n");
  EXPECT_EQ(QvDbModeQuery(), QV_DBMODE_ZS);
  EXPECT_EQ(QvRendererQuery(), nullptr);
}

TEST(PrimitiveHeap, HoldsAsManyTrianglesAsTheThirtyTwoBitHeap) {
  constexpr uint32_t triangle = sizeof(qv_bucket_entry) + 3 * sizeof(qv_screen_vertex);
  EXPECT_EQ(kQvHeapTriangleBytes, triangle);
  // A triangle takes one bucket entry and three screen vertices. At 24 and 64 bytes for these,
  // 300000 bytes hold 300000 / 216 = 1388 triangles, which gHeap has to match.
  EXPECT_GE(sizeof gHeap / triangle, 300000u / (24 + 3 * 64));
}

}  // namespace
