// Smoke and dust: the off switch, the range, the first size and height of a
// puff, its growth cap and life, and wheel dust's speed threshold.
#include "effects/particles/smoke.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>

#include "effects/particles/effects_state.h"
#include "effects/track_effects.h"
#include "engine/scene/qv_actor.h"
#include "game/data/render_options.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/records/program_state.h"
#include "physics/zolt/zolt_types.h"
#include "support/game_fixture.h"

namespace {

class SmokeTest : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    ResetEffectsState();
    SetSmokeOn(1);
    gProgram_state.player_car.pos = {};
    camera_ = QvActorAllocate(QV_ACTOR_CAMERA, nullptr);
    QvMatrix34Identity(&camera_matrix_);
  }
  void TearDown() override {
    QvActorFree(camera_);
    ResetEffectsState();
    GameDataTest::TearDown();
  }
  void Puff(float x, float strength, float fade, int kind) {
    const qv_vector3 at{{x, 0, 0}}, still{{0, 0, 0}};
    AddSmokePuff(&at, &still, strength, fade, kind);
  }
  // One frame of the puffs' step (nothing is drawn without the blend actor's set-up).
  void Step(uint32_t ms) { RenderSmokeAndDust(camera_, nullptr, &camera_matrix_, ms); }

  qv_actor* camera_ = nullptr;
  qv_matrix34 camera_matrix_{};
};

TEST_F(SmokeTest, SmokeOffMakesNoPuffButLivePuffsStillFade) {
  Puff(0, 1, 1, 2);
  SetSmokeOn(0);
  Puff(0, 1, 1, 2);
  EXPECT_EQ(std::popcount(gEffects.smoke.mask), 1);
  const float before = gEffects.smoke.slots[0].strength;
  Step(100);
  EXPECT_LT(gEffects.smoke.slots[0].strength, before);
}

TEST_F(SmokeTest, PuffsFarFromTheWatchedCarAreDropped) {
  Puff(24.9f, 1, 1, 2);
  Puff(25.1f, 1, 1, 2);
  EXPECT_EQ(std::popcount(gEffects.smoke.mask), 1);
}

TEST_F(SmokeTest, FireColourStartsBiggerAndLower) {
  Puff(0, 1, 1, kSmoke_fire_colour);
  Puff(1, 1, 1, 2);
  EXPECT_FLOAT_EQ(gEffects.smoke.slots[0].size, 0.1f);
  EXPECT_FLOAT_EQ(gEffects.smoke.slots[0].position.v[1], 0.04f);
  EXPECT_FLOAT_EQ(gEffects.smoke.slots[1].size, 0.05f);
  EXPECT_FLOAT_EQ(gEffects.smoke.slots[1].position.v[1], 0.08f);
}

TEST_F(SmokeTest, PuffFadingPointEightASecondLivesAboutOneAndAQuarterSecondsAndNeverGrowsPastPointThree) {
  Puff(0, 3.0f, 0.8f,
       kSmoke_fire_colour);  // strength held to 1  // the fire colour is never halved for lack of a partner
  int frames = 0;
  float largest = 0;
  while (gEffects.smoke.mask && frames < 100) {
    Step(40);
    if (gEffects.smoke.mask) largest = std::max(largest, gEffects.smoke.slots[0].size);
    ++frames;
  }
  EXPECT_GE(frames * 40, 1240);
  EXPECT_LE(frames * 40, 1320);
  EXPECT_LE(largest, 0.3f);
}

