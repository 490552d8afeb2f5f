// Scene rendering through the model pipeline into the recording primitive
// library: where known points land, culling, clipping across the near plane,
// order tables drawn far to near, callbacks, enabled sets and failures.
#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <string>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/render/qv_order_table.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/scene_local.h"
#include "engine/softrend/pipeline_local.h"
#include "support/scene_fixture.h"

namespace {

using ::testing::HasSubstr;
namespace fp = fake_primitives;

// Drives whole scenes through the model pipeline and checks what reaches a fake primitive library,
// which logs primitives as lists of screen vertices. The fixture holds a world, a camera in it and
// two 640x480 buffers; a test hangs model actors under the world, renders, and reads the log
// through Drawn(). The log, the callbacks, the screen depth bias, the allocator and gQvDb are
// global, so changes to them have to be undone. Further down, stored geometry is tested with a
// replaced format, the filter chains by calling the set-up without rendering, and the lighting
// format by direct calls.
class SceneRenderTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The library's ranges put SX and SY on a 640x480 screen, as a real one would.
    fp::gLog.offsets[QV_SV_SX] = 320.5f;
    fp::gLog.scales[QV_SV_SX] = 320;
    fp::gLog.offsets[QV_SV_SY] = 240.5f;
    // The negative scale turns y over: y/w of 1, the top of the view, gives SY 240.5 - 240 = 0.5,
    // and y/w of -1 gives 480.5.
    fp::gLog.scales[QV_SV_SY] = -240;
    colour_ = {};
    colour_.width = 640;
    colour_.height = 480;
    // With the origin in the middle, x relative to it runs from -320 to 319, the limits the bounds
    // callback test expects.
    colour_.origin_x = 320;
    colour_.origin_y = 240;
    depth_ = colour_;
    world_ = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    camera_ = QvActorAdd(world_, QvActorAllocate(QV_ACTOR_CAMERA, nullptr));
    Camera()->yon_z = 100;
    heap_.assign(QvPrimitiveHeapBytes(60000), 0);
  }
  void TearDown() override {
    // Both callbacks are global and would otherwise still be set in the next test.
    QvZsPrimitiveCallbackSet(nullptr);
    QvSetRenderBoundsCallback(nullptr);
    SceneTest::TearDown();
  }

  qv_camera* Camera() { return static_cast<qv_camera*>(camera_->type_data); }

  // A square of side 2 facing +z (towards a camera looking down -z), or -z when flipped.
  qv_model* Square(const char* name, bool flipped = false, uint16_t flags = QV_MODF_UPDATEABLE) {
    qv_model* m = QvModelAllocate(name, 4, 2);
    const qv_scalar c[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; i++) {
      m->vertices[i].p = {{c[i][0], c[i][1], 0}};
      m->vertices[i].map = {{c[i][0] * 0.5f + 0.5f, c[i][1] * 0.5f + 0.5f}};
    }
    const uint16_t f[2][3] = {{0, 1, 2}, {0, 2, 3}};
    // Reading a face's corners backwards turns {0, 1, 2} into {2, 1, 0}, which reverses its
    // winding and so the side it faces.
    for (int k = 0; k < 2; k++)
      for (int j = 0; j < 3; j++) m->faces[k].vertices[j] = flipped ? f[k][2 - j] : f[k][j];
    // The flags go in before the update, as they decide whether the source arrays outlast it and
    // whether stored geometry is asked for.
    m->flags = flags;
    QvModelUpdate(m, QV_MODU_ALL);
    return m;
  }
  qv_material* Material(const char* name, uint32_t flags, uint8_t opacity = 255) {
    qv_material* m = QvMaterialAllocate(name);
    m->flags = flags;
    m->opacity = opacity;
    QvMaterialUpdate(m, QV_MATU_ALL);
    return m;
  }
  qv_actor* ModelActor(qv_actor* parent, qv_model* model, qv_scalar x, qv_scalar y, qv_scalar z) {
    qv_actor* a = QvActorAdd(parent, QvActorAllocate(QV_ACTOR_MODEL, nullptr));
    a->model = model;
    Place(a, x, y, z);
    return a;
  }
  static void Place(qv_actor* a, qv_scalar x, qv_scalar y, qv_scalar z) {
    a->t.type = QV_TRANSFORM_TRANSLATION;
    a->t.t.translate.t = {{x, y, z}};
  }
  void Zb() { QvZbSceneRender(world_, camera_, &colour_, &depth_); }
  // Returned by reference so that a test can clear the log between two renders and have index 0
  // mean the second one.
  static std::vector<std::vector<qv_screen_vertex>>& Drawn() { return fp::gLog.drawn; }

  qv_pixelmap colour_, depth_;
  qv_actor* world_ = nullptr;
  qv_actor* camera_ = nullptr;
  std::vector<uint8_t> heap_;
};

