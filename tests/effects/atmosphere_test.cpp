// The track's atmosphere and marks: fog on the materials from the depth-cue
// sets and their option swaps, the sky band's layout, and skid trails that
// stretch, break and reuse the pool.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "effects/depth_effects.h"
#include "effects/skid_marks.h"
#include "effects/sky.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/data/render_options.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/root_actors.h"
#include "game/world/scene_set_up.h"
#include "platform/screen.h"
#include "services/data_files.h"
#include "services/game_clock.h"
#include "support/game_fixture.h"

namespace {

class Atmosphere : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    for (const char* name : {"OILSMEAR.MAT", "GIBSMEAR.MAT", "ROAD.SKID"}) QvMaterialAdd(QvMaterialAllocate(name));
    gRoot_actor = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    SetYon(100);
  }
  void TearDown() override {
    ResetDepthEffectState();
    ResetSkidMarkState();
    ResetRenderOptions();
    gRace_info = {};
    QvActorFree(gRoot_actor);
    gRoot_actor = nullptr;
    GameDataTest::TearDown();
  }
};

TEST_F(Atmosphere, FogRangeAndColourFollowTheSetInForce) {
  const struct {
    int mode, start, end;
    bool fog;
    float min, max;
    uint32_t colour;
  } cases[] = {
      {1, 10, 0, true, 10.0f, 100.0f, 0xF8F8F8},  // fog: start 10 is a tenth of the yon
      {0, 3, 3, true, 50.12f, 199.5f, 0x000000},  // dark
      {2, 0, 10, true, 100.0f, 1000.0f, 0x102030},
      {-1, 8, 0, false, 0, 0, 0},  // none clears the flag and forces 3 and 3
  };
  for (const auto& c : cases) {
    InitRaceDepthEffects(c.mode, nullptr, c.start, c.end, 0x10, 0x20, 0x30);
    qv_material* m = QvMaterialFind("ROAD.SKID");
    m->flags |= QV_MATF_FOG_LOCAL;
    ApplyDepthCueToMaterial(m);
    EXPECT_EQ((m->flags & QV_MATF_FOG_LOCAL) != 0, c.fog) << c.mode;
    if (c.fog) {
      EXPECT_NEAR(m->fog_min, c.min, 0.05f) << c.mode;
      EXPECT_NEAR(m->fog_max, c.max, 0.5f) << c.mode;
      EXPECT_EQ(m->fog_colour, c.colour) << c.mode;
    } else {
      EXPECT_EQ(gDepth_cue_current.start, 3);
      EXPECT_EQ(gDepth_cue_current.end, 3);
    }
  }
}

// A depth table of too few rows is named from its data folder.
TEST_F(Atmosphere, ADepthTableOfTooFewRowsIsRefused) {
  for (const char* name : {"DEPTHCUE", "FOG", "ACIDFOG", "BLUEGIT"}) {
    const std::string rel = std::string("SHADETAB/") + name + ".TAB";
    Data(rel, "");
    qv_pixelmap* table = QvPixelmapAllocate(QV_PMT_INDEX_8, 4, name[0] == 'D' ? 4 : 2, nullptr, 0);
    table->identifier = QvResStrDup(table, name);
    ASSERT_EQ(QvPixelmapSave((tmp_.path() + "/DATA/" + rel).c_str(), table), 1);
    QvPixelmapFree(table);
  }
  SetDataDirectory((tmp_.path() + "/DATA").c_str());
  EXPECT_EXIT(InitDepthEffects(), testing::ExitedWithCode(15),
              "File DATA/SHADETAB/DEPTHCUE.TAB \\(fewer than 8 rows\\) is corrupted");
}

TEST_F(Atmosphere, SwitchingTheOptionsOffAndOnRestoresTheTrack) {
  auto sky = reinterpret_cast<qv_pixelmap*>(0x1000);
  InitRaceDepthEffects(2, sky, 4, 6, 1, 2, 3);
  SwapDepthCueing();
  EXPECT_EQ(gDepth_cue_current.mode, -1);
  EXPECT_EQ(gDepth_cue_current.start, 3);
  EXPECT_EQ(gDepth_cue_current.sky, sky);  // the sky stays with its own option
  SwapDepthCueing();
  const tDepth_cue_set& c = gDepth_cue_current;
  EXPECT_EQ(c.mode, 2);
  EXPECT_EQ(c.start, 4);
  EXPECT_EQ(c.end, 6);
  EXPECT_EQ(c.red * 10000 + c.green * 100 + c.blue, 10203);
  SwapSkyTexture();
  EXPECT_EQ(gDepth_cue_current.sky, nullptr);
  SwapSkyTexture();
  EXPECT_EQ(gDepth_cue_current.sky, sky);
  // A track without a depth cue keeps none either way.
  InitRaceDepthEffects(-1, nullptr, 9, 9, 0, 0, 0);
  SwapDepthCueing();
  EXPECT_EQ(gDepth_cue_current.mode, -1);
  SwapDepthCueing();
  EXPECT_EQ(gDepth_cue_current.mode, -1);
}

