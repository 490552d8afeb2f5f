// Levels of detail, light bits, computer cars' revs, the stunt bonuses, the
// per-frame animation pass, the suspension set-up, the flying car and the
// line queries.
#include "cars/car_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cars/car_physics.h"
#include "cars/crush_data.h"
#include "effects/funk_groove.h"
#include "engine/scene/qv_material.h"
#include "game/data/options.h"
#include "game/data/render_options.h"
#include "game/hooks/up_calls.h"
#include "game/net/network.h"
#include "game/records/net_mode.h"
#include "game/records/race_progress.h"
#include "game/world/track_faces.h"
#include "physics/zolt/zolt_local.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "support/car_fixture.h"
#include "support/driving_world.h"
#include "support/scene_fixture.h"
#include "support/zolt_faces.h"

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
  for (const Case& c : cases)
    EXPECT_EQ(ChooseCarModelLevel(&car, CarModelLevelValue(c.d, c.factor)), c.level) << c.d << "/" << c.factor;
  car.lod_count = 1;
  EXPECT_EQ(ChooseCarModelLevel(&car, CarModelLevelValue(1, 0)), 0);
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
  // The rate the engine races at is the game's next random draw.
  RandomSeed(7);
  const float rate = RandomFloat(0.4f, 1.6f);
  const uint32_t after = RandomState();
  RandomSeed(7);
  const float phase = rate * 1234 / 500;
  EXPECT_NEAR(ComputerCarRevs(&car, 5, 1234),
              0.6f * 8000 * std::fabs(std::sin(2 * 3.1415927f * (phase - std::floor(phase)))), 1.0f);
  EXPECT_EQ(RandomState(), after);
}

// A car rolling at 10 m/s in second gear, its engine turning with its
// wheels: a player's driven wheels turn as far in a frame as its other
// wheels (both 0.3 units round). In neutral with the handbrake on they stand
// still; a computer car's driven wheels just roll.
TEST(WheelSpin, APlayersDrivenWheelsTurnWithTheCar) {
  constexpr float kRolling = -(10 / 6.9f * 0.001f / 0.3f * 40);  // per 40 ms frame
  struct Case {
    int driver, gear;
    uint32_t flags;
    float driven;
  } const cases[] = {
      {kDriver_local_player, 2, 0, kRolling},
      {kDriver_net_player, 2, 0, kRolling},
      {kDriver_local_player, 0, kControl_handbrake, 0},
      {kDriver_opponent, 0, kControl_handbrake, kRolling},
  };
  for (const Case& c : cases) {
    tCar_spec car{};
    car.driver = c.driver;
    car.gear = c.gear;
    car.control_flags = c.flags;
    car.speed_per_rev = 0.004f;
    car.revs = 10 / (2 * 0.004f);
    car.speedo_speed = 10 / 6.9f * 0.001f;
    car.driven_wheel_circumference = car.non_driven_wheel_circumference = 0.3f;
    const tWheel_turns turns = WheelTurnsPerFrame(&car, 40);
    EXPECT_NEAR(turns.non_driven, kRolling, 1e-6f) << c.driver << " gear " << c.gear;
    EXPECT_NEAR(turns.driven, c.driven, 1e-5f) << c.driver << " gear " << c.gear;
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

// The per-frame pass over the cars of a race: the player's car, an opponent
// near the camera and one far out of sight.
class CarAnimations : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_race_ = gRace_calls;
    saved_headup_ = gHeadup_calls;
    saved_net_ = gNet_game_calls;
    player_ = world_.AddCar(0, 0);
    near_ = world_.AddCar(2, 0, kDriver_opponent);
    far_ = world_.AddCar(40, 0, kDriver_opponent);
    world_.Frame();
    gRace_calls.is_point_out_of_sight = [](const qv_vector3* p, float) { return p->v[0] > 20 ? 1 : 0; };
  }
  void TearDown() override {
    gRace_calls = saved_race_;
    gHeadup_calls = saved_headup_;
    gNet_game_calls = saved_net_;
    gNet_mode = eNet_mode_none;
    gNet_game_type = 0;
    gNumber_of_net_players = 0;
    gRace_progress.start_countdown = 0;
    gGame_clock = {};
  }
  static bool Shown(const tCar_spec* car) { return car->car_master_actor->render_style != QV_RSTYLE_NONE; }

  tRace_calls saved_race_;
  tHeadup_calls saved_headup_;
  tNet_game_calls saved_net_;
  DrivingWorld world_;
  tCar_spec *player_ = nullptr, *near_ = nullptr, *far_ = nullptr;
  static inline tCar_spec* viewed_ = nullptr;
};