// The expected place is worked out apart from the renderer: each corner goes through the
// actor-to-screen matrix, is divided by w and mapped with the library's offsets and scales. With
// the camera at z = 1 and the square at z = -6, w is 7 for every corner; a matrix that ignored the
// camera's move would give 6.
TEST_F(SceneRenderTest, KnownPointsLandWhereTheCameraProjectsThem) {
  qv_actor* a = ModelActor(world_, Square("square"), 0.5f, -0.25f, -6);
  Place(camera_, 0, 0, 1);  // a moved camera: the world-to-view matrix is not the identity
  Zb();
  ASSERT_EQ(Drawn().size(), 2u);
  qv_matrix4 m;
  QvActorToScreenMatrix4(&m, a, camera_);
  const qv_vector3 corner[4] = {{{-1, -1, 0}}, {{1, -1, 0}}, {{1, 1, 0}}, {{-1, 1, 0}}};
  const int faces[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int f = 0; f < 2; f++) {
    ASSERT_EQ(Drawn()[f].size(), 3u);
    for (int k = 0; k < 3; k++) {
      qv_vector4 p;
      QvMatrix4ApplyPoint(&p, &corner[faces[f][k]], &m);
      const qv_screen_vertex& v = Drawn()[f][k];
      EXPECT_NEAR(v.w[QV_SV_W].f, p.v[3], 1e-4f);
      EXPECT_NEAR(v.w[QV_SV_SX].f, 320.5f + 320 * p.v[0] / p.v[3], 1e-3f);
      EXPECT_NEAR(v.w[QV_SV_SY].f, 240.5f - 240 * p.v[1] / p.v[3], 1e-3f);
    }
  }
  EXPECT_TRUE(RecordingDiag::Failures().empty());
}

TEST_F(SceneRenderTest, ModelsOutsideTheViewAreNotDrawnAndOnesAcrossTheNearPlaneAreClipped) {
  qv_model* square = Square("square");
  ModelActor(world_, square, 0, 0, 5);    // behind the camera
  ModelActor(world_, square, 40, 0, -6);  // far off to the side
  Zb();
  EXPECT_TRUE(Drawn().empty());

  // Tilted so that it runs from in front of the near plane to behind the camera.
  qv_actor* a = ModelActor(world_, square, 0, 0, -1);
  // The actor was placed as a translation, so the type has to change along with the matrix. The
  // square's ends lie about sin 80 = 0.985 either side of its middle, so with the middle at z =
  // -1.5 its depths run from about 0.5 to 2.5. The translation is written after the rotation has
  // filled the matrix.
  a->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34RotateX(&a->t.t.mat, QvDegreesToAngle(-80));
  a->t.t.mat.m[3][2] = -1.5f;
  Zb();
  ASSERT_FALSE(Drawn().empty());
  for (const auto& p : Drawn()) {
    for (const qv_screen_vertex& v : p) {
      // The near plane is Z = -W in these coordinates, and a vertex made by the cut lies right on
      // it, so 1e-4 allows for rounding.
      EXPECT_GE(v.w[QV_SV_Z].f, -v.w[QV_SV_W].f - 1e-4f);  // not in front of the near plane
      EXPECT_GT(v.w[QV_SV_W].f, 0);
      EXPECT_TRUE(std::isfinite(v.w[QV_SV_SX].f));
      EXPECT_TRUE(std::isfinite(v.w[QV_SV_SY].f));
    }
  }
}

TEST_F(SceneRenderTest, FaceWhollyOutsideOnePlaneIsDroppedAndItsVerticesLoseTheirUse) {
  // One triangle in view, one beyond the far plane: the model is partly in view.
  qv_model* m = QvModelAllocate("two", 6, 2);
  // The far plane is at 100, so the triangle at depth 5 is inside it and the one at 500 is beyond
  // it. They share no vertices, which keeps their use counts apart.
  const qv_scalar p[6][3] = {{-1, -1, -5}, {1, -1, -5}, {0, 1, -5}, {-1, -1, -500}, {1, -1, -500}, {0, 1, -500}};
  for (int i = 0; i < 6; i++) m->vertices[i].p = {{p[i][0], p[i][1], p[i][2]}};
  for (int f = 0; f < 2; f++)
    for (int k = 0; k < 3; k++) m->faces[f].vertices[k] = uint16_t(3 * f + k);
  m->flags = QV_MODF_UPDATEABLE;
  QvModelUpdate(m, QV_MODU_ALL);
  ModelActor(world_, m, 0, 0, 0);
  Zb();
  ASSERT_EQ(Drawn().size(), 1u);
  EXPECT_NEAR(Drawn()[0][0].w[QV_SV_W].f, 5, 1e-3f);
  // The work arrays of the last group drawn are still readable.
  int used = 0;
  for (int i = 0; i < gQvPipe.group->nvertices; i++) used += gQvPipe.use_counts[i] != 0;
  // Dropping the far face takes its use off its three vertices, leaving only those of the near one
  // counted.
  EXPECT_EQ(used, 3);
}

TEST_F(SceneRenderTest, OneSidedMaterialsCullBackFacesAndTwoSidedOnesKeepThem) {
  qv_actor* a = ModelActor(world_, Square("back", true), 0, 0, -6);
  a->material = Material("one", 0);
  Zb();
  EXPECT_TRUE(Drawn().empty());
  // The same reversed square is drawn again; only the material's flag has changed, so the two
  // triangles appear because of it.
  a->material = Material("two", QV_MATF_TWO_SIDED);
  Zb();
  EXPECT_EQ(Drawn().size(), 2u);
}