TEST_F(Atmosphere, TheSkyBandSpansThePictureInEighteenBands) {
  gSky_vertical_angle = QvDegreesToAngle(30);
  gSky_horizon_angle = QvDegreesToAngle(15);
  gSky_horizontal_angle = QvDegreesToAngle(90);
  qv_material* horizon = QvMaterialAdd(QvMaterialAllocate("HORIZON.MAT"));
  BuildSkyActor(horizon);
  qv_model* model = GetSkyModel();
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->nvertices, kSky_vertices);
  ASSERT_EQ(model->nfaces, kSky_faces);
  auto v = [&](int ring) { return model->vertices[ring * kSky_columns + 1].map.v[1]; };
  for (int ring : {0, 1, 2}) EXPECT_FLOAT_EQ(v(ring), 0.9999999f);
  for (int j = 0; j <= 16; ++j) EXPECT_FLOAT_EQ(v(3 + j), static_cast<float>(17 - j) / 18) << j;
  EXPECT_EQ(v(20), 0.0f);
  EXPECT_EQ(v(21), 0.0f);
  // The picture's bottom row lies 15 degrees below the horizon, its top 15 above.
  PlaceSkyVertices(model, QvDegreesToAngle(60), 1.0f, 101.0f);
  auto elevation = [&](int ring) {
    const qv_vector3& p = model->vertices[ring * kSky_columns].p;
    return std::atan2(p.v[1], -p.v[2]) * 180 / 3.14159265f;
  };
  EXPECT_NEAR(elevation(2), -15.0f, 0.05f);
  EXPECT_NEAR(elevation(20), 15.0f, 0.05f);
  EXPECT_NEAR(std::hypot(model->vertices[8].p.v[1], model->vertices[8].p.v[2]), 100.0f, 0.01f);
  // The columns span the view's diagonal, symmetric about the centre.
  EXPECT_FLOAT_EQ(model->vertices[0].p.v[0], -model->vertices[3].p.v[0]);
  EXPECT_FLOAT_EQ(model->vertices[0].map.v[0], -model->vertices[3].map.v[0]);
}

// The unbound depth commands: the start and end stay in their ranges, the
// mode cycles dark, fog, colour (the track's), none, and each says what it did.
TEST_F(Atmosphere, TheDepthCommandsStepWithinTheirRangesAndSaySo) {
  static std::string said;
  const tHeadup_calls saved = gHeadup_calls;
  gHeadup_calls.new_queueable_text = [](int, int, int, int, const char* text) {
    said = text;
    return 0;
  };
  InitRaceDepthEffects(0, nullptr, 12, 1, 0, 0, 0);
  const struct {
    void (*command)();
    int start, end;
    const char* message;
  } steps[] = {
      {IncreaseDepthStart, 13, 1, "Depth start increased to 13"},
      {IncreaseDepthStart, 13, 1, "Depth start increased to 13"},
      {DecreaseDepthEnd, 13, 0, "Depth end reduced to 0"},
      {DecreaseDepthEnd, 13, 0, "Depth end reduced to 0"},
      {IncreaseDepthEnd, 13, 1, "Depth end increased to 1"},
  };
  for (const auto& step : steps) {
    step.command();
    EXPECT_EQ(gDepth_cue_current.start, step.start) << step.message;
    EXPECT_EQ(gDepth_cue_default.start, step.start) << step.message;
    EXPECT_EQ(gDepth_cue_default.end, step.end) << step.message;
    EXPECT_EQ(said, step.message);
  }
  for (int i = 0; i < 12; ++i) DecreaseDepthStart();
  EXPECT_EQ(gDepth_cue_default.start, 3);

  gProgram_state.fog_colour[0] = 0x10;
  const struct {
    int mode, start, end, red;
    const char* message;
  } modes[] = {{1, 10, 0, 248, "Fog mode"},
               {2, 10, 0, 0x10, "Colour Fog mode"},
               {-1, 3, 3, 0, "Depth effects disabled"},
               {0, 8, 0, 0, "Darkness mode"}};
  for (const auto& m : modes) {
    CycleDepthMode();
    for (const tDepth_cue_set* set : {&gDepth_cue_current, &gDepth_cue_default}) {
      EXPECT_EQ(set->mode, m.mode) << m.message;
      EXPECT_EQ(set->start * 100 + set->end, m.start * 100 + m.end) << m.message;
      EXPECT_EQ(set->red, m.red) << m.message;
    }
    EXPECT_EQ(said, m.message);
  }
  gProgram_state.fog_colour[0] = 0;
  gHeadup_calls = saved;
}

