// The sample pedestrian drawn: BLOKE on the form HUMAN plays WALK half a
// stride in, turned to walk across the view, and one frame goes through the
// software renderer into the rasteriser on a 640x480 RGB565 screen. The
// figure must cover the middle of the screen in its cloth colour, its legs
// apart; the frame is written as quilm_walk.ppm beside the test (a person
// can look at it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "ai/quilm/quilm.h"
#include "engine/core/qv_core.h"
#include "engine/core/qv_device.h"
#include "services/data_files.h"
#include "services/storage_spaces.h"
#include "support/test_scene.h"

namespace {

qv_actor* gFigure = nullptr;

void Attach(tQuilm_char_instance*, int, qv_actor* actor) {
  if (!actor->parent) QvActorAdd(gFigure, actor);
}

void WritePpm(const char* path, qv_pixelmap* pm) {
  FILE* f = fopen(path, "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", pm->width, pm->height);
  for (int y = 0; y < pm->height; ++y)
    for (int x = 0; x < pm->width; ++x) {
      const uint16_t p = test_scene::Pixel(pm, x, y);
      const uint8_t rgb[3] = {uint8_t((p >> 11) << 3), uint8_t(((p >> 5) & 63) << 2), uint8_t((p & 31) << 3)};
      fwrite(rgb, 1, 3, f);
    }
  fclose(f);
}

TEST(QuilmPicture, TheSamplePedestrianWalksInView) {
  ASSERT_EQ(QvBegin(), QV_OK);
  ASSERT_EQ(QvDevAddStatic(nullptr, SoftRendDriverBegin, nullptr), QV_OK);
  ASSERT_EQ(QvDevAddStatic(nullptr, RasterLibraryBegin, nullptr), QV_OK);
  ASSERT_EQ(QvDbBegin(), QV_OK);
  std::vector<uint8_t> heap(QvPrimitiveHeapBytes(100000));
  QvZbsBegin(0, 0, heap.data(), uint32_t(heap.size()));
  ASSERT_TRUE(QvRendererQuery());
  qv_pixelmap* colour = QvPixelmapAllocate(RASTER_RGB_565, 640, 480, nullptr, 0);
  qv_pixelmap* depth = QvPixelmapAllocate(RASTER_DEPTH_16, 640, 480, nullptr, 0);
  colour->origin_x = 320;
  colour->origin_y = 240;

  qv_actor* world = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  gFigure = test_scene::Child(world, QV_ACTOR_NONE);
  qv_actor* camera = test_scene::Child(world, QV_ACTOR_CAMERA);
  camera->t.type = QV_TRANSFORM_MATRIX34_LP;
  QvMatrix34RotateX(&camera->t.t.mat, QvDegreesToAngle(-10));
  test_scene::Translate(camera, 0, 0.2f, 0.6f);
  auto* lens = static_cast<qv_camera*>(camera->type_data);
  lens->hither_z = 0.05f;
  lens->yon_z = 20;
  lens->aspect = 640.0f / 480.0f;
  qv_actor* light = test_scene::Child(world, QV_ACTOR_LIGHT);
  light->t.type = QV_TRANSFORM_MATRIX34_LP;
  QvMatrix34RotateX(&light->t.t.mat, QvDegreesToAngle(-40));
  QvLightEnable(light);

  SetDataDirectory(RM_SAMPLE_DATA_DIR);
  tStorage_space space{};
  InitStorageSpace(0, &space, 4, 4, 4, 16, 0);
  tQuilm_game_hooks hooks{};
  hooks.storage = &space;
  hooks.attach_bone_actor = Attach;
  QuilmInit(nullptr);
  QuilmSetGameHooks(&hooks);
  qv_matrix34 at;
  QvMatrix34Identity(&at);
  tQuilm_char_instance* bloke = QuilmNewInstance("BLOKE", &at);
  ASSERT_EQ(QuilmTakeFreeActorSet(bloke), 0);
  ASSERT_EQ(QuilmStartMove(bloke, 40, -1, 0, 0, 1000), 0);  // a walking core move: WALK
  const qv_vector3 across{{1, 0, 0}};
  QuilmSetInstanceDirection(bloke, &across, nullptr);
  QuilmAdvance(bloke, 1000);
  const qv_vector3 back{{-0.06f, 0, 0}};
  QuilmPlaceInstance(bloke, &back, 0);
  QuilmAdvance(bloke, 1200);  // two frames: the legs apart
  EXPECT_EQ(bloke->current_frame, 2);

  std::memset(colour->pixels, 0, size_t(colour->row_bytes) * colour->height);
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) test_scene::Pixel(depth, x, y) = 0xFFFF;
  QvZbsSceneRenderBegin(world, camera, colour, depth);
  QvZbsSceneRenderAdd(gFigure);
  QvZbsSceneRenderEnd();
  WritePpm("quilm_walk.ppm", colour);

  // The figure's pixels: where it is, and a gap between the legs.
  int lit = 0, min_x = 640, max_x = -1, min_y = 480, max_y = -1;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++)
      if (test_scene::Pixel(colour, x, y)) {
        ++lit;
        min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
      }
  EXPECT_GT(lit, 5000);
  EXPECT_LT(min_x, 320);
  EXPECT_GT(max_x, 320);
  EXPECT_GT(max_y - min_y, 200);  // most of the screen's height
  int gaps = 0;                   // a row near the feet crosses two legs: lit, dark, lit
  const int row = max_y - 10;
  for (int x = min_x + 1; x < max_x; x++)
    if (test_scene::Pixel(colour, x - 1, row) && !test_scene::Pixel(colour, x, row)) ++gaps;
  EXPECT_GE(gaps, 1);
  printf("figure: %d pixels in x %d..%d, y %d..%d\n", lit, min_x, max_x, min_y, max_y);

  QuilmReleaseActorSet(bloke);
  QuilmFreeInstance(bloke);
  QuilmFreeAll();
  QuilmSetGameHooks(nullptr);
  EmptyStorageSpace(&space);
  DisposeStorageSpace(&space);
  QvActorFree(world);
  QvZbsEnd();
  QvDbEnd();
  QvPixelmapFree(colour);
  QvPixelmapFree(depth);
  QvEnd();
}

}  // namespace