// A car nobody can see is not drawn; the viewed car always is, and the
// player's own car is left as it is.
TEST_F(CarAnimations, CarsOutOfSightAreHiddenButNeverTheViewedCar) {
  player_->car_master_actor->render_style = QV_RSTYLE_NONE;
  UpdateCarAnimations(40);
  EXPECT_TRUE(Shown(near_));
  EXPECT_FALSE(Shown(far_));
  EXPECT_FALSE(Shown(player_));
  viewed_ = far_;
  gRace_calls.get_viewed_car = [] { return viewed_; };
  UpdateCarAnimations(40);
  EXPECT_TRUE(Shown(far_));
}

// In the tag games the hunted player (the fox, or not the hot potato) has no power upgrade.
TEST_F(CarAnimations, TheTagGamesHoldThePowerUpgradeOfOnePlayer) {
  struct Case {
    int type;
    int designated;
    bool held;
  } const cases[] = {{6, 1, true}, {6, 0, false}, {5, 0, true}, {5, 1, false}, {2, 0, false}};
  gNet_mode = eNet_mode_host;
  for (const Case& c : cases) {
    gNet_game_type = c.type;
    gNet_game_calls.is_designated_player = c.designated ? +[] { return 1; } : +[] { return 0; };
    player_->upgrade_levels[1] = 3;
    UpdateCarAnimations(40);
    EXPECT_EQ(player_->upgrade_levels[1], c.held ? 0 : 3) << c.type << " " << c.designated;
  }
}

// On the grid a computer car's engine races instead of following its speedometer.
TEST_F(CarAnimations, ComputerCarsRevOnTheGrid) {
  near_->red_line = 8000;
  near_->speedo_speed = 0.0027f;  // the speedometer alone would show 800 + 7200 x 0.9
  gRace_progress.start_countdown = 5;
  UpdateCarAnimations(40);
  EXPECT_LE(near_->revs, (11 - 5) * 0.1f * 8000);
  gRace_progress.start_countdown = 0;
  UpdateCarAnimations(40);
  EXPECT_NEAR(near_->revs, 800 + 7200 * 0.9f, 1);
}

// A spin pays with the stunt announcement and the credits' award; a car
// rocking gently on its springs is no spin.
TEST_F(CarAnimations, ASpinIsAnnouncedAndAwarded) {
  static std::vector<int> announced, awarded;
  announced.clear();
  awarded.clear();
  gHeadup_calls.new_announcement = [](int n) { announced.push_back(n); };
  gHeadup_calls.award_credits = [](int amount) { awarded.push_back(amount); };
  gGeneral.stunt_credits[0] = 400;
  gProgram_state.difficulty = 0;
  ResetStuntTimers();
  tCollision_object* body = player_->collision_object;
  for (float spin : {0.5f, 30.0f}) {
    body->angular_velocity = {{0, spin, 0}};
    for (uint32_t t = 1000; t <= 2000; t += 100) {
      gGame_clock.frame_time_stamp = t;
      UpdateCarAnimations(100);
    }
    EXPECT_EQ(announced.size(), spin > 1 ? 1u : 0u) << spin;
  }
  EXPECT_EQ(announced, std::vector<int>{18});
  EXPECT_EQ(awarded, std::vector<int>{400});
}

// Everyone sees the tagged car at its best, however far it is, even at the
// car simplification option that shows every other car at its simplest.
TEST_F(CarAnimations, TheTaggedCarKeepsItsMostDetailedModel) {
  far_->car_master_actor->render_style = QV_RSTYLE_DEFAULT;
  far_->lod_count = 2;
  far_->lod_distances[1] = 1;
  gProgram_state.camera_world_matrix = {};
  gNet_players[1].car = far_;
  gNumber_of_net_players = 2;
  gNet_game_calls.tagged_player = [] { return 1; };
  gNet_mode = eNet_mode_host;
  const int option = GetCarSimplificationLevel();
  for (int simplification : {0, 4})
    for (int type : {2, 5}) {
      SetCarSimplificationLevel(simplification);
      gNet_game_type = type;
      PickCarModelLevels();
      EXPECT_EQ(far_->current_lod, type == 5 ? 0 : 1) << type << " at option " << simplification;
      RestoreCarModelLevels();
    }
  SetCarSimplificationLevel(option);
  gNet_players[1].car = nullptr;
}

