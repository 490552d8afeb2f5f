// Playback over a recorded race: steps back over the oldest frames, the
// chunks that act only at some speeds, and undoes without an earlier chunk.
#include "frontend/replay/replay_playback.h"

#include <gtest/gtest.h>

#include "effects/particles/effects_state.h"
#include "effects/particles/splashes.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "frontend/frontend_fixture.h"
#include "frontend/headup.h"
#include "frontend/replay/replay_kinds.h"
#include "game/drawing/palettes.h"
#include "game/replay/replay_recording.h"
#include "physics/zolt/zolt_types.h"
#include "replay_fixture.h"

namespace replay_test {
namespace {

constexpr uint32_t kPlay_first_frame = 2000;
constexpr uint32_t kPlay_frame_ms = 40;

class ReplayPlayback : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    Memory().assign(1 << 16, 0xEE);
    InitReplayRecording(PipeChunkTypes());
    tCar_spec& car = gProgram_state.player_car;
    car.car_master_actor = &actor_;
    car.collision_object = &body_;
  }
  void TearDown() override {
    DisposeReplayRecording();
    ReplayTest::TearDown();
  }
  // Frame f: the player's car 10 units further along x, whatever record adds,
  // then the frame's time.
  template <typename Extra>
  void RecordFrames(int frames, Extra&& record) {
    for (int f = 0; f < frames; ++f) {
      SetGameTime(kPlay_first_frame + kPlay_frame_ms * f);
      actor_.t.t.mat.m[3][0] = 10.0f * f;
      RecordAllCars();
      record(f);
      PipeFrameTime();
    }
    SwitchActionReplay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  static float PlayerX() { return gProgram_state.player_car.pos.v[0]; }

  qv_actor actor_{};
  tCollision_object body_{};
};

TEST_F(ReplayPlayback, SteppingBackOverTheFirstCarStatesAppliesThemThemselves) {
  RecordFrames(3, [](int) {});
  // Just after the oldest frame, with the car moved elsewhere since.
  JumpReplayToOldest();
  SetReplaySpeed(1);
  StepReplayGroups(1, nullptr);
  EXPECT_EQ(PlayerX(), 0.0f);
  gProgram_state.player_car.pos.v[0] = 99.0f;
  SetReplaySpeed(-1);
  StepReplayGroups(-1, nullptr);
  EXPECT_EQ(PlayerX(), 0.0f);
  EXPECT_EQ(GetReplayHead(), GetPipeView().oldest);
  // Forwards again frame by frame: each frame's own position and time.
  SetReplaySpeed(1);
  for (int f = 0; f < 3; ++f) {
    StepReplayGroups(1, nullptr);
    EXPECT_EQ(PlayerX(), 10.0f * f);
    EXPECT_EQ(GetGameTime(), kPlay_first_frame + kPlay_frame_ms * f);
  }
  // And back: the frame before each step.
  SetReplaySpeed(-1);
  for (int f = 1; f >= 0; --f) {
    StepReplayGroups(-1, nullptr);
    EXPECT_EQ(PlayerX(), 10.0f * f);
    EXPECT_EQ(GetGameTime(), kPlay_first_frame + kPlay_frame_ms * f);
  }
}

TEST_F(ReplayPlayback, SteppingBackOverASparksWholeLifeLeavesNoSpark) {
  constexpr uint32_t kSlot = 3;
  const qv_vector3 at{{1, 2, 3}}, streak{{0, 1, 0}};
  // A spark in slot 4 in every frame from 1; one in slot 3 that lives only
  // in frame 3.
  RecordFrames(5, [&](int f) {
    if (f >= 1) PipeSpark(kSlot + 1, at, streak);
    if (f == 3) PipeSpark(kSlot, at, streak);
  });
  JumpReplayToOldest();
  SetReplaySpeed(1);
  SetReplayDirection(1);
  StepReplayGroups(4, nullptr);
  EXPECT_TRUE(gEffects.sparks.InUse(kSlot));
  EXPECT_TRUE(gEffects.sparks.InUse(kSlot + 1));
  SetReplaySpeed(-1);
  SetReplayDirection(-1);
  StepReplayGroups(-1, nullptr);
  EXPECT_FALSE(gEffects.sparks.InUse(kSlot));
  EXPECT_TRUE(gEffects.sparks.InUse(kSlot + 1));  // frame 2's, found before
  ResetEffectsState();
}

TEST_F(ReplayPlayback, SoundsPlayAtTheirPitchTimesTheSpeed) {
  constexpr struct {
    float speed;
    int pitch, played;
  } kCases[] = {
      {8.0f, 65536, 8 * 65536}, {-0.5f, 65536, 32768}, {1.0f, 3 * 16384, 3 * 16384},
      {-2.0f, -1, 2 * 65536},   {0.0f, 65536, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(ScaledPitch(c.speed, c.pitch), c.played) << c.speed << " " << c.pitch;
}

TEST_F(ReplayPlayback, HeadupOffsetsUndoneWithoutAnEarlierChunkAreZero) {
  RecordFrames(3, [](int f) {
    if (f > 0) PipeHeadupOffset(3 * f, -2 * f);
  });
  SetReplaySpeed(-1);
  StepReplayGroups(-1, nullptr);  // back over frame 2: frame 1's offsets
  EXPECT_EQ(gHeadup_offset_x, 3);
  EXPECT_EQ(gHeadup_offset_y, -2);
  gHeadup_offset_x = gHeadup_offset_y = 7;
  StepReplayGroups(-1, nullptr);  // back over frame 1: none earlier
  EXPECT_EQ(gHeadup_offset_x, 0);
  EXPECT_EQ(gHeadup_offset_y, 0);
}

TEST_F(ReplayPlayback, ScorchAndDamageGoBackExactlyWhenUndone) {
  qv_vertex vertices[2] = {};
  vertices[0].colour[0] = 250;
  vertices[0].colour[3] = 9;
  vertices[1].colour[0] = 10;
  qv_model model{};
  model.vertices = vertices;
  model.nvertices = 2;
  qv_actor model_actor{};
  model_actor.model = &model;
  tCar_spec& car = gProgram_state.player_car;
  car.car_model_actor = &model_actor;
  // Vertex 5 lies outside the model and is left alone.
  const tPipe_scorch_entry entries[] = {{0, 10, 0}, {1, 20, 0}, {5, 1, 0}};
  const int8_t changes[kPipe_damage_units] = {5, 0, -3};
  RecordFrames(2, [&](int f) {
    if (f != 1) return;
    PipeCarScorch(car.car_ID, 0, entries);
    PipeCarDamage(car.car_ID, changes);
  });
  SetReplaySpeed(-1);
  StepReplayGroups(-1, nullptr);
  EXPECT_EQ(vertices[0].colour[0], 240);
  EXPECT_EQ(vertices[1].colour[0], 246);  // modulo 256
  EXPECT_EQ(car.damage_units[0].level, -5);
  EXPECT_EQ(car.damage_units[2].level, 3);
  SetReplaySpeed(1);
  StepReplayGroups(1, nullptr);
  EXPECT_EQ(vertices[0].colour[0], 250);
  EXPECT_EQ(vertices[0].colour[3], 0);  // the low bytes cleared
  EXPECT_EQ(vertices[1].colour[0], 10);
  EXPECT_EQ(car.damage_units[0].level, 0);
  car.car_model_actor = nullptr;
}

TEST_F(ReplayPlayback, SplashSourcesStepBackToTheirEarlierValuesThenGo) {
  ResetEffectsState();
  int source = 0;
  RecordFrames(3, [&](int f) {
    if (f == 0) return;
    tPipe_splash_source s{};
    s.kind = 1;
    s.water_level = static_cast<float>(f);
    s.normal = {{0, 1, 0}};
    PipeContactSource(&source, s);
  });
  SetReplaySpeed(-1);
  StepReplayGroups(-1, nullptr);  // back over frame 2: frame 1's level
  ASSERT_NE(FindSplashSource(&source), nullptr);
  EXPECT_EQ(FindSplashSource(&source)->water_level, 1.0f);
  StepReplayGroups(-1, nullptr);  // back over frame 1: none earlier
  EXPECT_EQ(FindSplashSource(&source), nullptr);
  SetReplaySpeed(1);
  StepReplayGroups(2, nullptr);
  ASSERT_NE(FindSplashSource(&source), nullptr);
  EXPECT_EQ(FindSplashSource(&source)->water_level, 2.0f);
  ResetEffectsState();
}

TEST_F(ReplayPlayback, SmashedModelFacesAndTextureComeBackWhenUndone) {
  qv_material glass{}, paint{};
  qv_model* model = QvModelAllocate("smashed", 4, 3);
  model->flags |= QV_MODF_UPDATEABLE;
  for (int i = 0; i < 3; ++i) {
    model->faces[i].vertices[0] = static_cast<uint16_t>(i);
    model->faces[i].smoothing = static_cast<uint16_t>(i + 1);
    model->faces[i].material = i == 2 ? &glass : &paint;
  }
  qv_model bent{};
  qv_actor object{};
  object.model = model;
  object.render_style = QV_RSTYLE_FACES;
  qv_pixelmap clean{}, cracked{};
  paint.colour_map = &clean;
  // Frame 1 smashes: the glass face goes, the model is swapped, the paint cracks.
  RecordFrames(2, [&](int f) {
    if (f != 1) return;
    const tPipe_smash_face gone[] = {{{2, 0, 0}, 3}};
    PipeSmashFaces(model, &glass, gone);
    model->nfaces = 2;
    PipeActorModelChange(&object, model, &bent);
    object.model = &bent;
    PipeTextureChange(&paint, nullptr, &clean, &cracked);
    paint.colour_map = &cracked;
  });
  SetReplaySpeed(-1);
  StepReplayGroups(-1, nullptr);
  EXPECT_EQ(model->nfaces, 3);
  EXPECT_EQ(model->faces[2].material, &glass);
  EXPECT_EQ(model->faces[2].vertices[0], 2);
  EXPECT_EQ(model->faces[2].smoothing, 3);
  EXPECT_EQ(object.model, model);
  EXPECT_EQ(paint.colour_map, &clean);
  SetReplaySpeed(1);
  StepReplayGroups(1, nullptr);
  EXPECT_EQ(model->nfaces, 2);
  EXPECT_EQ(object.model, &bent);
  EXPECT_EQ(paint.colour_map, &cracked);
  QvModelFree(model);
}

// The fade needs the screen's palettes: the front end's fixture, with a
// buffer of its own.
class ReplayFade : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    gClock_step = 50;
    SetPalette(Palette([](int) { return 0x808080u; }));
    Memory().assign(1 << 16, 0xEE);
    SetPipeBufferSource(TestBuffer);
    gGame_clock.race_running = 1;
    InitReplayRecording(PipeChunkTypes());
  }
  void TearDown() override {
    DisposeReplayRecording();
    ResetActionReplay();
    SetPipeBufferSource(nullptr);
    FrontEndTest::TearDown();
  }
};

TEST_F(ReplayFade, AFadeActsOnlyAtNormalSpeedOrSlower) {
  for (int f = 0; f < 2; ++f) {
    gGame_clock.frame_time_stamp = 1000 + 40 * f;
    if (f == 1) PipePaletteFade(kPipe_palette_fade_down);
    PipeFrameTime();
  }
  SwitchActionReplay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  for (const float speed : {2.0f, -2.0f, 1.0f}) {
    JumpReplayToOldest();
    SetReplaySpeed(1);
    StepReplayGroups(1, nullptr);
    SetReplaySpeed(speed);
    StepReplayGroups(1, nullptr);
    EXPECT_EQ(IsPaletteFadedDown(), speed == 1.0f) << speed;
  }
  FadePaletteUp();
}

}  // namespace
}  // namespace replay_test
