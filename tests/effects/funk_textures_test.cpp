// Animated textures of the funk records: animations decoding into their
// materials' own pictures on the clock, and the camera and mirror views
// queued for rendering into their materials.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/effects_hooks.h"
#include "effects/funk_groove.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/data/general_parameters.h"
#include "game/drawing/flics.h"
#include "game/records/root_actors.h"
#include "services/game_clock.h"
#include "support/game_fixture.h"
#include "support/text_stream.h"
#include "tools/flic_writer/flic_writer.h"

namespace {

struct tQueued_view {
  qv_actor* camera;
  qv_material* material;
  qv_matrix34 matrix;
};
std::vector<tQueued_view> gQueued_views;

int RecordCameraTexture(qv_actor* camera, qv_material* material) {
  gQueued_views.push_back({camera, material, camera->t.t.mat});
  return 1;
}

class FunkTextures : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    for (const char* name : {"SCREEN.MAT", "SLOW.MAT", "PANEL.MAT", "TRACKED.MAT"})
      QvMaterialAdd(QvMaterialAllocate(name));
    gRoot_actor = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    gGeneral.camera_yon = 100;
    gGeneral.camera_hither = 0.1f;
    gGeneral.camera_angle = 60;
    gQueued_views.clear();
    gEffects_hooks.add_camera_texture = RecordCameraTexture;
  }
  void TearDown() override {
    ResetFunkGroove();
    ResetGameClock();
    QvActorFree(gRoot_actor);
    gRoot_actor = nullptr;
    GameDataTest::TearDown();
  }
  void Load(const std::string& text) {
    Text t(text + "END OF FUNK\n");
    LoadFunkotronics(t, "TRACK.TXT", kFunk_owner_track, kTrack_funk_variable_base);
  }
  // Frames k = 1..frames of w x h, each all index k; the first sets palette
  // entries 1 to 3 to red, green and blue. 50 ms a frame.
  static std::string Animation(int w, int h, int frames) {
    tFlic_writer f;
    FlicBegin(&f, w, h, 50);
    for (int k = 1; k <= frames; ++k) {
      FlicBeginFrame(&f);
      if (k == 1) FlicColour256(&f, 1, std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF});
      FlicByteRun(&f, std::vector<uint8_t>(static_cast<size_t>(w * h), static_cast<uint8_t>(k)));
      FlicEndFrame(&f);
    }
    const std::vector<uint8_t> bytes = FlicFinish(&f);
    return std::string(bytes.begin(), bytes.end());
  }
  static void At(uint32_t t) {
    gGame_clock.frame_time_stamp = t;
    ProcessFunkotronics();
  }
  static qv_material* M(const char* name) { return QvMaterialFind(name); }
  // The picture's index at its last pixel (every pixel holds the same).
  static int Shown(const char* material) {
    const qv_pixelmap* pm = M(material)->colour_map;
    return static_cast<const uint8_t*>(
        pm->pixels)[(pm->base_y + pm->height - 1) * pm->row_bytes + pm->base_x + pm->width - 1];
  }
};

TEST_F(FunkTextures, AnAnimationPlaysIntoItsOwnPictureAndLoops) {
  Data("ANIM/SHOW.FLI", Animation(6, 3, 3));
  qv_pixelmap* shared = GetFlicPalette();
  const uint32_t shared_red = QvPixelmapPixelQuery(shared, -shared->origin_x, 1 - shared->origin_y);
  Load(
      "SCREEN.MAT\nconstant\nnone\nnone\nflic\napproximate\nSHOW.FLI\n"
      "NEXT FUNK\nSLOW.MAT\nconstant\nnone\nnone\nflic\naccurate\nSHOW.FLI\n");
  const qv_pixelmap* pm = M("SCREEN.MAT")->colour_map;
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->type, QV_PMT_INDEX_8);
  EXPECT_EQ(pm->width, 6);
  EXPECT_EQ(pm->height, 3);
  EXPECT_GE(pm->row_bytes, 8);  // rows of a width that is no multiple of 4 are padded
  ASSERT_NE(pm->map, nullptr);
  EXPECT_NE(pm->map, shared);
  EXPECT_NE(M("SLOW.MAT")->colour_map, pm);

  // Approximate: one frame whenever a period has passed, however long.
  struct Step {
    uint32_t t;
    int screen, slow;
  };
  const Step steps[] = {
      {50, 1, 1},    // the first frame each
      {60, 1, 1},    // within the period
      {100, 2, 2},   //
      {150, 3, 3},   // the last frame
      {200, 1, 1},   // round again from the start
      {180, 1, 1},   // a replay running backwards: 220 against 200, not yet a period
      {140, 2, 2},   // 260 against 200: on a frame each
      {1000, 3, 1},  // approximate a frame; accurate 17, round the three five times and two on
  };
  for (const Step& s : steps) {
    At(s.t);
    EXPECT_EQ(Shown("SCREEN.MAT"), s.screen) << s.t;
    EXPECT_EQ(Shown("SLOW.MAT"), s.slow) << s.t;
  }
  // The animation's colours are its own; the player's palette is untouched.
  EXPECT_EQ(QvPixelmapPixelQuery(pm->map, -pm->map->origin_x, 1 - pm->map->origin_y) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(QvPixelmapPixelQuery(shared, -shared->origin_x, 1 - shared->origin_y), shared_red);

  // Disposal takes the picture off the material.
  DisposeFunkotronics(kFunk_owner_track);
  EXPECT_EQ(M("SCREEN.MAT")->colour_map, nullptr);
}

