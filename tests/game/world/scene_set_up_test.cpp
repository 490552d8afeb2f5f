// The race view's objects: the flat head-up objects' texture extents on a
// screen that wants power-of-two textures, their placement and opacity, the
// cameras, and the mirror target that comes and goes with the mirror view.
#include "game/world/scene_set_up.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "engine/core/qv_token.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/data/general_parameters.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "platform/screen.h"
#include "services/memory_classes.h"
#include "support/scene_fixture.h"

namespace {

// Builds the race view's objects from global settings and reads the results back from the global
// tables of models, materials and actors. Set-up saves the card settings, camera values and back
// screen that it or the tests change, then puts in a 640 x 480 back screen and creates the root
// actors, so that both exist before a test creates anything. Tear-down disposes of the scene
// objects before the root actors and then restores the saved values, so no test sees another's
// settings.
class SceneSetUpTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    RegisterMemoryClasses();
    ResetGameState();
    saved_card_ = gCard_settings;
    saved_camera_ = {gGeneral.camera_angle, gGeneral.camera_hither, gGeneral.camera_yon};
    saved_back_ = gBack_screen;
    back_ = QvPixelmapAllocate(QV_PMT_RGB_565, 640, 480, nullptr, 0);
    gBack_screen = back_;
    CreateRootActors();
  }
  void TearDown() override {
    DisposeSceneObjects();
    DisposeRootActors();
    QvPixelmapFree(back_);
    gBack_screen = saved_back_;
    gCard_settings = saved_card_;
    std::tie(gGeneral.camera_angle, gGeneral.camera_hither, gGeneral.camera_yon) = saved_camera_;
    ResetGameState();
    SceneTest::TearDown();
  }
  // Walks the material's token list up to its end marker. The answer is the raw fixed-point value,
  // or -1 if the material has no list or no opacity in it.
  static int OpacityOf(const qv_material* m) {
    for (const qv_token_value* tv = m->extra_prim; tv && tv->t != QV_TOKEN_END; ++tv)
      if (tv->t == OPACITY_X) return tv->v.x;
    return -1;
  }
  tCard_settings saved_card_{};
  std::tuple<float, float, float> saved_camera_;
  qv_pixelmap* saved_back_ = nullptr;
  qv_pixelmap* back_ = nullptr;
};

struct tExtent_case {
  int round;  // the screen device wants power-of-two textures
  e2d_object object;
  float u, v;  // the far corner's texture coordinates
};

class TextureExtentTest : public SceneSetUpTest, public testing::WithParamInterface<tExtent_case> {};

TEST_P(TextureExtentTest, FarCornerCoversTheUsedPartOfTheTexture) {
  const tExtent_case& c = GetParam();
  gCard_settings.round_texture_sizes = c.round;
  Create2DObjects();
  // Vertex 2 is the corner with the largest x and the lowest y, as the placement test below shows,
  // so it has the largest texture coordinates.
  const qv_vertex& far = g2d_models[c.object]->vertices[2];
  EXPECT_FLOAT_EQ(far.map.v[0], c.u);
  EXPECT_FLOAT_EQ(far.map.v[1], c.v);
}

// With rounding on, each side grows to the next power of two and the object uses part of it: 192 /
// 256 = 0.75 and 38 / 64 = 0.59375. With rounding off the texture is exactly as large as the
// object, so the corner is at 1, 1.
INSTANTIATE_TEST_SUITE_P(Cases, TextureExtentTest,
                         testing::Values(tExtent_case{1, k2d_headup, 0.75f, 0.59375f},  // 192 x 38 of 256 x 64
                                         tExtent_case{0, k2d_headup, 1.0f, 1.0f},
                                         tExtent_case{1, k2d_powerup_hud, 1.0f, 1.0f},  // 64 x 256 already fits
                                         tExtent_case{1, k2d_statbar_hud3, 142.0f / 256, 38.0f / 64},
                                         tExtent_case{1, k2d_timer_left_hud, 1.0f, 1.0f},  // the whole texture
                                         tExtent_case{1, k2d_dim, 0.0f, 0.0f}));           // no coordinates