// The band draws the sky in the views that roll with the car, and in every
// view with a card; the others take the flat picture.
TEST_F(Atmosphere, TheSkyBandServesTheViewsThatRoll) {
  static int camera_mode;
  const tRace_calls saved = gRace_calls;
  gRace_calls.get_camera_mode = [] { return camera_mode; };
  BuildSkyActor(QvMaterialAdd(QvMaterialAllocate("HORIZON.MAT")));
  InitRaceDepthEffects(1, reinterpret_cast<qv_pixelmap*>(0x1000), 10, 0, 0, 0, 0);
  qv_actor* camera = QvActorAllocate(QV_ACTOR_CAMERA, nullptr);
  const struct {
    int card, in_car, mode, replay, band;
  } cases[] = {
      {0, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {1, 0, 0, 0, 1}, {0, 1, 0, 0, 1},
      {0, 0, 8, 0, 1}, {0, 0, 1, 1, 1}, {0, 0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    gCard_settings.sky_and_view = c.card;
    gProgram_state.cockpit_view = c.in_car;
    camera_mode = c.mode;
    gGame_clock.replay_playing = c.replay;
    EXPECT_EQ(SkyModelDrawn(camera), c.band) << c.card << c.in_car << c.mode << c.replay;
  }
  gDepth_cue_current.sky = nullptr;  // no sky: neither
  EXPECT_EQ(SkyModelDrawn(camera), 0);
  gCard_settings.sky_and_view = 0;
  gProgram_state.cockpit_view = 0;
  gGame_clock.replay_playing = 0;
  gRace_calls = saved;
  QvActorFree(camera);
}

class SkidTrails : public Atmosphere {
 protected:
  void SetUp() override {
    Atmosphere::SetUp();
    SetUpSkidMarks();
    road = QvMaterialFind("ROAD.SKID");
  }
  // One step of a trail along x on flat ground.
  int Step(float x, qv_material* material, float y = 0, qv_vector3 n = {{0, 1, 0}}) {
    const qv_vector3 p{{x, y, 0}};
    const int turned =
        ExtendSkidMark(&index, &start, &end, material, &p, &n, &last, &last_normal, distance, kWheel_skid_width);
    distance += std::fabs(x - last.v[0]);
    last = p;
    last_normal = n;
    return turned;
  }
  qv_material* road = nullptr;
  int16_t index = -1;
  qv_vector3 start{}, end{}, last{}, last_normal{{0, 1, 0}};
  float distance = 0;
};

TEST_F(SkidTrails, AStraightTrailStretchesThenRunsOnIntoTheNextSlot) {
  ASSERT_EQ(Step(0.1f, road), 0);
  EXPECT_EQ(index, 0);
  for (float x : {0.2f, 0.3f, 0.4f, 0.5f, 0.6f}) ASSERT_EQ(Step(x, road), 0);
  EXPECT_EQ(index, 0) << "a mark of up to 0.5 stretches on";
  const qv_matrix34& m = GetSkidMark(0).actor->t.t.mat;
  EXPECT_NEAR(m.m[0][0], 0.6f, 1e-5f);
  EXPECT_NEAR(std::hypot(m.m[2][0], m.m[2][2]), kWheel_skid_width, 1e-6f);
  EXPECT_NEAR(GetSkidMark(0).centre.v[0], 0.3f, 1e-5f);
  ASSERT_EQ(Step(0.7f, road), 0);
  EXPECT_EQ(index, 1) << "longer than 0.5: the next slot";
  // The texture runs on: the new mark begins where the trail had got to.
  const qv_model* model = GetSkidMark(1).actor->model;
  EXPECT_NEAR(model->vertices[0].map.v[0], 0.6f / kWheel_skid_width, 1e-3f);
  EXPECT_NEAR(model->vertices[2].map.v[0], 0.7f / kWheel_skid_width, 1e-3f);
}

TEST_F(SkidTrails, ACrestOrAnotherSurfaceBreaksTheMark) {
  ASSERT_EQ(Step(0.1f, road), 0);
  // Over a crest the surface turns: nothing laid, no current mark.
  const float s = std::sin(0.1f), c = std::cos(0.1f);
  EXPECT_EQ(Step(0.2f, road, 0, qv_vector3{{s, c, 0}}), 1);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(GetNextSkidMarkSlot(), 1);
  // A step off the surface's plane breaks it as well.
  last_normal = qv_vector3{{0, 1, 0}};
  EXPECT_EQ(Step(0.3f, road, 0.02f), 1);
  // Marks of different materials never merge.
  ASSERT_EQ(Step(0.4f, road, 0.02f), 0);
  const int16_t road_mark = index;
  ASSERT_EQ(Step(0.45f, QvMaterialFind("OILSMEAR.MAT"), 0.02f), 0);
  EXPECT_NE(index, road_mark);
}

TEST_F(SkidTrails, TheHundredAndFirstMarkTakesTheOldestSlot) {
  for (int i = 0; i < kSkid_mark_slots; ++i) {
    index = -1;
    ASSERT_EQ(Step(static_cast<float>(i) + 1, road), 0);
  }
  EXPECT_EQ(GetNextSkidMarkSlot(), 0);
  index = -1;
  ASSERT_EQ(Step(500.0f, road), 0);
  EXPECT_EQ(index, 0);
  EXPECT_NEAR(GetSkidMark(0).centre.v[0], 300.0f, 1e-3f);
}

TEST_F(SkidTrails, AWheelLaysNothingUntilItHasMovedFarEnough) {
  gRace_info.material_modifiers[0].material = road;
  tCar_spec car{};
  car.wheel_material[0] = 0;
  car.wheel_normal[0] = qv_vector3{{0, 1, 0}};
  auto lay = [&](float x) {
    car.skidding_wheels = 1;
    car.skid_points[0] = qv_vector3{{x, 0, 0}};
    LayWheelSkid(&car, 0);
  };
  lay(0);  // the trail starts
  EXPECT_EQ(car.skid_in_progress, 1u);
  lay(0.03f);
  lay(0.045f);
  EXPECT_EQ(GetNextSkidMarkSlot(), 0) << "each step short of 0.05 from the last point laid";
  lay(0.06f);
  EXPECT_EQ(GetNextSkidMarkSlot(), 1);
  EXPECT_NEAR(car.skid_distance[0], 0.06f, 1e-6f);
  // The wheel stops skidding: the trail ends.
  car.skidding_wheels = 0;
  LayWheelSkid(&car, 0);
  EXPECT_EQ(car.skid_in_progress, 0u);
  ResetCarSkids(&car);
  EXPECT_EQ(car.wheel_oil[0], 0.0f);
}

// The marks hang in decal layer 4, the one drawn with the most depth bias.
TEST_F(SkidTrails, MarksHangInTheFourthDecalLayer) {
  CreateSelfActor();  // under the fixture's root, which frees it
  SetUpSkidMarks();
  EXPECT_EQ(GetSkidMark(0).actor->parent, gSelf_children[3]);
  EXPECT_EQ(GetSkidMark(kSkid_mark_slots - 1).actor->parent, gSelf_children[3]);
  gSelf_actor = nullptr;
  for (qv_actor*& child : gSelf_children) child = nullptr;
}

// A wheel rolling out of a spill lays its oil under itself: its place (in
// metres) scaled to the world through the car's matrix.
TEST_F(SkidTrails, AnOilTrailRunsUnderTheWheel) {
  gRace_info.material_modifiers[0].material = road;
  qv_actor body{};
  body.t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&body.t.t.mat);
  tCar_spec car{};
  car.car_master_actor = &body;
  car.wheel_material[1] = 0;
  car.wheel_normal[1] = qv_vector3{{0, 1, 0}};
  car.wheel_pos[1] = qv_vector3{{-0.9f, 0.3f, 1.4f}};
  car.susp_distance[1] = 0.3f;
  car.max_travel[0] = 0.5f;
  car.wheel_oil[1] = 5;
  auto lay_at = [&](float x) {
    body.t.t.mat.m[3][0] = x;
    body.t.t.mat.m[3][2] = 5;
    car.skidding_wheels = 0;  // as each physics step begins: rolling, not skidding
    LayWheelSkid(&car, 1);
  };
  lay_at(10);
  lay_at(10.1f);
  ASSERT_EQ(GetNextSkidMarkSlot(), 1);
  EXPECT_EQ(GetSkidMark(0).actor->material, QvMaterialFind("OILSMEAR.MAT"));
  const qv_vector3& centre = GetSkidMark(0).centre;
  EXPECT_NEAR(centre.v[0], 10.05f - 0.9f / 6.9f, 1e-4f);
  EXPECT_NEAR(centre.v[1], 0.0f, 1e-4f);
  EXPECT_NEAR(centre.v[2], 5 + 1.4f / 6.9f, 1e-4f);
  EXPECT_NEAR(car.wheel_oil[1], 5 - 0.1f, 1e-4f);
}

}  // namespace