// At its best a pristine car with a shell shows only the shell, but for the
// actors its grooves move (outside the replay); after rendering it shows its
// models again.
TEST_F(CarAnimations, APristineCarAtItsBestShowsItsShell) {
  qv_model body{}, shell{}, wheel_model{};
  tGroove_spec groove{};
  tLod_table body_table{{&body, nullptr}, nullptr, nullptr};
  tLod_table wheel_table{{&wheel_model, nullptr}, nullptr, &groove};
  qv_actor model_actor{}, wheel{};
  model_actor.user = &body_table;
  wheel.user = &wheel_table;
  QvActorAdd(near_->car_master_actor, &model_actor);
  QvActorAdd(&model_actor, &wheel);
  near_->car_model_actor = &model_actor;
  near_->shell_model = &shell;
  near_->lod_count = 1;
  RestoreCarModelLevels();
  for (int pristine : {1, 0})
    for (int replay : {0, 1}) {
      near_->pristine = pristine;
      gGame_clock.replay_playing = replay;
      PickCarModelLevels();
      const bool shell_shown = pristine && !replay;
      EXPECT_EQ(model_actor.model, shell_shown ? &shell : &body) << pristine << replay;
      EXPECT_EQ(model_actor.type, QV_ACTOR_MODEL);
      EXPECT_EQ(wheel.model, &wheel_model);
      RestoreCarModelLevels();
      EXPECT_EQ(model_actor.model, &body);
    }
  QvActorRemove(&wheel);
  QvActorRemove(&model_actor);
  near_->car_model_actor = nullptr;
  near_->shell_model = nullptr;
}

// The debug operations say what they did; the downforce speed runs 50, 100,
// ... 300, then 2000, then round to 50.
TEST_F(CarAnimations, DebugOperationsShowWhatTheyDid) {
  static std::vector<std::string> shown;
  shown.clear();
  gHeadup_calls.new_queueable_text = [](int, int, int, int, const char* text) {
    shown.emplace_back(text);
    return 0;
  };
  TogglePhysicsFreeze();
  TogglePhysicsFreeze();
  EXPECT_EQ(gPhysics_frozen, 0);
  ToggleCarCarCollisions();
  ToggleCarCarCollisions();
  EXPECT_EQ(shown,
            (std::vector<std::string>{"Mechanics Frozen", "Thawed Mechanics", "Ghost Cars", "Car Car Collisions"}));
  viewed_ = near_;
  gRace_calls.get_viewed_car = [] { return viewed_; };
  struct Case {
    float from, to;
  } const cases[] = {{250, 300}, {300, 2000}, {2000, 50}};
  for (const Case& c : cases) {
    near_->downforce_speed = c.from;
    StepViewedCarDownforce();
    EXPECT_EQ(near_->downforce_speed, c.to) << c.from;
  }
  EXPECT_EQ(shown.back(), "DownForceSpeed 50.000000");
}

// The flying car with the steering hold follows the ground within a unit of
// it, above or below, and lies on its slope.
class FlyingCar : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // A slope rising 0.2 a unit along x, from -5 to 5 on both axes.
    qv_model* m = QvModelAllocate("slope", 4, 2);
    const float corners[4][2] = {{-5, -5}, {5, -5}, {-5, 5}, {5, 5}};
    for (int i = 0; i < 4; ++i) m->vertices[i].p = {{corners[i][0], 0.2f * corners[i][0], corners[i][1]}};
    m->faces[0] = {};
    m->faces[0].vertices[0] = 0, m->faces[0].vertices[1] = 2, m->faces[0].vertices[2] = 1;
    m->faces[1] = {};
    m->faces[1].vertices[0] = 1, m->faces[1].vertices[1] = 2, m->faces[1].vertices[2] = 3;
    m->flags = QV_MODF_UPDATEABLE;
    QvModelUpdate(m, QV_MODU_ALL);
    world_ = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
    world_->model = m;
    gProgram_state.track.world_actor = world_;
    actor_.t.type = QV_TRANSFORM_MATRIX34;
    body_.actor = &actor_;
    car_.collision_object = &body_;
    car_.car_master_actor = &actor_;
    car_.control_flags = 1u << 23;  // the steering hold
    car_.joystick_accel = car_.joystick_brake = -1;
  }
  void TearDown() override {
    gProgram_state.track.world_actor = nullptr;
    qv_model* m = world_->model;
    QvActorFree(world_);
    QvModelFree(m);
    SceneTest::TearDown();
  }
  qv_actor* world_ = nullptr;
  qv_actor actor_{};
  tCollision_object body_{};
  tCar_spec car_{};
};

