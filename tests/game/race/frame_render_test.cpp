// Frame rendering's own rules: the view-size step, the shake slots and their
// cosine table, the texture-camera queue and the out-of-sight test.
#include "game/race/frame_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "frontend/map_window.h"
#include "game/data/headup_map.h"
#include "game/data/view_options.h"
#include "game/records/program_state.h"
#include "game/records/race_progress.h"
#include "game/records/root_actors.h"
#include "game/world/scene_set_up.h"
#include "game/world/world_fixture.h"
#include "platform/screen.h"
#include "services/game_clock.h"

namespace {

class FrameRenderTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ResetFrameRender();
    ResetGameClock();
    InitScreenShakes();
  }
  void TearDown() override {
    ResetFrameRender();
    ResetGameClock();
    WorldTest::TearDown();
  }
  static void SetGameTime(uint32_t ms) { gGame_clock.frame_time_stamp = ms; }
};

// The view-size keys step the value the options file keeps ("ScreenSize"),
// within 0..8, and leave it alone under the full map.
TEST_F(FrameRenderTest, TheViewSizeKeysStepTheSavedScreenSize) {
  for (int i = 0; i < 10; ++i) ShrinkView();
  EXPECT_EQ(GetScreenSize(), 8);
  EnlargeView();
  EXPECT_EQ(GetScreenSize(), 7);
  gMap_mode = 2;
  ShrinkView();
  EXPECT_EQ(GetScreenSize(), 7);
  EnlargeView();
  EXPECT_EQ(GetScreenSize(), 7);
  gMap_mode = 0;
  SetScreenSize(1);
  for (int i = 0; i < 3; ++i) EnlargeView();
  EXPECT_EQ(gView_size, 0);
}

// The full map's race view fills the map's window, 128 x 80 at the picture's
// corner rounded down, whatever size the options keep (their defaults, when
// no options file was read, are 64 x 40).
TEST_F(FrameRenderTest, TheFullMapsViewFillsItsWindow) {
  qv_pixelmap* screen = QvPixelmapAllocate(QV_PMT_RGB_565, 640, 480, nullptr, 0);
  ASSERT_NE(screen, nullptr);
  gReal_back_screen = screen;
  gRender_window = QvPixelmapAllocateSub(screen, 0, 0, 640, 480);
  ASSERT_NE(gRender_window, nullptr);
  const struct {
    float x, y, width, height;
    int left, top;
  } cases[] = {{6, 6, 64, 40, 4, 6}, {80, 400, 128, 80, 80, 400}, {83.5f, 45.9f, 128, 80, 80, 44}};
  gMap_mode = 2;
  for (const auto& c : cases) {
    gHeadup_map.render_x = c.x, gHeadup_map.render_y = c.y;
    gHeadup_map.render_width = c.width, gHeadup_map.render_height = c.height;
    ApplyViewSize();
    EXPECT_EQ(gRender_window->base_x, c.left) << c.x;
    EXPECT_EQ(gRender_window->base_y, c.top) << c.y;
    EXPECT_EQ(gRender_window->width, 128);
    EXPECT_EQ(gRender_window->height, 80);
  }
  gMap_mode = 0;
  ResetHeadupMap();
  QvPixelmapFree(gRender_window);
  gRender_window = nullptr;
  gReal_back_screen = nullptr;
  QvPixelmapFree(screen);
}

TEST_F(FrameRenderTest, TheSixthShakeReplacesTheOldest) {
  for (int i = 0; i < kShake_slots; ++i) {
    SetGameTime(1000 + 100 * static_cast<uint32_t>(i));
    AddScreenShake(i + 1, 0, 10);
  }
  SetGameTime(2000);
  AddScreenShake(6, 0, 10);
  std::vector<float> amplitudes;
  for (const tScreen_shake& s : gScreen_shakes) amplitudes.push_back(s.x_amplitude);
  EXPECT_EQ(amplitudes, (std::vector<float>{6, 2, 3, 4, 5}));
}

