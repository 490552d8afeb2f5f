// Water splashes: when a box cutting the water splashes and how often, the
// spray of the player's car, the splash sources' list and the motion the
// replay rebuilds from two matrices.
#include "effects/particles/splashes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "effects/particles/effects_state.h"
#include "engine/scene/qv_actor.h"
#include "game/records/car.h"
#include "physics/zolt/zolt_types.h"
#include "services/random.h"

namespace {

// A box 0.4 wide, 0.2 high and 0.6 long about its origin.
constexpr float kBox[6] = {-0.2f, -0.1f, -0.3f, 0.2f, 0.1f, 0.3f};
const qv_vector3 kUp{{0, 1, 0}};

class Splashes : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEffectsState();
    RandomSeed(7);
    QvMatrix34Identity(&matrix_);
  }
  void TearDown() override { ResetEffectsState(); }

  int Emit(const qv_vector3& velocity, float level, tCollision_object* body = nullptr, uint32_t elapsed = 40) {
    ResetEffectsState();
    EmitWaterSplashes(body, velocity, {}, kUp, level, kBox, matrix_, elapsed);
    return CountSplashesPlaced();
  }
  qv_matrix34 matrix_{};
};

TEST_F(Splashes, OnlyABoxMovingThroughTheSurfaceSplashes) {
  constexpr struct {
    const char* what;
    float speed;  // units a second along x
    float level;  // the water's height; the box spans -0.1 to 0.1
    int splashes;
  } kCases[] = {
      // Two leading crossings at once, three along the trailing edge.
      {"half under, moving", 1.0f, 0.0f, 5},
      {"just fast enough (6.9 x speed = 1)", 1 / 6.9f + 1e-4f, 0.0f, 5},
      {"too slow", 0.14f, 0.0f, 0},
      {"wholly under", 1.0f, 0.5f, 0},
      {"wholly above", 1.0f, -0.5f, 0},
      // |v|^2 x 47.61 rounds to just under 1; scaled by 6.9 twice it would not.
      {"a hair too slow", 0x1.28cfc4p-3f, 0.0f, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(Emit({{c.speed, 0, 0}}, c.level), c.splashes) << c.what;
}

TEST_F(Splashes, TheTrailingEdgeSplashesBehindTheBox) {
  int behind = 0, ahead = 0;
  std::array<qv_actor, kMax_splash_sprites> actors{};
  for (int i = 0; i < kMax_splash_sprites; ++i) gEffects.splashes.slots[i].actor = &actors[i];
  EmitWaterSplashes(nullptr, {{2, 0, 0}}, {}, kUp, 0.0f, kBox, matrix_, 40);
  for (int i = 0; i < kMax_splash_sprites; ++i) {
    if (!gEffects.splashes.InUse(i)) continue;
    const float x = actors[i].t.t.mat.m[3][0];
    EXPECT_NEAR(actors[i].t.t.mat.m[3][1], 0.0f, 1e-6f);  // on the water
    // Trailing splashes sit behind the box's back face, nudged against the motion.
    if (x < 0) {
      ++behind;
      EXPECT_LE(x, -0.2f + 1e-6f);
    } else {
      ++ahead;
    }
    EXPECT_LE(gEffects.splashes.slots[i].size, 0.5f);
  }
  EXPECT_EQ(ahead, 2);
  EXPECT_EQ(behind, 3);
  ResetEffectsState();
}

// Each of the box's three axes draws the edge its crossings start from, also
// when the water lies along the axis and none of its edges can cross it: a
// level surface takes as many numbers as one tilted a hair.
TEST_F(Splashes, EveryAxisDrawsItsFirstEdge) {
  uint32_t drawn[2] = {};
  const qv_vector3 normals[2] = {kUp, {{1e-6f, 1, 0}}};
  for (int i = 0; i < 2; ++i) {
    ResetEffectsState();
    RandomSeed(7);
    EmitWaterSplashes(nullptr, {{2, 0, 0}}, {}, normals[i], 0.0f, kBox, matrix_, 40);
    EXPECT_EQ(CountSplashesPlaced(), 5) << i;
    drawn[i] = RandomState();
  }
  EXPECT_EQ(drawn[0], drawn[1]);
}

TEST_F(Splashes, ThePlayersCarSpraysOnAboutThreeSplashesInTen) {
  auto car = std::make_unique<tCar_spec>();
  car->driver = kDriver_local_player;
  tCollision_object body{};
  body.owner_kind = 1;
  body.owner = static_cast<tPhysical_head*>(car.get());
  body.surface_normal = kUp;
  qv_actor actor{};
  actor.t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&actor.t.t.mat);
  body.actor = &actor;
  car->collision_object = &body;
  // The wheels far outside the box: only the box's own crossings splash.
  for (qv_vector3& w : car->wheel_pos) w = {{0, 0, 100}};
  int splashes = 0, sprays = 0;
  for (int run = 0; run < 400; ++run) {
    const int before = gEffects.sparks.ring;
    gEffects.splashes = {};
    EmitWaterSplashes(&body, {{1, 0, 0}}, {}, kUp, 0.0f, kBox, actor.t.t.mat, 100);
    splashes += CountSplashesPlaced();
    sprays += (gEffects.sparks.ring - before + kMax_sparks) % kMax_sparks;
  }
  ASSERT_EQ(splashes, 400 * 5);
  EXPECT_NEAR(static_cast<float>(sprays) / splashes, 0.3f, 0.04f);
  // The water passes at 6.9 m/s: the spray rises between 15 sqrt(6.9 / 70)
  // and 5 m/s, slower than the 5 m/s of faster water.
  float lowest_rise = 5;
  for (int i = 0; i < kMax_sparks; ++i)
    if (gEffects.sparks.InUse(i)) {
      EXPECT_EQ(gEffects.sparks.slots[i].kind, 1);
      EXPECT_EQ(gEffects.sparks.slots[i].car, car.get());
      const float rise = gEffects.sparks.slots[i].velocity.v[1] * 6.9f;
      EXPECT_GE(rise, 15 * std::sqrt(6.9f / 70) - 1e-4f);
      EXPECT_LE(rise, 5 + 1e-4f);
      lowest_rise = std::min(lowest_rise, rise);
    }
  EXPECT_LT(lowest_rise, 4.9f);
}

TEST_F(Splashes, SourcesAreKeptByKeyAndAnEleventhTakesARandomPlace) {
  int keys[kMax_splash_sources + 1];
  for (int i = 0; i < kMax_splash_sources; ++i) SetSplashSource(&keys[i], kSplash_source_actor, 1.0f, kUp, kBox);
  EXPECT_EQ(gEffects.splash_sources.mask, (1u << kMax_splash_sources) - 1);
  // The same key again updates its entry, kind kept.
  SetSplashSource(&keys[3], kSplash_source_body, 2.5f, kUp, kBox);
  ASSERT_NE(FindSplashSource(&keys[3]), nullptr);
  EXPECT_EQ(FindSplashSource(&keys[3])->water_level, 2.5f);
  EXPECT_EQ(FindSplashSource(&keys[3])->kind, kSplash_source_actor);
  SetSplashSource(&keys[kMax_splash_sources], kSplash_source_pedestrian, 0.0f, kUp, kBox);
  int kept = 0;
  for (int i = 0; i < kMax_splash_sources; ++i) kept += FindSplashSource(&keys[i]) != nullptr;
  EXPECT_EQ(kept, kMax_splash_sources - 1);
  EXPECT_NE(FindSplashSource(&keys[kMax_splash_sources]), nullptr);
  ForgetSplashSource(&keys[kMax_splash_sources]);
  EXPECT_EQ(FindSplashSource(&keys[kMax_splash_sources]), nullptr);
}

TEST_F(Splashes, BodiesAreKnownByTheirActorOrTheirPedestrian) {
  qv_actor actor{};
  int ped = 0;
  tCollision_object body{};
  body.actor = &actor;
  body.owner = &ped;
  constexpr struct {
    uint8_t owner_kind;
    bool by_actor, by_owner;
  } kCases[] = {{1, true, false}, {2, false, true}, {4, false, true}, {0, false, false}, {16, false, false}};
  for (const auto& c : kCases) {
    body.owner_kind = c.owner_kind;
    uint8_t kind = 99;
    const void* key = GetSplashSourceKey(&body, &kind);
    const void* expected = c.by_actor ? static_cast<const void*>(&actor) : c.by_owner ? &ped : nullptr;
    EXPECT_EQ(key, expected) << int(c.owner_kind);
    EXPECT_EQ(kind, c.by_actor ? kSplash_source_actor : c.by_owner ? c.owner_kind : 0) << int(c.owner_kind);
  }
}

TEST_F(Splashes, LeavingTheWaterHappensOnce) {
  tCollision_object body{};
  body.surface_distance = 0.5f;
  MarkOutOfWater(&body);
  EXPECT_EQ(body.surface_distance, kNot_in_water);
  MarkOutOfWater(&body);  // already out: nothing
  EXPECT_EQ(body.surface_distance, kNot_in_water);
  MarkOutOfWater(nullptr);
}

TEST_F(Splashes, VelocitiesComeFromTwoMatricesAFrameApart) {
  qv_matrix34 current, recorded;
  QvMatrix34Identity(&current);
  current.m[3][0] = 1;
  // A quarter second later: 0.5 along x and 0.1 radians about y.
  const float turn = 0.1f;
  QvMatrix34Identity(&recorded);
  recorded.m[0][0] = recorded.m[2][2] = std::cos(turn);
  recorded.m[0][2] = -std::sin(turn);
  recorded.m[2][0] = std::sin(turn);
  recorded.m[3][0] = 1.5f;
  qv_vector3 velocity, spin;
  VelocitiesFromMatrices(current, recorded, 250, &velocity, &spin);
  EXPECT_NEAR(velocity.v[0], 2.0f, 1e-5f);
  EXPECT_NEAR(velocity.v[1], 0.0f, 1e-6f);
  // 2 sin(turn / 2) / 0.25 s about the y axis alone.
  EXPECT_NEAR(std::fabs(spin.v[1]), 8 * std::sin(turn / 2), 1e-4f);
  EXPECT_NEAR(spin.v[0], 0.0f, 1e-6f);
  EXPECT_NEAR(spin.v[2], 0.0f, 1e-6f);
  // No time between them: no motion rather than an infinite one.
  VelocitiesFromMatrices(current, recorded, 0, &velocity, &spin);
  EXPECT_EQ(velocity.v[0], 0.0f);
}

}  // namespace