TEST_F(SceneSetUpTest, FlatObjectsSitAtTheirRectanglesUnderThe2dCamera) {
  Create2DObjects();
  // "gHeadup": 192 x 38 at 68, 435, y growing downwards.
  const qv_vertex* v = g2d_models[k2d_headup]->vertices;
  // The corners go down the left side and back up the right: 68 + 192 = 260 and 435 + 38 = 473,
  // with y negated.
  const float expected[4][2] = {{68, -435}, {68, -473}, {260, -473}, {260, -435}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(v[i].p.v[0], expected[i][0]) << i;
    EXPECT_FLOAT_EQ(v[i].p.v[1], expected[i][1]) << i;
    EXPECT_FLOAT_EQ(v[i].p.v[2], -2.0f) << i;
  }
  for (int i = 0; i < k2d_object_count; ++i) {
    EXPECT_EQ(g2d_actors[i]->parent, g2d_camera) << i;
    EXPECT_EQ(g2d_actors[i]->render_style, QV_RSTYLE_NONE) << i;
  }
  EXPECT_STREQ(g2d_actors[k2d_headup]->identifier, "gHeadup_actor");
  // The actor's identifier is spelled with an s, the material's and the model's with a c. A search
  // by name needs the exact spelling.
  EXPECT_STREQ(g2d_actors[k2d_offence]->identifier, "gOffense_actor");
  EXPECT_STREQ(g2d_materials[k2d_offence]->identifier, "gOffence_material");
  EXPECT_EQ(QvModelFind("gOffence_model"), g2d_models[k2d_offence]);
}

TEST_F(SceneSetUpTest, BlendedObjectsCarryTheirOpacityInFixedPoint) {
  Create2DObjects();
  EXPECT_EQ(OpacityOf(g2d_materials[k2d_dim]), 8388608);  // 128.0
  // Opacity is 16.16 fixed point, so 112 is stored as 112 * 65536.
  EXPECT_EQ(OpacityOf(g2d_materials[k2d_headup]), 112 << 16);
  EXPECT_EQ(OpacityOf(g2d_materials[k2d_gurn]), -1);
  EXPECT_EQ(g2d_materials[k2d_statbar_hud1]->flags, 0x22000u);
}

TEST_F(SceneSetUpTest, CamerasTakeTheGeneralFieldOfViewAndTheMirrorHalfTheYon) {
  // These must be set before CreateCameras, which copies them into the cameras. The far distance
  // of 40 gives the mirror 40 / 2 = 20.
  gGeneral.camera_angle = 90.0f;
  gGeneral.camera_hither = 0.25f;
  gGeneral.camera_yon = 40.0f;
  CreateSelfActor();
  CreateCameras();
  const auto* race = static_cast<const qv_camera*>(gRace_camera->type_data);
  const auto* mirror = static_cast<const qv_camera*>(gMirror_camera->type_data);
  EXPECT_EQ(gRace_camera->parent, gRoot_actor);
  EXPECT_EQ(gCamera->parent, nullptr);
  EXPECT_EQ(race->field_of_view, QvDegreesToAngle(90.0f));
  EXPECT_FLOAT_EQ(race->yon_z, 40.0f);
  EXPECT_FLOAT_EQ(mirror->yon_z, 20.0f);
  // A negative z axis turns the mirror camera to look the opposite way along z.
  EXPECT_FLOAT_EQ(gMirror_camera->t.t.mat.m[2][2], -1.0f);
  for (qv_actor* child : gSelf_children) EXPECT_EQ(child->parent, gSelf_actor);
}

TEST_F(SceneSetUpTest, TheMirrorTargetFollowsTheMirrorView) {
  CreateCameras();
  int32_t* r = gProgram_state.player_car.mirror_rect;
  // The rectangle is left, top, right, bottom, so the target is 440 - 200 = 240 wide and 90 - 10 =
  // 80 high. Its origin is the centre, 120, 40.
  r[0] = 200, r[1] = 10, r[2] = 440, r[3] = 90;
  gProgram_state.mirror_view = 1;
  RebuildMirrorTarget();
  ASSERT_NE(gMirror_target, nullptr);
  EXPECT_EQ(gMirror_target->width, 240);
  EXPECT_EQ(gMirror_target->height, 80);
  EXPECT_EQ(gMirror_target->origin_x, 120);
  EXPECT_EQ(gMirror_target->origin_y, 40);
  // Turned off: the old target goes and none is made.
  gProgram_state.mirror_view = 0;
  RebuildMirrorTarget();
  EXPECT_EQ(gMirror_target, nullptr);
}

}  // namespace