TEST_F(FunkTextures, AnAnimationThatCannotPlayLeavesTheMaterialAlone) {
  Data("ANIM/TEXT.FLI", std::string(200, 'x'));
  Data("ANIM/EMPTY.FLI", Animation(4, 4, 0));
  std::string broken = Animation(4, 4, 2);
  broken.resize(broken.size() - 20);  // the second frame runs past the end
  Data("ANIM/BROKEN.FLI", broken);
  for (const char* file : {"MISSING.FLI", "TEXT.FLI", "EMPTY.FLI"}) {
    Load(std::string("PANEL.MAT\nconstant\nnone\nnone\nflic\naccurate\n") + file + "\n");
    EXPECT_EQ(gFunk_specs[0].texture_kind, -1) << file;
    EXPECT_EQ(M("PANEL.MAT")->colour_map, nullptr) << file;
    DisposeFunkotronics(kFunk_owner_track);
  }
  Load("PANEL.MAT\nconstant\nnone\nnone\nflic\napproximate\nBROKEN.FLI\n");
  At(50);
  EXPECT_EQ(Shown("PANEL.MAT"), 1);
  At(100);  // the broken frame stops the animation where it stood
  At(150);
  EXPECT_EQ(Shown("PANEL.MAT"), 1);
  EXPECT_FALSE(gFunk_specs[0].flic.playback.open);
}

TEST_F(FunkTextures, CamerasAndMirrorsQueueTheirViews) {
  // A mirror over a quad in the plane z = 5 that faces +z.
  qv_model* model = QvModelAllocate("QUAD", 4, 2);
  const qv_vector3 corners[4] = {{{0, 0, 5}}, {{4, 0, 5}}, {{4, 2, 5}}, {{0, 2, 5}}};
  for (int i = 0; i < 4; ++i) model->vertices[i].p = corners[i];
  for (int f = 0; f < 2; ++f) {
    model->faces[f].vertices[0] = 0;
    model->faces[f].vertices[1] = static_cast<uint16_t>(1 + f);
    model->faces[f].vertices[2] = static_cast<uint16_t>(2 + f);
    model->faces[f].material = M("PANEL.MAT");
  }
  QvActorAdd(gRoot_actor, QvActorAllocate(QV_ACTOR_MODEL, nullptr))->model = model;
  Load(
      // three static cameras, the first and the last at the same place
      "SCREEN.MAT\nconstant\nnone\nnone\ncamera\nstatic\n1, 1\n0\n3\n10, 0, 0\n0, 0\n0, 0, 10\n0, 0\n10, 0, 0\n0, 0\n"
      "NEXT FUNK\nTRACKED.MAT\nconstant\nnone\nnone\ncamera\ntracking\n1, 1\n0\n1\n5, 0, 0\n"
      "NEXT FUNK\nPANEL.MAT\ndistance\nnone\nnone\nmirror\n1\n0\n");
  qv_vector3 player{{8, 0, 0}};
  qv_matrix34 camera;
  QvMatrix34Translate(&camera, 2, 1, 10);
  tFunk_race_view view{.player_lap = 0,
                       .race_laps = 1,
                       .player_position = &player,
                       .camera_to_world = &camera,
                       .replay_on = 0,
                       .replay_paused = 0,
                       .camera_yon = 0,
                       .is_point_out_of_sight = nullptr};
  SetFunkRaceView(&view);
  SetFunkActivationRange(20);
  const tFunk_cameras& three = gFunk_specs[0].camera;

  At(40);
  ASSERT_EQ(gQueued_views.size(), 3u);
  EXPECT_EQ(gQueued_views[0].camera, three.cameras[0]);  // nearest, the first of equals
  EXPECT_EQ(gQueued_views[0].material, M("SCREEN.MAT"));
  // The tracking camera stays where it is and looks at the car.
  const qv_actor* tracked = gQueued_views[1].camera;
  EXPECT_EQ(tracked->t.type, QV_TRANSFORM_LOOK_UP);
  EXPECT_FLOAT_EQ(tracked->t.t.look_up.look.v[0], 3);
  EXPECT_FLOAT_EQ(tracked->t.t.look_up.t.v[0], 5);
  // The mirror's camera is the main camera reflected in the mirror's plane.
  const tQueued_view& mirror = gQueued_views[2];
  EXPECT_EQ(mirror.material, M("PANEL.MAT"));
  const float place[3] = {2, 1, 0}, facing[3] = {0, 0, -1};
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(mirror.matrix.m[3][k], place[k]) << k;
    EXPECT_FLOAT_EQ(mirror.matrix.m[2][k], facing[k]) << k;
  }

  // Nearer the second camera; behind the mirror it shows nothing; a paused replay queues nothing.
  player = qv_vector3{{0, 0, 8}};
  QvMatrix34Translate(&camera, 2, 1, 0);
  gQueued_views.clear();
  At(80);
  ASSERT_EQ(gQueued_views.size(), 2u);
  EXPECT_EQ(gQueued_views[0].camera, three.cameras[1]);
  view.replay_paused = 1;
  gQueued_views.clear();
  At(120);
  EXPECT_TRUE(gQueued_views.empty());
}

}  // namespace