TEST_F(FrameRenderTest, AShakeStartsAtFullAmplitudeAndIsGoneAfterASecond) {
  SetGameTime(5000);
  AddScreenShake(10, -6, 50);
  int32_t x = 0, y = 0;
  ComputeShakeOffset(5000, 100, 100, &x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, -6);
  // Held to the layout's limits.
  ComputeShakeOffset(5000, 4, 4, &x, &y);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, -4);
  // Decaying: at 500 ms under half of it.
  ComputeShakeOffset(5500, 100, 100, &x, &y);
  EXPECT_LT(std::abs(x), 5);
  ComputeShakeOffset(6000, 100, 100, &x, &y);  // 1000 ms: still there
  EXPECT_NE(gScreen_shakes[0].start, 0u);
  ComputeShakeOffset(6001, 100, 100, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(gScreen_shakes[0].start, 0u);  // the slot is free again
}

TEST_F(FrameRenderTest, TheQuarterWaveTableServesAllFourQuadrants) {
  for (float a = 0; a <= 6.2831f; a += 0.01f) EXPECT_NEAR(ShakeCosine(a), std::cos(a), 0.013f) << a;
}

TEST_F(FrameRenderTest, ASeventhTextureCameraInAFrameIsDropped) {
  qv_actor cameras[kMax_texture_cameras + 1]{};
  for (int i = 0; i < kMax_texture_cameras; ++i) EXPECT_EQ(AddCameraTexture(&cameras[i], nullptr), 1);
  EXPECT_EQ(AddCameraTexture(&cameras[kMax_texture_cameras], nullptr), 0);
  EXPECT_EQ(gTexture_camera_count, kMax_texture_cameras);
  ClearTextureCameras();
  EXPECT_EQ(AddCameraTexture(&cameras[kMax_texture_cameras], nullptr), 1);
}

TEST_F(FrameRenderTest, PointsOutOfSight) {
  // The main camera at the origin looking along -z (its z axis points back), yon 100.
  qv_actor* root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  gRoot_actor = root;
  gRace_camera = QvActorAllocate(QV_ACTOR_CAMERA, nullptr);
  static_cast<qv_camera*>(gRace_camera->type_data)->yon_z = 100;
  QvActorAdd(root, gRace_camera);
  QvMatrix34Identity(&gProgram_state.camera_world_matrix);
  // A texture camera 200 ahead with a yon of 100.
  qv_actor* mirror = QvActorAllocate(QV_ACTOR_CAMERA, nullptr);
  static_cast<qv_camera*>(mirror->type_data)->yon_z = 100;
  mirror->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&mirror->t.t.mat);
  mirror->t.t.mat.m[3][2] = -200;
  QvActorAdd(root, mirror);
  struct Case {
    const char* name;
    qv_vector3 point;
    float range;
    int texture_camera;
    int out;
  };
  const std::vector<Case> cases = {
      {"ahead within the yon", {{0, 0, -10}}, 0, 0, 0},
      {"behind", {{0, 0, 10}}, 0, 0, 1},
      {"on the camera's plane", {{5, 0, 0}}, 0, 0, 1},
      {"beyond the yon", {{0, 0, -150}}, 0, 0, 1},
      {"beyond the range given", {{0, 0, -10}}, 25, 0, 1},
      {"far from the camera, near a texture camera", {{0, 0, -250}}, 0, 1, 0},
      {"far from both", {{0, 0, -350}}, 0, 1, 1},
  };
  for (const Case& c : cases) {
    ClearTextureCameras();
    if (c.texture_camera) AddCameraTexture(mirror, nullptr);
    EXPECT_EQ(IsPointOutOfSight(&c.point, c.range), c.out) << c.name;
  }
  ClearTextureCameras();
  QvActorFree(root);
  gRoot_actor = nullptr;
  gRace_camera = nullptr;
}

}  // namespace
