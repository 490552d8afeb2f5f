// Car shadows: how dark and how wide a shadow is by the car's height, the
// planes standing on the silhouette of its box, and the faces it falls on.
#include "effects/shadows.h"

#include <gtest/gtest.h>

#include <memory>

#include "effects/effects_hooks.h"
#include "engine/scene/qv_material.h"
#include "game/records/car.h"
#include "physics/zolt/zolt_types.h"
#include "services/game_clock.h"

namespace {

TEST(ShadowShape, RowAndSpreadFollowTheHeight) {
  const struct {
    float height;
    int row;
    float spread;
  } cases[] = {{0.0f, 7, 0.08f}, {1.1f, 5, 0.34f}, {2.2f, 2, 0.6f}};
  for (const auto& c : cases) {
    EXPECT_EQ(ShadowRow(c.height), c.row) << c.height;
    EXPECT_NEAR(ShadowSpread(c.height), c.spread, 1e-5f) << c.height;
  }
}

TEST(ShadowShape, ALevelCarIsOutlinedByItsFootprint) {
  const qv_bounds3 box{{{-1, 0, -2}}, {{1, 1, 2}}};
  qv_matrix34 at{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 5, 20}}};
  qv_vector4 planes[kShadow_max_planes];
  const int n = ShadowSilhouettePlanes(box, qv_vector3{{0, -1, 0}}, at, planes);
  ASSERT_EQ(n, 4) << "the four edges of the bottom";
  // Each plane stands upright and keeps the car's middle on its positive side.
  const qv_vector3 inside{{10, 0, 20}}, outside_x{{11.5f, 0, 20}}, outside_z{{10, 0, 17.5f}};
  int cut_x = 0, cut_z = 0;
  for (int i = 0; i < n; ++i) {
    const qv_vector4& p = planes[i];
    EXPECT_NEAR(p.v[1], 0.0f, 1e-6f);
    auto side = [&](const qv_vector3& q) { return p.v[0] * q.v[0] + p.v[1] * q.v[1] + p.v[2] * q.v[2] + p.v[3]; };
    EXPECT_GT(side(inside), 0);
    cut_x += side(outside_x) < 0;
    cut_z += side(outside_z) < 0;
  }
  EXPECT_EQ(cut_x, 1);
  EXPECT_EQ(cut_z, 1);
}

TEST(ShadowShape, TheShadowSkipsWhatLiesBelowABridgeAndWalls) {
  qv_material bridge_material{}, special{};
  char special_name[] = "!WATER";
  special.identifier = special_name;
  auto face = [](float y, qv_vector3 n, qv_material* m = nullptr) {
    tCollision_face f{};
    f.corners[0] = qv_vector3{{0, y, 0}};
    f.corners[1] = qv_vector3{{1, y, 0}};
    f.corners[2] = qv_vector3{{0, y, 1}};
    f.normal = n;
    f.material = m;
    return f;
  };
  const qv_vector3 up{{0, 1, 0}}, down{{0, -1, 0}}, across{{1, 0, 0}};
  tCollision_face faces[] = {
      face(0.5f, up),                       // the bridge's deck under the car: kept
      face(0.45f, down, &bridge_material),  // its underside, turned down: never drawn, sets the cut
      face(-3.0f, up),                      // the road below the bridge: skipped
      face(0.5f, up, &special),             // a special face: skipped
      face(2.0f, across),                   // a wall reaching above the car: skipped
  };
  const qv_vector3 car_on_deck{{0.3f, 0.9f, 0.3f}};
  ASSERT_EQ(SelectShadowFaces(faces, 5, car_on_deck), 1);
  EXPECT_FLOAT_EQ(faces[0].corners[0].v[1], 0.5f);
}

// A car with more than two wheels down shadows the faces of its own physics
// step from the ground; any other (and every car in a replay) searches the
// world below it, here empty, and starts high.
TEST(ShadowShape, AGroundedCarTakesItsOwnFacesFromTheGround) {
  static tCollision_face own[2];
  static int own_count;
  const tEffects_hooks saved = gEffects_hooks;
  gEffects_hooks.car_face_list = [](const tCar_spec*, tCollision_face** first) {
    *first = own;
    return own_count;
  };
  own[1].corners[0].v[1] = -0.25f;
  const struct {
    int wheels, faces_now, replay;
    int found;
    float clearance;
  } cases[] = {
      {3, 2, 0, 2, 0.0f},     // on the ground
      {2, 2, 0, 0, 1000.0f},  // two wheels down: in the air
      {4, 0, 0, 0, 1000.0f},  // no faces of its own this step
      {4, 2, 1, 0, 1000.0f},  // a replay has no physics step
  };
  auto car = std::make_unique<tCar_spec>();
  const qv_bounds3 reach{{{-1, -5, -1}}, {{1, 1, 1}}};
  for (const auto& c : cases) {
    car->wheels_on_ground = c.wheels;
    own_count = c.faces_now;
    gGame_clock.replay_playing = c.replay;
    tCollision_face out[kShadow_ground_faces] = {};
    float clearance = -1;
    EXPECT_EQ(ShadowGroundFaces(car.get(), reach, out, &clearance), c.found) << c.wheels << c.replay;
    EXPECT_EQ(clearance, c.clearance) << c.wheels << c.replay;
    if (c.found) {
      EXPECT_EQ(out[1].corners[0].v[1], -0.25f);
    }
  }
  gGame_clock.replay_playing = 0;
  gEffects_hooks = saved;
}

}  // namespace
