// Levels of detail, light bits, computer cars' revs, the stunt bonuses, the
// suspension set-up and the line queries.
#include "cars/car_animation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/qv_material.h"
#include "game/world/track_faces.h"
#include "support/car_fixture.h"

namespace {

TEST(LevelOfDetail, TheHighestLevelWhoseDistanceIsBelowTheScaledDistance) {
  tCar_spec car{};
  car.lod_count = 2;
  car.lod_distances[1] = 100;
  struct Case {
    float d, factor;
    int level;
  } const cases[] = {
      {2000, 10, 1},  // 200 beyond 100
      {500, 10, 0},   // 50
      {1000, 10, 0},  // exactly 100 is not beyond
      {1, 0, 1},      // option 4's factor 0: as far as can be
      {1, 0.0009f, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseCarModelLevel(&car, c.d, c.factor), c.level) << c.d << "/" << c.factor;
  car.lod_count = 1;
  EXPECT_EQ(ChooseCarModelLevel(&car, 1, 0), 0);
  for (const auto& row : kLod_factors) EXPECT_EQ(row[4], 0.0f);
}

TEST(LightBits, BrakeAndReversingLights) {
  tCollision_object body{};
  struct Case {
    uint32_t flags;
    float brake_force;
    float forward;  // the body's forward velocity (positive backwards)
    int gear;
    int local_player;
    uint32_t bits;
  } const cases[] = {
      {1u << 20, 0, 0, 1, 1, kCar_light_brake},  // handbrake
      {0, 5, -0.001f, 1, 1, kCar_light_brake},   // braking while moving
      {0, 5, -0.00007f, 1, 1, 0},                // braking almost standing
      {0, 0, 0, -1, 1, kCar_light_reverse},      // reverse gear
      {0, 0, 0.01f, 1, 0, kCar_light_reverse},   // another car rolling backwards
      {0, 0, 0.01f, 1, 1, 0},                    // the player's car rolling backwards
      {0, 5, 0.01f, -1, 0, kCar_light_brake | kCar_light_reverse},
  };
  for (const Case& c : cases) {
    tCar_spec car{};
    car.collision_object = &body;
    car.control_flags = c.flags;
    car.brake_force = c.brake_force;
    body.local_velocity.v[2] = c.forward;
    car.gear = c.gear;
    EXPECT_EQ(CarLightBits(&car, c.local_player), c.bits) << c.flags << " " << c.forward << " " << c.gear;
  }
}

TEST(ComputerCarRevs, FollowTheSpeedometerOrRaceTheEngineBeforeTheStart) {
  tCar_spec car{};
  car.red_line = 8000;
  car.speedo_speed = 0.0015f;  // frac(0.5) of the way
  EXPECT_NEAR(ComputerCarRevs(&car, 0, 1000), 800 + 7200 * 0.5f, 1.0f);
  car.speedo_speed = 0;
  EXPECT_FLOAT_EQ(ComputerCarRevs(&car, 0, 1000), 800);
  for (uint32_t now = 0; now < 5000; now += 37) {
    float revs = ComputerCarRevs(&car, 5, now);
    EXPECT_GE(revs, 0);
    EXPECT_LE(revs, (11 - 5) * 0.1f * 8000);
  }
}

// A jump that rolls the car over and lands it on four wheels after 2 s pays
// one bonus, 500 ms after landing; another within 10 s pays nothing.
TEST(StuntBonuses, AFlipPaysOnceAndNotAgainWithinTenSeconds) {
  tStunt_timers t{};
  auto frame = [](uint32_t now, int wheels, float up_y, float roll) {
    tStunt_frame f{};
    f.now = now;
    f.inertia = {{1, 1, 1}};
    f.spin = {{0, 0, roll}};
    f.wheels_on_ground = wheels;
    f.up_y = up_y;
    return f;
  };
  const float tumbling = 0.1f;  // a z spin measure of 0.1 x 48.05 / 2: above 0.22, not a spin
  int paid = 0;
  uint32_t now = 1000;
  auto flip = [&](uint32_t start) {
    int count = 0;
    for (now = start; now < start + 2500; now += 100)
      count += StepStuntTimers(&t, frame(now, 0, now < start + 1200 ? 0.5f : -1, tumbling));
    for (int i = 0; i < 8; ++i, now += 100) count += StepStuntTimers(&t, frame(now, 4, 1, 0));
    return count;
  };
  paid = flip(1000);
  EXPECT_EQ(paid, 1);
  EXPECT_EQ(flip(now + 100), 0);  // within 10 s of the last bonus
  EXPECT_EQ(flip(now + 10000), 1);
  // Landing before 2 s have passed since take-off pays nothing.
  t = {};
  int count = 0;
  for (now = 50000; now < 51500; now += 100) count += StepStuntTimers(&t, frame(now, 0, -1, tumbling));
  for (int i = 0; i < 8; ++i, now += 100) count += StepStuntTimers(&t, frame(now, 4, 1, 0));
  EXPECT_EQ(count, 0);
}

TEST(StuntBonuses, ASpinPaysAfterHalfASecond) {
  tStunt_timers t{};
  tStunt_frame f{};
  f.inertia = {{1, 1, 1}};
  f.spin = {{0, 3, 0}};  // 3 x 51.18 / 2 > 49.98
  f.wheels_on_ground = 4;
  f.up_y = 1;
  int paid = 0;
  for (f.now = 1000; f.now < 1500; f.now += 100) paid += StepStuntTimers(&t, f);
  EXPECT_EQ(paid, 0);
  f.now = 1500;
  EXPECT_EQ(StepStuntTimers(&t, f), 1);
  EXPECT_EQ(t.last_bonus, 1500u);
}

// The car file's suspension comes back whatever scales were used before.
TEST_F(CarFileTest, SuspensionFromTheCarsData) {
  WriteCar({});
  Load();
  const float m = 1000, r = (1.38f - 0.345f) / (1.38f + 0.345f);  // wheels at z +-0.2, centre 0.05
  const float ga = 0.02f * 6.9f, gb = 0.03f * 6.9f;
  SetCarSuspension(&car_, 2, 3, 0.5f, 0.1f, 0.2f);
  EXPECT_NEAR(car_.max_travel[0], 3 * ga + 0.2f + car_.ride_height, 1e-5f);
  SetCarSuspension(&car_, 1, 1, 1, 0, 0);
  EXPECT_NEAR(car_.spring_rate[0], 5 * m / ((r + 1) * ga), 0.5f);
  EXPECT_NEAR(car_.spring_rate[1], 5 * m / ((1 / r + 1) * gb), 0.5f);
  EXPECT_NEAR(car_.damper_rate[0], std::sqrt(5.0f) * m / ((r + 1) * std::sqrt(ga)) * 0.5f, 0.5f);
  EXPECT_NEAR(car_.damper_rate[1], std::sqrt(5.0f) * m / ((1 / r + 1) * std::sqrt(gb)) * 0.5f, 0.5f);
  EXPECT_NEAR(car_.max_travel[0], ga + car_.ride_height, 1e-5f);
  EXPECT_NEAR(car_.max_travel[1], gb + car_.ride_height, 1e-5f);
  EXPECT_NEAR(GetCarLowestPoint(&car_), -gb / 6.9f, 1e-6f);
  EXPECT_FLOAT_EQ(car_.lowest_point, GetCarLowestPoint(&car_));
}

TEST(SurfaceRows, ComeFromTheMaterialNamesFirstDigit) {
  struct Case {
    const char* name;
    int row;
  } const cases[] = {{"0ICE", 1}, {"9MUD", 10}, {"ROAD", 0}, {"", 0}};
  for (const Case& c : cases) {
    qv_material m{};
    m.identifier = const_cast<char*>(c.name);
    EXPECT_EQ(MaterialSurfaceRow(&m), c.row) << c.name;
  }
  EXPECT_EQ(MaterialSurfaceRow(nullptr), 0);
}

TEST(CollisionNormal, OutsideARaceTheCarIsFree) {
  tCar_spec car{};
  qv_vector3 out{};
  gProgram_state.race_running = 0;
  EXPECT_EQ(FindCarCollisionNormal(&car, &out), 1);
}

}  // namespace