// Two squares at depths 4 and 8, one of them the first child.
TEST_F(SceneRenderTest, ZSortRenderDrawsNothingUntilTheEndAndThenFarToNear) {
  qv_model* square = Square("square");
  ModelActor(world_, square, 0, 0, -4);
  ModelActor(world_, square, 0.2f, 0, -8);
  QvZsBegin(0, heap_.data(), uint32_t(heap_.size()));
  QvZsSceneRenderBegin(world_, camera_, &colour_);
  for (qv_actor* c = world_->children; c; c = c->next) QvZsSceneRenderAdd(c);
  EXPECT_TRUE(Drawn().empty());
  QvZsSceneRenderEnd();
  ASSERT_EQ(Drawn().size(), 4u);
  // Starts above any depth used here, so the first triangle passes. The mean depths then go 8, 8,
  // 4, 4; equal ones are allowed because the two triangles of a square tie.
  qv_scalar last = 1e30f;
  for (const auto& p : Drawn()) {
    const qv_scalar w = (p[0].w[QV_SV_W].f + p[1].w[QV_SV_W].f + p[2].w[QV_SV_W].f) / 3;
    EXPECT_LE(w, last);
    last = w;
  }
  EXPECT_NEAR(Drawn()[0][0].w[QV_SV_W].f, 8, 1e-3f);
  EXPECT_NEAR(Drawn()[3][0].w[QV_SV_W].f, 4, 1e-3f);
}

TEST_F(SceneRenderTest, HybridRenderDrawsOpaqueModelsAtOnceAndBlendedOnesAtTheEnd) {
  qv_model* square = Square("square");
  qv_actor* glass = ModelActor(world_, square, 0, 0, -4);
  // Blending comes from the material's own opacity entry, not from its opacity alone.
  static qv_token_value blend[] = {{OPACITY_F, QvValueFloat(0.5f)}, {}};
  glass->material = Material("glass", 0, 128);
  // The material holds the bare pointer and is still there after this function returns, which is
  // why the list is static. Material() has already run its update, so another is needed for the
  // entry to count.
  glass->material->extra_prim = blend;
  QvMaterialUpdate(glass->material, QV_MATU_ALL);
  ModelActor(world_, square, 0, 0, -8)->material = Material("wall", 0);
  QvZbsBegin(0, 0, heap_.data(), uint32_t(heap_.size()));
  QvZbsSceneRenderBegin(world_, camera_, &colour_, &depth_);
  for (qv_actor* c = world_->children; c; c = c->next) QvZbsSceneRenderAdd(c);
  ASSERT_EQ(Drawn().size(), 2u);  // the opaque wall only
  EXPECT_NEAR(Drawn()[0][0].w[QV_SV_W].f, 8, 1e-3f);
  // This is the glass's opacity, the wall having 255: the pipeline has been set up for the glass
  // though none of it is drawn yet.
  EXPECT_EQ(gQvPipe.colour >> 24, 128u);  // opacity 128/255 as the constant colour's alpha byte
  QvZbsSceneRenderEnd();
  ASSERT_EQ(Drawn().size(), 4u);
  EXPECT_NEAR(Drawn()[3][0].w[QV_SV_W].f, 4, 1e-3f);
}

TEST_F(SceneRenderTest, ScreenDepthBiasShiftsTheDepthOfEverythingDrawnAfterIt) {
  ModelActor(world_, Square("square"), 0, 0, -5);
  Zb();
  const qv_scalar plain = Drawn()[0][0].w[QV_SV_SZ].f;
  // The plain depth was copied first, because the log is emptied here to make entry 0 the biased
  // one. A bias of 2 is expected to lower SZ by 3.0.
  Drawn().clear();
  SoftRendScreenZBiasSet(2);
  Zb();
  SoftRendScreenZBiasSet(0);
  EXPECT_FLOAT_EQ(Drawn()[0][0].w[QV_SV_SZ].f, plain - 3.0f);
}

int gCallbacks = 0;
qv_actor* gSeenActor = nullptr;
int CustomDraw(qv_actor* actor, qv_model* model, qv_material* material, qv_order_table* table, uint8_t style,
               int on_screen) {
  gCallbacks++;
  gSeenActor = actor;
  // The last argument is 0 here and 1 in the direct calls further down. The default does not come
  // back into this callback, or one render would count more than one call.
  return QvModelRenderDefault(actor, model, material, table, style, on_screen, 0);
}

TEST_F(SceneRenderTest, CustomModelCallbacksRunAndDrawThroughTheDefault) {
  qv_model* square = Square("custom");
  // Set after Square() has prepared the model, with no new update: the flag and the callback take
  // effect when the model is drawn.
  square->flags |= QV_MODF_CUSTOM_RENDER;
  square->render_callback = CustomDraw;
  gCallbacks = 0;
  qv_actor* a = ModelActor(world_, square, 0, 0, -5);
  Zb();
  EXPECT_EQ(gCallbacks, 1);
  EXPECT_EQ(gSeenActor, a);
  EXPECT_EQ(Drawn().size(), 2u);
}