TEST_F(FlyingCar, FollowsTheGroundAndLiesOnItsSlope) {
  const float len = std::sqrt(1 + 0.2f * 0.2f);
  const qv_vector3 n{{-0.2f / len, 1 / len, 0}};
  for (float start : {0.6f, -0.4f}) {
    qv_matrix34& m = actor_.t.t.mat;
    QvMatrix34Identity(&m);
    QvMatrix34RotateY(&m, QvDegreesToAngle(30));
    m.m[3][0] = 1, m.m[3][1] = 0.2f + start, m.m[3][2] = 0.5f;
    for (int i = 0; i < 100; ++i) FlyCar(&car_, 0.04f);
    const float ground = 0.2f * m.m[3][0];
    EXPECT_NEAR(m.m[3][1], ground, 0.01f) << start;
    for (int axis : {0, 2}) {
      const qv_vector3 a{{m.m[axis][0], m.m[axis][1], m.m[axis][2]}};
      EXPECT_NEAR(QvVector3Dot(&a, &n), 0, 0.01f) << start << " axis " << axis;
    }
  }
}

// A body's nearest collected face along a segment gives its surface row; a
// special face (flag bit 7) counts only while special faces are included.
TEST(LineQueries, TheNearestOfABodysFacesGivesItsSurfaceRow) {
  ZoltResetWorld();
  const int excluded = ZoltSpecialFacesExcluded();
  qv_material floor{}, special{};
  floor.identifier = const_cast<char*>("3FLOOR");
  special.identifier = const_cast<char*>("5SPECIAL");
  const auto at = [](float y, qv_material* m) { return Face({{-5, y, -5}}, {{-5, y, 5}}, {{5, y, -5}}, m); };
  gZolt_world.faces[0] = at(0, &floor);
  gZolt_world.faces[1] = at(0.5f, &special);
  gZolt_world.faces[1].flags |= kZolt_face_culled;
  gZolt_world.faces_used = 2;
  tCollision_object body{};
  body.face_first = 0;
  body.face_last = 2;
  tBody_line_query query{};
  query.body = &body;
  const qv_vector3 start{{0, 1, 0}}, down{{0, -2, 0}}, up{{0, 0.5f, 0}};
  ZoltExcludeSpecialFaces();
  EXPECT_EQ(FindBodyFaceAlongLine(&start, &down, &query), 4);
  EXPECT_NEAR(query.t, 0.5f, 1e-5f);
  EXPECT_NEAR(query.hit.v[1], 0, 1e-5f);
  ZoltIncludeSpecialFaces();
  EXPECT_EQ(FindBodyFaceAlongLine(&start, &down, &query), 6);
  EXPECT_NEAR(query.t, 0.25f, 1e-5f);
  EXPECT_EQ(FindBodyFaceAlongLine(&start, &up, &query), 0);
  EXPECT_EQ(query.t, 0);
  // In metres.
  const qv_vector3 start_m{{0, 6.9f, 0}}, down_m{{0, -13.8f, 0}};
  EXPECT_EQ(FindBodyFaceAlongScaledLine(&start_m, &down_m, &query), 6);
  EXPECT_NEAR(query.t, 0.25f, 1e-5f);
  excluded ? ZoltExcludeSpecialFaces() : ZoltIncludeSpecialFaces();
  ZoltResetWorld();
}

TEST(CollisionNormal, OutsideARaceTheCarIsFree) {
  tCar_spec car{};
  qv_vector3 out{};
  gProgram_state.race_running = 0;
  EXPECT_EQ(FindCarCollisionNormal(&car, &out), 1);
}

}  // namespace