TEST_F(SmokeTest, WheelBelowFiveMetresASecondRaisesNoDustButRestartsItsTimer) {
  gTrack_smoke_colour_count = 1;
  auto car = std::make_unique<tCar_spec>();
  tCollision_object body{};
  QvMatrix34Identity(&body.matrix);
  qv_actor actor{};
  actor.t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&actor.t.t.mat);
  car->collision_object = &body;
  car->car_master_actor = &actor;
  body.velocity = {{0, 0, 4.9f / 6.9f}};
  EmitWheelDust(car.get(), 0, 2, 40);
  EXPECT_EQ(gEffects.smoke.mask, 0u);
  EXPECT_GE(car->wheel_dust_time[0], 160u);
  EXPECT_LE(car->wheel_dust_time[0], 360u);
  car->wheel_dust_time[0] = 0;
  body.velocity = {{0, 0, 10 / 6.9f}};
  EmitWheelDust(car.get(), 0, 2, 40);
  EXPECT_EQ(gEffects.smoke.mask, 1u);
  // Without the track's colours there is nothing to raise dust in.
  gTrack_smoke_colour_count = 0;
  ResetEffectsState();
  car->wheel_dust_time[0] = 0;
  EmitWheelDust(car.get(), 0, 2, 40);
  EXPECT_EQ(gEffects.smoke.mask, 0u);
}

// A wheel's place is kept in the car's units (world x 6.9): its speed about a
// turning body is in those units already, and its dust starts on the body's
// own box, in world units, beside the wheel.
TEST_F(SmokeTest, WheelDustTakesTheWheelsPlaceInTheCarsUnits) {
  gTrack_smoke_colour_count = 1;
  auto car = std::make_unique<tCar_spec>();
  tCollision_object body{};
  QvMatrix34Identity(&body.matrix);
  body.local_bounds = {{{-0.13f, 0.015f, -0.31f}}, {{0.13f, 0.19f, 0.31f}}};
  qv_actor actor{};
  actor.t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&actor.t.t.mat);
  car->collision_object = &body;
  car->car_master_actor = &actor;
  car->wheel_pos[0] = {{0.9f, 0.1f, -2.07f}};
  // Turning on the spot at 2 radians a second: the wheel moves 4.5 of the
  // car's units a second, short of the 5 that raise dust.
  body.angular_velocity = {{0, 2, 0}};
  EmitWheelDust(car.get(), 0, 2, 40);
  EXPECT_EQ(gEffects.smoke.mask, 0u);
  // Straight on at 10 of the car's units a second: the puff starts on the
  // box's rear face, level with the wheel's side of the car.
  body.angular_velocity = {};
  body.velocity = {{0, 0, 10 / 6.9f}};
  car->wheel_dust_time[0] = 0;
  EmitWheelDust(car.get(), 0, 2, 40);
  ASSERT_EQ(gEffects.smoke.mask, 1u);
  const qv_vector3& at = gEffects.smoke.slots[0].position;
  EXPECT_NEAR(at.v[0], 0.9f / 6.9f, 1e-4f);
  EXPECT_NEAR(at.v[2], -0.31f, 1e-4f);
}

// Rotating the dust colour moves every wheel's dust on to the track's next
// colour, back to the first after the last, and says so on the head-up.
TEST_F(SmokeTest, RotatingTheDustColourStepsThroughTheTracksColours) {
  gTrack_smoke_colour_count = 2;
  auto car = std::make_unique<tCar_spec>();
  tCollision_object body{};
  QvMatrix34Identity(&body.matrix);
  body.velocity = {{0, 0, 10 / 6.9f}};
  qv_actor actor{};
  actor.t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&actor.t.t.mat);
  car->collision_object = &body;
  car->car_master_actor = &actor;
  static std::string shown;
  const auto saved = gHeadup_calls.new_queueable_text;
  gHeadup_calls.new_queueable_text = [](int, int, int, int, const char* text) {
    shown = text;
    return 0;
  };
  for (int expected : {8, 9, 8}) {
    ResetEffectsState();
    car->wheel_dust_time[0] = 0;
    EmitWheelDust(car.get(), 0, 2, 40);
    ASSERT_EQ(gEffects.smoke.mask, 1u) << expected;
    EXPECT_EQ(gEffects.smoke.slots[0].kind, expected);
    shown.clear();
    RotateDustColour();
    EXPECT_EQ(shown, "Dust colour rotated");
  }
  RotateDustColour();  // back to the first colour
  gHeadup_calls.new_queueable_text = saved;
}

}  // namespace