std::vector<std::array<int32_t, 4>> gRects;
int BoundsSeen(qv_actor*, qv_model*, qv_material*, qv_order_table*, uint8_t, const qv_matrix4*, const int32_t* r) {
  // r holds the left, top, right and bottom edges, the right one inclusive. The numbers are copied
  // since the test reads them after the render.
  gRects.push_back({r[0], r[1], r[2], r[3]});
  return 0;
}

TEST_F(SceneRenderTest, RenderBoundsCallbackSeesTheClampedRectangleRelativeToTheOrigin) {
  gRects.clear();
  qv_model* square = Square("square");
  ModelActor(world_, square, 0, 0, -5);
  ModelActor(world_, square, 1.5f, 0, -4);  // runs off the right edge
  ModelActor(world_, square, 0, 0, 5);      // behind the camera: no call
  QvSetRenderBoundsCallback(BoundsSeen);
  Zb();
  ASSERT_EQ(gRects.size(), 2u);
  for (const auto& r : gRects) {
    EXPECT_GE(r[0], -320);
    EXPECT_LE(r[2], 319);
    EXPECT_LE(r[0], r[2]);
    EXPECT_LE(r[1], r[3]);
  }
  // The square at x = 1.5 spans 0.5 to 2.5 at depth 4 and is the one cut off. Either order of the
  // calls is accepted, so the test does not depend on the order of the children.
  EXPECT_TRUE((gRects[0][2] == 319) != (gRects[1][2] == 319));  // exactly one clamped at the edge
}

int gInserts = 0;
void* gInsertArgs[3];
void InsertSeen(qv_bucket_entry* e, void* a1, void* a2, void* a3, qv_order_table* t, qv_scalar, qv_scalar, qv_scalar) {
  gInserts++;
  gInsertArgs[0] = a1, gInsertArgs[1] = a2, gInsertArgs[2] = a3;
  // With the callback set, filing the entry is up to it: an entry it left out would not be drawn.
  // All go in bucket 0, so their depths have no say in the order.
  QvZsPrimitiveInsert(t->buckets, e, 0);
}

TEST_F(SceneRenderTest, PrimitiveInsertCallbackTakesEveryEntryWithActorModelAndMaterial) {
  gInserts = 0;
  qv_model* square = Square("square");
  qv_actor* a = ModelActor(world_, square, 0, 0, -5);
  QvZsPrimitiveCallbackSet(InsertSeen);
  QvZsBegin(0, heap_.data(), uint32_t(heap_.size()));
  QvZsSceneRenderBegin(world_, camera_, &colour_);
  QvZsSceneRenderAdd(a);
  QvZsSceneRenderEnd();
  EXPECT_EQ(gInserts, 2);
  EXPECT_EQ(gInsertArgs[0], a);
  EXPECT_EQ(gInsertArgs[1], square);
  EXPECT_NE(gInsertArgs[2], nullptr);  // the default material
  EXPECT_EQ(Drawn().size(), 2u);       // the callback filed them, the end drew them
}

TEST_F(SceneRenderTest, StyleNoneHidesTheWholeSubtree) {
  qv_actor* group = QvActorAdd(world_, QvActorAllocate(QV_ACTOR_NONE, nullptr));
  // None at the group wins over the child's own style of faces. Later, with edges at the group and
  // 0 at the child, the child takes the group's style.
  group->render_style = QV_RSTYLE_NONE;
  qv_actor* child = ModelActor(group, Square("square"), 0, 0, -5);
  child->render_style = QV_RSTYLE_FACES;
  Zb();
  EXPECT_TRUE(Drawn().empty());
  group->render_style = QV_RSTYLE_EDGES;
  child->render_style = 0;
  Zb();
  EXPECT_EQ(Drawn().size(), 5u);  // a square's four outer edges and its diagonal
  for (const auto& p : Drawn()) EXPECT_EQ(p.size(), 2u);
}

TEST_F(SceneRenderTest, ABoundsCorrectActorWhollyInViewDrawsItsModelsOnScreen) {
  qv_actor* box = QvActorAdd(world_, QvActorAllocate(QV_ACTOR_BOUNDS_CORRECT, nullptr));
  *static_cast<qv_bounds3*>(box->type_data) = {{{-2, -2, -7}}, {{2, 2, -3}}};
  // The square stays at z = -5 for both renders, in plain view; only the box moves, from z -7 to
  // -3 in front of the camera to z 3 to 7 behind it. That the second render draws nothing comes
  // from the box alone.
  ModelActor(box, Square("square"), 0, 0, -5);
  Zb();
  EXPECT_EQ(Drawn().size(), 2u);
  // A box wholly out of view hides its models, whatever they are.
  *static_cast<qv_bounds3*>(box->type_data) = {{{-2, -2, 3}}, {{2, 2, 7}}};
  Drawn().clear();
  Zb();
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(SceneRenderTest, CameraOutsideTheWorldOrTooDeepIsAFailureAndDrawsNothing) {
  ModelActor(world_, Square("square"), 0, 0, -5);
  qv_actor* elsewhere = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  qv_actor* lost = QvActorAdd(elsewhere, QvActorAllocate(QV_ACTOR_CAMERA, nullptr));
  QvZbSceneRender(world_, lost, &colour_, &depth_);
  ASSERT_EQ(RecordingDiag::Failures().size(), 1u);
  EXPECT_THAT(RecordingDiag::Failures()[0], HasSubstr("camera is not in world hierachy"));
  EXPECT_TRUE(Drawn().empty());

  qv_actor* p = world_;
  // The world's own depth is 0, so the loop ends with p at 16 and the camera under it is at 17.
  // Moving the camera to p's parent makes it 16, and one further up makes it 15, which is expected
  // to render.
  for (int i = 0; i < 16; i++) p = QvActorAdd(p, QvActorAllocate(QV_ACTOR_NONE, nullptr));
  qv_actor* deep = QvActorAdd(p, QvActorAllocate(QV_ACTOR_CAMERA, nullptr));
  ASSERT_GT(deep->depth, 15);
  QvZbSceneRender(world_, deep, &colour_, &depth_);
  ASSERT_EQ(RecordingDiag::Failures().size(), 2u);
  EXPECT_THAT(RecordingDiag::Failures()[1], HasSubstr("levels below the root"));
  EXPECT_TRUE(Drawn().empty());

  // Fifteen levels down still renders.
  QvActorRemove(deep);
  QvActorAdd(p->parent, deep);
  ASSERT_EQ(deep->depth, 16);
  QvActorRemove(deep);
  QvActorAdd(p->parent->parent, deep);
  QvZbSceneRender(world_, deep, &colour_, &depth_);
  EXPECT_EQ(RecordingDiag::Failures().size(), 2u);
}

TEST_F(SceneRenderTest, EnabledLightsReachTheRendererAndADisabledOneIsSwitchedOff) {
  qv_actor* lights[17];
  for (qv_actor*& l : lights) l = QvActorAdd(world_, QvActorAllocate(QV_ACTOR_LIGHT, nullptr));
  QvLightEnable(lights[0]);
  QvLightEnable(lights[0]);  // twice is once
  QvLightEnable(lights[1]);
  Zb();
  EXPECT_EQ(Renderer()->state.lights[0].type, DIRECT);
  EXPECT_EQ(Renderer()->state.lights[1].type, DIRECT);
  EXPECT_EQ(Renderer()->state.lights[2].type, NONE);
  QvLightDisable(lights[0]);
  Zb();
  // The lights left are packed: light 1 moves down to slot 0, and slot 1, used in the last render,
  // has to be set to NONE or the old light would stay on.
  EXPECT_EQ(Renderer()->state.lights[0].type, DIRECT);
  EXPECT_EQ(Renderer()->state.lights[1].type, NONE);

  // Light 1 is still enabled and takes no second slot, so lights 0 to 15 fill all 16 slots and
  // only light 16 is refused, which gives one failure.
  for (int i = 0; i < 17; i++) QvLightEnable(lights[i]);
  ASSERT_EQ(RecordingDiag::Failures().size(), 1u);
  EXPECT_THAT(RecordingDiag::Failures()[0], HasSubstr("too many enabled lights"));
  // Freeing the light has to take it out of the enabled set, both to make room for light 16 and to
  // leave no pointer to freed memory behind.
  QvActorRemove(lights[3]);
  QvActorFree(lights[3]);  // freeing an enabled light frees its slot
  QvLightEnable(lights[16]);
  EXPECT_EQ(RecordingDiag::Failures().size(), 1u);
}

TEST_F(SceneRenderTest, LibraryRenderBeginErrorEndsTheModelWithThatCode) {
  qv_actor* a = ModelActor(world_, Square("square"), 0, 0, -5);
  QvZbSceneRenderBegin(world_, camera_, &colour_, &depth_);
  // The error is set after the scene has begun and cleared before it ends, so only the model's own
  // drawing meets it.
  fp::gLog.begin_error = QV_ERR_FAILED;
  EXPECT_EQ(QvModelRenderDefault(a, a->model, nullptr, nullptr, 0, PARTIAL, 1), QV_ERR_FAILED);
  fp::gLog.begin_error = 0;
  QvZbSceneRenderEnd();
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(SceneRenderTest, ModelWhoseWorkArraysCannotBeHadFailsAndGivesThePadBack) {
  qv_actor* a = ModelActor(world_, Square("square"), 0, 0, -5);
  // Scratch memory kept from earlier work could serve the request without the allocator, so it is
  // given up first.
  QvScratchFlush();
  // Refuses scratch requests only; other classes still go to malloc, so the scene can begin and
  // end as usual.
  static const qv_allocator no_scratch{"no scratch",
                                       [](uint32_t s, int c) { return c == QV_MEMORY_SCRATCH ? nullptr : malloc(s); },
                                       free, nullptr, nullptr};
  const qv_allocator* old = QvAllocatorSet(&no_scratch);
  QvZbSceneRenderBegin(world_, camera_, &colour_, &depth_);
  EXPECT_EQ(QvModelRenderDefault(a, a->model, nullptr, nullptr, 0, PARTIAL, 1), QV_ERR_NO_MEMORY);
  QvZbSceneRenderEnd();
  QvAllocatorSet(old);
  EXPECT_TRUE(Drawn().empty());
  // Drawing again with the old allocator shows that the failed call let go of the scratchpad; had
  // it kept it, this render would report a failure.
  Zb();
  EXPECT_EQ(Drawn().size(), 2u);
  EXPECT_TRUE(RecordingDiag::Failures().empty());  // no "Scratchpad not available"
}

TEST_F(SceneRenderTest, UnpreparedModelIsAFailure) {
  qv_model* m = QvModelAllocate("raw", 3, 1);
  // No update has been run on this model, so it has no prepared block. The failure text carries
  // its identifier, raw.
  qv_actor* a = ModelActor(world_, m, 0, 0, -5);
  QvZbSceneRenderBegin(world_, camera_, &colour_, &depth_);
  QvModelRenderDefault(a, m, nullptr, nullptr, 0, ACCEPT, 1);
  QvZbSceneRenderEnd();
  ASSERT_EQ(RecordingDiag::Failures().size(), 1u);
  EXPECT_THAT(RecordingDiag::Failures()[0], HasSubstr("Tried to render un-prepared model raw"));
}

// Stored geometry as a renderer that keeps its own copies would make it (the
// software renderer's V1Model format makes none): each copy answers SHARED_B
// as the test asks and counts what is drawn and freed through it.
struct StoredCopy : qv_geometry_stored {
  // Each copy keeps the answer in force when it was made, so the test can change
  // gStored.shared_answer between two models.
  int shared;
};
struct {
  int made, freed, drawn;
  int shared_answer;
} gStored;

void StoredFree(qv_object* o) {
  ++gStored.freed;
  delete static_cast<StoredCopy*>(o);
}
int StoredQuery(qv_object* o, qv_value* v, int32_t t) {
  if (t != SHARED_B) return QV_ERR_FAILED;
  *v = QvValueInt(static_cast<StoredCopy*>(o)->shared);
  return QV_OK;
}
int StoredRender(qv_geometry_stored*, qv_renderer*, qv_renderer_state_stored*, int32_t type) {
  EXPECT_EQ(type, TRIANGLE);
  // Counts the draw and passes nothing on to the primitive library, so a model drawn this way
  // leaves Drawn() empty.
  ++gStored.drawn;
  return QV_OK;
}
qv_geometry_stored_dispatch StoredTable() {
  qv_geometry_stored_dispatch d{};
  d.object = QvObjectDispatchMake(StoredFree, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // The query is put in after the common entries are made, so that the copies can answer SHARED_B.
  // One render function then serves both render entries, so the count does not depend on which is
  // called.
  d.object.query = StoredQuery;
  d.render = d.renderOnScreen = StoredRender;
  return d;
}
const qv_geometry_stored_dispatch kStored_table = StoredTable();

// Takes the place of the format's storedNew. The checks pin what preparing a model passes in: the
// prepared block, triangles and, first in the token list, leave to share that block.
int MakeStoredCopy(qv_geometry_format*, qv_renderer*, qv_geometry_stored** out, const qv_prepared_model* model,
                   int32_t type, qv_token_value* tv) {
  EXPECT_NE(model, nullptr);
  EXPECT_EQ(type, TRIANGLE);
  EXPECT_EQ(tv[0].t, CAN_SHARE_B);
  EXPECT_EQ(tv[0].v.b, 1);
  auto* copy = new StoredCopy;
  copy->dispatch = &kStored_table.object;
  copy->shared = gStored.shared_answer;
  *out = copy;
  ++gStored.made;
  return QV_OK;
}

// While it lives, the renderer's V1Model format makes stored copies.
class StoredCopiesMade {
 public:
  // Works on copies of the format and of its dispatch table and changes the one entry storedNew,
  // so the real format is not written to. The cast relies on the header's dispatch pointer leading
  // to the start of the whole table. real_ is declared before format_ because format_ is copied
  // through it.
  StoredCopiesMade() : real_(gQvDb.v1_model), format_(*real_) {
    table_ = *reinterpret_cast<const qv_geometry_v1_model_dispatch*>(real_->head.dispatch);
    table_.storedNew = MakeStoredCopy;
    format_.head.dispatch = &table_.object;
    gQvDb.v1_model = &format_;
    gStored = {};
  }
  // Runs also when an ASSERT ends the test early. gQvDb must not keep a pointer to format_, which
  // dies with this object.
  ~StoredCopiesMade() { gQvDb.v1_model = real_; }

 private:
  qv_geometry_format* real_;
  qv_geometry_format format_;
  qv_geometry_v1_model_dispatch table_;
};

TEST_F(SceneRenderTest, AModelThatAsksForStoredGeometryDrawsThroughTheRenderersCopy) {
  constexpr uint16_t kAsks = QV_MODF_STORED_GEOMETRY;
  // The software renderer keeps none: the prepared block stays.
  qv_model* plain = Square("plain", false, kAsks);
  EXPECT_EQ(plain->stored, nullptr);
  EXPECT_NE(plain->prepared, nullptr);

  StoredCopiesMade copies;
  gStored.shared_answer = 1;  // a copy that reads the prepared block keeps it
  qv_model* shared = Square("shared", false, kAsks);
  EXPECT_NE(shared->stored, nullptr);
  EXPECT_NE(shared->prepared, nullptr);
  gStored.shared_answer = 0;  // one that stands alone takes its place
  qv_model* alone = Square("alone", false, kAsks);
  ASSERT_NE(alone->stored, nullptr);
  EXPECT_EQ(alone->prepared, nullptr);
  Square("kept", false, kAsks | QV_MODF_UPDATEABLE);  // keeps its source arrays: asks for none
  // "shared" and "alone" make one each; "plain" was updated before the format was replaced, and
  // "kept" makes none.
  EXPECT_EQ(gStored.made, 2);

  ModelActor(world_, alone, 0, 0, -5);
  Zb();
  EXPECT_EQ(gStored.drawn, 1);
  EXPECT_TRUE(Drawn().empty());
  QvModelUpdate(alone, QV_MODU_ALL);  // nothing left to prepare, and no failure
  EXPECT_TRUE(RecordingDiag::Failures().empty());

  QvModelClearPrepared(shared);
  QvModelClearPrepared(alone);
  // Both copies are freed through their own dispatch table, whether the prepared block was still
  // there or not.
  EXPECT_EQ(gStored.freed, 2);
  EXPECT_EQ(alone->stored, nullptr);
}

}  // namespace

namespace {

TEST_F(SceneRenderTest, OneCallZSortRenderDrawsModelsWithoutTablesOfTheirOwn) {
  ModelActor(world_, Square("square"), 0, 0, -5);
  QvZsBegin(0, heap_.data(), uint32_t(heap_.size()));
  QvZsSceneRender(world_, camera_, &colour_);
  EXPECT_EQ(Drawn().size(), 2u);
}

// Which filters a set-up's chains hold, from the last (where a face enters)
// to the first (which hands on to the block).
class ChainTest : public ::testing::Test {
 protected:
  // The plainest set-up: one-sided, mapped from the geometry, a block with no flags. The tests
  // switch on what they need from there, and the optional filters stay out until then.
  void SetUp() override {
    state_ = {};
    state_.cull.type = ONE_SIDED;
    state_.surface.mapping_source = GEOMETRY_MAP;
    block_ = {};
  }
  static std::vector<qv_pipe_filter_fn> Chain(const qv_chain_entry* c, int n) {
    std::vector<qv_pipe_filter_fn> out;
    for (int k = n - 1; k >= 0; k--) out.push_back(reinterpret_cast<qv_pipe_filter_fn>(c[k].filter));
    return out;
  }
  qv_renderer_state state_;
  qv_primitive_block block_;
};

TEST_F(ChainTest, FiltersFollowTypeBlockAndState) {
  using V = std::vector<qv_pipe_filter_fn>;
  qv_renderer_derived& d = state_.derived;

  // Chain a serves models that may need clipping and chain b those wholly on screen, so with
  // nothing optional a is the clip alone and b is empty.
  QvPipeModelSetup(&d, &state_, &block_, TRIANGLE, false);
  EXPECT_EQ(Chain(d.chain_a, d.chain_count_a), V{QvPipeFilterClip});
  EXPECT_EQ(d.chain_count_b, 0);  // on-screen triangles go straight to the block

  block_.integer_mask = 0x60;
  // The last argument chooses insertion into an order table. With it on, the block's integer mask
  // calls for the converting insert in both chains; with it off, chain b only converts.
  QvPipeModelSetup(&d, &state_, &block_, TRIANGLE, true);
  EXPECT_EQ(Chain(d.chain_a, d.chain_count_a), (V{QvPipeFilterClip, QvPipeFilterInsertConverted}));
  EXPECT_EQ(Chain(d.chain_b, d.chain_count_b), V{QvPipeFilterInsertConverted});
  QvPipeModelSetup(&d, &state_, &block_, TRIANGLE, false);
  EXPECT_EQ(Chain(d.chain_b, d.chain_count_b), V{QvPipeFilterConvert});

  block_ = {};
  block_.flags = QV_PBF_FLAT | QV_PBF_SUBDIVIDE;
  // The counts are put straight into the derived state and last through the calls below. The other
  // settings are not reset either, so the line and point set-ups see the flat, subdivided,
  // two-sided and environment-mapped case as well.
  d.primitive_fn_count = 1;
  d.vertex_fn_count = 1;
  state_.cull.type = TWO_SIDED;
  state_.surface.mapping_source = ENVIRONMENT_LOCAL;
  QvPipeModelSetup(&d, &state_, &block_, TRIANGLE, false);
  EXPECT_EQ(Chain(d.chain_a, d.chain_count_a),
            (V{QvPipeFilterSeamFix, QvPipeFilterRelightBack, QvPipeFilterSubdivideClip, QvPipeFilterClipConstants,
               QvPipeFilterFlatCopy}));
  EXPECT_EQ(Chain(d.chain_b, d.chain_count_b), (V{QvPipeFilterSeamFix, QvPipeFilterRelightBack, QvPipeFilterSubdivide,
                                                  QvPipeFilterConstantsTwoSided, QvPipeFilterFlatCopy}));

  // Lines with every optional filter fill the chain.
  QvPipeModelSetup(&d, &state_, &block_, LINE, true);
  // The seven filters listed take up the whole chain, so a further optional one for lines needs a
  // larger kQvMaxChainFilters. The block still asks for subdivision, but that adds no filter for
  // lines.
  EXPECT_EQ(d.chain_count_a, kQvMaxChainFilters);
  EXPECT_EQ(Chain(d.chain_a, d.chain_count_a),
            (V{QvPipeFilterSeamFix, QvPipeFilterRelightBack, QvPipeFilterConstantsTwoSided, QvPipeFilterFlatCopy,
               QvPipeFilterEdgeSplit, QvPipeFilterClipLine, QvPipeFilterInsert}));
  QvPipeModelSetup(&d, &state_, &block_, POINT, false);
  // back() is chain entry 0, the end of a point's way through the filters; only the chain for
  // models not wholly on screen has to test outcodes there.
  EXPECT_EQ(Chain(d.chain_b, d.chain_count_b).back(), QvPipeFilterPoints);
  EXPECT_EQ(Chain(d.chain_a, d.chain_count_a).back(), QvPipeFilterPointsOutcode);
}

TEST_F(ChainTest, StageListsFollowCullingBoundsAndForceFront) {
  qv_renderer_derived& d = state_.derived;
  QvPipeModelSetup(&d, &state_, &block_, TRIANGLE, false);
  EXPECT_EQ(d.stage_count_a, 7);  // scratch, reset, cull, transform, face outcodes, output, release
  EXPECT_EQ(d.stage_count_b, 5);  // scratch, cull, transform, output, release
  state_.cull.type = TWO_SIDED;
  state_.surface.force_front = 1;
  d.vertex_fn_count = 1;
  // The two-sided components and force-front add two stages to each list, making 7 + 2 = 9 and 5 +
  // 2 = 7; list b gains the reset as well, which makes 8.
  QvPipeModelSetup(&d, &state_, &block_, TRIANGLE, false);
  EXPECT_EQ(d.stage_count_a, 9);  // and the two-sided components and force-front
  EXPECT_EQ(d.stage_count_b, 8);  // and the reset, the two-sided components and force-front
}

}  // namespace

namespace {

// The "Lighting" format: vertices lit into colour words.
TEST_F(SceneTest, LightingFormatWritesColourWordsThroughAnIndexTable) {
  qv_renderer* r = Renderer();
  // The header's dispatch pointer is taken for the format's full table, to reach its render entry.
  auto* f = reinterpret_cast<const qv_geometry_lighting_dispatch*>(gQvDb.lighting->head.dispatch);
  const qv_vector3 points[3] = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
  const qv_vector3 normals[3] = {{{0, 0, 1}}, {{0, 0, 1}}, {{0, 0, 1}}};
  const uint32_t colours[3] = {0x80102030, 0xFF00FF00, 0x00FFFFFF};
  // Entry i says where vertex i is written: colour 0 goes to out[2], colour 1 to out[0] and colour
  // 2 to out[1].
  const int32_t index[3] = {2, 0, 1};
  uint32_t out[3] = {};

  r->state.surface.lighting = 0;  // unlit: the colours as they are
  ASSERT_EQ(f->render(gQvDb.lighting, r, points, normals, colours, reinterpret_cast<uint8_t*>(out), index,
                      sizeof(qv_vector3), sizeof(qv_vector3), 4, 4, 3),
            QV_OK);
  EXPECT_EQ(out[2], 0x80102030u);
  EXPECT_EQ(out[0], 0xFF00FF00u);
  EXPECT_EQ(out[1], 0x00FFFFFFu);

  // Lit by ambient light alone: each channel scaled by the ambient factor.
  for (qv_state_light& l : r->state.lights) l.type = NONE;
  // Drops what was cached before, so that the changed lights and ambient value are taken up.
  gQvSoftRendCaches = {};
  r->state.surface.lighting = 1;
  r->state.surface.ambient = 0.5f;
  ASSERT_EQ(f->render(gQvDb.lighting, r, points, normals, colours, reinterpret_cast<uint8_t*>(out), nullptr,
                      sizeof(qv_vector3), sizeof(qv_vector3), 4, 4, 3),
            QV_OK);
  // There is no index table this time, so vertex 0 goes to out[0]. Half of 0x10, 0x20 and 0x30 is
  // 0x08, 0x10 and 0x18, while the top byte 0x80 is left unscaled.
  EXPECT_EQ(out[0], 0x80081018u);
  // 255 * 0.5 = 127.5 is cut down to 127, or 0x7F, not rounded up.
  EXPECT_EQ(out[2] & 0xFFFFFF, 0x7F7F7Fu);
}

}  // namespace
