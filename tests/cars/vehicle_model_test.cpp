// The vehicle model: wheel contact, suspension, gravity, self-centring, the
// front-lift rule, tyre grip and slides, the settle timer.
#include "cars/vehicle_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "game/race/key_commands.h"
#include "game/world/track_columns.h"
#include "services/key_state.h"
#include "services/random.h"
#include "support/driving_world.h"

namespace {

constexpr float kModel_step = 0.04f;

TEST(WheelBumps, EggBoxPatternWithAFourMetrePeriod) {
  const float k = 2.3584906e-5f;
  struct Case {
    float x, z;
    int m;  // the folded sum less 400, at least 0
  } cases[] = {
      {0, 0, 0},    {1, 1, 624},       {2, 0, 624}, {3, 0, 112},   {1.5f, 1.5f, 112},
      {-1, 0, 112}, {0.5f, 0.5f, 112}, {4, 4, 0},   {0.25f, 0, 0}, {1e30f, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(WheelBumpHeight({{c.x, 7, c.z}}, 2.0f, 0.5f), float(c.m) * 2.0f * 0.5f * k) << c.x << " " << c.z;
  }
}

TEST(WheelSprings, SpringDamperWithASoftFirstTouch) {
  struct Case {
    const char* name;
    float t, last;
    int into_ground;
    float load, t_after;
  } cases[] = {
      // travel 0.5, spring 20000, damper 1000, s 0.04, mass 1000
      {"compressed and still", 0.4f, 0.4f, 0, 0.1f * 20000, 0.4f},
      {"compressing", 0.4f, 0.42f, 0, 0.1f * 20000 + 1000 * 0.02f / 0.04f, 0.4f},
      {"first touch is capped", 0.1f, 0.5f, 0, 5000, 0.5f},
      {"first touch into the ground is not", 0.1f, 0.5f, 1, 0.4f * 20000 + 1000 * 0.4f / 0.04f, 0.1f},
      {"extending fast never pulls", 0.45f, 0.2f, 0, 0, 0.45f},
  };
  for (const Case& c : cases) {
    float t = c.t;
    EXPECT_NEAR(WheelSpringForce(&t, c.last, 0.5f, 20000, 1000, kModel_step, 1000, c.into_ground), c.load, 0.05f)
        << c.name;
    EXPECT_FLOAT_EQ(t, c.t_after) << c.name;
  }
}

// The one face the wheel-ground test's gathering finds.
tCollision_face gSlope;
int SlopeInBox(tFace_query_box*, tCollision_face* faces, int capacity, tWorld_callbacks*) {
  if (capacity < 1) return 0;
  faces[0] = gSlope;
  return 1;
}

// A steep ramp carries a wheel; a face the wheel's ray runs nearly along (a
// wall beside the wheel) is no ground, though the ray finds it as near as
// the ground below.
TEST(WheelGround, ASteepRampCarriesTheWheelAWallDoesNot) {
  DrivingWorld world(0);  // nothing to stand on but the test's face
  tCar_spec* car = world.AddCar(0, 0);
  tCollision_object* body = car->collision_object;
  // Wheel 0's reference point, where its ray starts (the actor's translation
  // is in metres while the vehicle model runs, as here).
  qv_vector3 w0;
  QvMatrix34ApplyPoint(&w0, &car->wheel_pos[0], &car->car_master_actor->t.t.mat);
  QvVector3Scale(&w0, &w0, 1 / 6.9f);
  const struct {
    float degrees;
    bool ground;
  } cases[] = {{0, true}, {55, true}, {70, true}, {80, false}, {85, false}};
  for (const auto& c : cases) {
    // A small face tilted about z, crossing the ray 0.02 below its start
    // (well within the wheel's travel), out of the other wheels' way.
    const float a = c.degrees * 0.017453292f;
    const qv_vector3 p = {{w0.v[0], w0.v[1] - 0.02f, w0.v[2]}};
    const qv_vector3 L = {{0.05f * std::cos(a), -0.05f * std::sin(a), 0}}, C = {{0, 0, 0.05f}};
    auto at = [&](float l, float k) {
      return qv_vector3{{p.v[0] + l * L.v[0] + k * C.v[0], p.v[1] + l * L.v[1] + k * C.v[1], p.v[2] + k * C.v[2]}};
    };
    gSlope = Face(at(-1, -1), at(-1, 3), at(3, -1), world.Road());
    ASSERT_NEAR(gSlope.normal.v[1], std::cos(a), 1e-5f) << c.degrees;
    tWorld_callbacks faces{};
    faces.faces_in_box = SlopeInBox;
    body->face_stamp = uint16_t(ZoltGetWorld()->face_generation - 2);  // gathered anew
    ZoltGatherWorldFaces(body, &faces);
    for (float& t : car->susp_distance) t = car->ride_height;
    CollideCarWithWorld(car, kModel_step);
    EXPECT_EQ(car->susp_distance[0] < car->max_travel[0], c.ground) << c.degrees << " degrees";
    for (int i = 1; i < 4; ++i) EXPECT_EQ(car->susp_distance[i], car->max_travel[i / 2]) << c.degrees << " " << i;
  }
}

// The player's car on a flat ground.
class VehicleModel : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKeyState();
    car_ = world_.AddCar(0, 0);
    body_ = car_->collision_object;
  }
  void Settle() {
    for (int i = 0; i < 50; ++i) world_.Frame();
  }

  DrivingWorld world_;
  tCar_spec* car_ = nullptr;
  tCollision_object* body_ = nullptr;
};

TEST_F(VehicleModel, ACarComesToRestOnFourSpringyWheels) {
  Settle();
  EXPECT_EQ(car_->wheels_on_ground, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_LT(car_->susp_distance[i], car_->max_travel[i / 2]) << i;
    EXPECT_GT(car_->susp_distance[i], car_->ride_height * 0.9f) << i;
  }
  EXPECT_LT(QvVector3Length(&body_->velocity), 1e-3f);
  EXPECT_NEAR(body_->matrix.m[1][1], 1.0f, 1e-4f);
}

TEST_F(VehicleModel, WheelsOutOfReachCarryNothing) {
  // High above the ground: no wheel touches, the car falls, nothing drives it.
  qv_matrix34 high;
  QvMatrix34Translate(&high, 0, 3, 0);
  ZoltSetBodyAndActorMatrix(body_, &high);
  car_->drive_force = 5000;
  world_.Frame();
  EXPECT_EQ(car_->wheels_on_ground, 0);
  EXPECT_EQ(car_->drive_force, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(car_->susp_distance[i], car_->max_travel[i / 2]);
  EXPECT_LT(body_->velocity.v[1], 0);
}

TEST_F(VehicleModel, AnAsleepBodyInTheAirGetsNoGravity) {
  qv_matrix34 high;
  QvMatrix34Translate(&high, 0, 3, 0);
  ZoltSetBodyAndActorMatrix(body_, &high);
  for (int asleep : {1, 0}) {
    body_->asleep = uint8_t(asleep);
    body_->velocity = {};
    CollideCarWithWorld(car_, kModel_step);
    EXPECT_FLOAT_EQ(body_->velocity.v[1], asleep ? 0 : -10 * kModel_step / 6.9f) << asleep;
  }
}

TEST_F(VehicleModel, SelfCentringFollowsTheRules) {
  Settle();
  struct Case {
    const char* name;
    uint32_t flags;
    bool sticks;
    float curvature;
    bool centres;
  } cases[] = {
      {"no key", 0, false, 0.005f, true},
      {"steer key held", kControl_steer_right, false, 0.005f, false},
      {"steering hold", kControl_steer_hold, false, 0.005f, false},
      {"both steering commands on sticks", 0, true, 0.005f, false},
      {"a tiny lock snaps to straight", 0, false, 0.0001f, true},
  };
  for (const Case& c : cases) {
    std::vector<int> map(kKey_map_size, kKey_none);
    if (c.sticks) map[kCommand_steer_left] = 115, map[kCommand_steer_right] = 116;
    ASSERT_TRUE(SetKeyMap(map));
    car_->control_flags = c.flags;
    car_->curvature = c.curvature;
    car_->steering_rate = 0;
    world_.Frame();
    if (c.centres)
      EXPECT_LT(car_->curvature, c.curvature) << c.name;
    else
      EXPECT_FLOAT_EQ(car_->curvature, c.curvature) << c.name;
    EXPECT_GE(car_->curvature, 0) << c.name;
  }
}

TEST_F(VehicleModel, AFrontLeavingTheGroundPutsTheDownForceOnTheRear) {
  Settle();
  ASSERT_EQ(gTrack_columns.world_actor, nullptr);  // nothing below the nose
  // Nose up so the front wheels hang while the rear ones touch.
  qv_matrix34 pose;
  QvMatrix34RotateX(&pose, QvDegreesToAngle(12));
  pose.m[3][1] = 0.02f;
  ZoltSetBodyAndActorMatrix(body_, &pose);
  body_->velocity = {{0, 0, -3}};
  struct Case {
    int wheels_before;
    int lifted;
  } cases[] = {{3, 0}, {4, 1}};
  for (const Case& c : cases) {
    car_->front_lifted = 0;
    car_->wheels_on_ground = c.wheels_before;
    ZoltSetBodyAndActorMatrix(body_, &pose);
    for (int i = 0; i < 4; ++i) car_->susp_distance[i] = car_->max_travel[i / 2];
    car_->step_time_override = -1;
    StepCarPhysics(car_, kModel_step);
    EXPECT_GT(car_->susp_distance[0], 0);
    EXPECT_EQ(car_->susp_distance[2], car_->max_travel[1]);
    EXPECT_EQ(car_->front_lifted, c.lifted) << c.wheels_before;
  }
  // It holds until a front wheel touches again.
  Settle();
  EXPECT_EQ(car_->front_lifted, 0);
}

// A negative down force speed turns the down force round (it lifts the
// car); only 0, which it divides by, leaves it out.
TEST_F(VehicleModel, ANegativeDownForceSpeedLifts) {
  Settle();
  const qv_matrix34 pose = body_->matrix;
  float susp[4];
  std::copy(std::begin(car_->susp_distance), std::end(car_->susp_distance), susp);
  auto rise = [&](float downforce_speed) {
    ZoltSetBodyAndActorMatrix(body_, &pose);
    std::copy(susp, susp + 4, car_->susp_distance);
    body_->velocity = {{0, 0, -2}};
    body_->angular_velocity = {};
    car_->downforce_speed = downforce_speed;
    CollideCarWithWorld(car_, kModel_step);
    return body_->velocity.v[1];
  };
  const float none = rise(0), down = rise(50) - none, up = rise(-50) - none;
  EXPECT_LT(down, 0);
  EXPECT_NEAR(up, -down, 1e-6f);
}

// The tyre solution over a car standing on four loaded wheels, moving forwards.
class TyreForces : public ::testing::Test {
 protected:
  void SetUp() override {
    car_.spec = &spec_;
    DrivingWorld::BuildSampleCar(&car_, kDriver_local_player);
    ResetGameState();
    gRace_info.material_modifiers[0].tyre_road_friction = 1.0f;
    gRace_info.material_modifiers[1].tyre_road_friction = 0.5f;
    saved_ = gTyre_effects;
    gTyre_effects = {[](tCar_spec*, tCollision_face* const*, int wheel) { gMarked.push_back(wheel); },
                     [](tCar_spec*, int wheel, float, int) { gEffects.push_back(wheel); }};
    gMarked.clear();
    gEffects.clear();
  }
  void TearDown() override { gTyre_effects = saved_; }
  tWheel_step Step(float load = 3000, float forward = 10) {
    tWheel_step step{};
    step.s = kModel_step;
    step.mass = car_.body.mass;
    for (float& n : step.load) n = load;
    step.count = 4;
    step.normal = {{0, 1, 0}};
    step.velocity = {{0, 0, -forward}};
    const float front_z = spec_.wheel_pos[2].v[2], rear_z = spec_.wheel_pos[0].v[2], cm_z = spec_.cmpos.v[2];
    step.axle_ratio = (front_z - cm_z) / (rear_z - cm_z);
    return step;
  }

  static inline std::vector<int> gMarked, gEffects;
  tTyre_effects saved_{};
  tCar_spec spec_{};
  DrivingWorld::Car car_;
};

TEST_F(TyreForces, RearGripGrowsWithTheRootOfTheLoad) {
  struct Case {
    const char* name;
    float load;
    int row;
    float multiplier;
    int driver;
    float total;  // x grip_rear
  } cases[] = {
      {"loaded", 3000, 0, 1, kDriver_local_player, 2 * std::sqrt(3000.0f)},
      {"unloaded", 0, 0, 1, kDriver_local_player, 0},
      {"half friction", 3000, 1, 1, kDriver_local_player, std::sqrt(3000.0f)},
      {"grip power-up", 3000, 0, 2, kDriver_local_player, 4 * std::sqrt(3000.0f)},
      {"no grip power-up for a non-car", 3000, 0, 2, kDriver_non_car, 2 * std::sqrt(3000.0f)},
  };
  for (const Case& c : cases) {
    spec_.driver = c.driver;
    spec_.grip_multiplier = c.multiplier;
    for (int& m : spec_.wheel_material) m = c.row;
    tWheel_step step = Step(c.load, 0);
    SolveTyreForces(&spec_, &step);
    EXPECT_NEAR(spec_.rear_grip_total, c.total * spec_.grip_rear, 0.01f) << c.name;
  }
}

// A centre of mass on the rear axle gives the tyre forces of a centre a hair
// in front of it (the axles' share of the side demand has a limit there).
TEST_F(TyreForces, ACentreOfMassOnTheRearAxleGivesTheForcesNextToIt) {
  const float rear_z = spec_.wheel_pos[0].v[2];
  auto solve = [&](float cm_z) {
    spec_.cmpos.v[2] = cm_z;
    tWheel_step step = Step();
    step.velocity.v[0] = 0.5f;  // drifting sideways
    SolveTyreForces(&spec_, &step);
    return step;
  };
  const tWheel_step on = solve(rear_z), next = solve(std::nextafter(rear_z, 0.0f));
  const float close = 1e-4f * (1 + QvVector3Length(&next.force));  // the lever moved by a hair
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(on.force.v[a], next.force.v[a], close) << a;
    EXPECT_NEAR(on.torque.v[a], next.torque.v[a], close) << a;
  }
  EXPECT_NE(on.force.v[0], 0);
}

// Brakes and rolling resistance hold a car back whichever way it rolls, and
// at a crawl, where they could stop it within the step, they stop it: they
// never push it on. A car creeping backwards under the brake could not
// otherwise stop to change into a forward gear.
TEST_F(TyreForces, ResistanceOpposesTheRollWhicheverWayTheCarGoes) {
  struct Case {
    float forward, brake;
  } cases[] = {{10, 20000}, {-10, 20000}, {0.5f, 20000}, {-0.5f, 20000}, {-0.5f, 0}, {0.5f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.forward << " m/s, brake " << c.brake);
    spec_.drive_force = 0;
    spec_.brake_force = c.brake;
    tWheel_step step = Step(3000, c.forward);
    SolveTyreForces(&spec_, &step);
    const float along = -step.force.v[2];  // forwards
    EXPECT_LE(along * c.forward, 0);
    // No more than stops the roll within the step.
    EXPECT_LE(std::fabs(along) * step.s, step.mass * std::fabs(c.forward) * 1.001f);
  }
}

TEST_F(TyreForces, BothRearTyresSlidingGiveOneSurfaceEffect) {
  spec_.drive_force = 1e6f;  // far beyond the rear's grip
  spec_.traction_limit_on = 0;
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    RandomSeed(seed);
    const int draw = RandomInt(0, 1);
    RandomSeed(seed);
    gMarked.clear();
    gEffects.clear();
    tWheel_step step = Step();
    SolveTyreForces(&spec_, &step);
    EXPECT_EQ(spec_.skid_flags, 2u);  // the rear slides, the front holds
    EXPECT_EQ(gMarked, (std::vector<int>{0, 1}));
    EXPECT_EQ(gEffects, std::vector<int>{draw == 1 ? 0 : 1}) << seed;
  }
}

TEST_F(TyreForces, AnUnloadedSlidingTyreMakesNoMarks) {
  spec_.drive_force = 1e6f;
  spec_.traction_limit_on = 0;
  tWheel_step step = Step();
  step.load[0] = step.load[1] = 0;
  SolveTyreForces(&spec_, &step);
  EXPECT_EQ(spec_.skid_flags, 2u);
  EXPECT_TRUE(gMarked.empty());
  EXPECT_TRUE(gEffects.empty());
}

TEST_F(TyreForces, TheHandbrakeLocksTheRearUnlessItsBrakesAreBroken) {
  struct Case {
    int lr, rr;
    bool locks;
  } cases[] = {{0, 0, true}, {59, 59, true}, {60, 0, false}, {0, 75, false}};
  for (const Case& c : cases) {
    spec_.gear = 2;
    spec_.drive_force = 0;
    spec_.control_flags = kControl_handbrake;
    spec_.damage_units[kUnit_lr_brake].level = c.lr;
    spec_.damage_units[kUnit_rr_brake].level = c.rr;
    tWheel_step step = Step();
    SolveTyreForces(&spec_, &step);
    EXPECT_EQ(spec_.gear, c.locks ? 0 : 2) << c.lr << " " << c.rr;
    // A locked rear at 10 m/s asks for more than the tyres hold: it slides.
    EXPECT_EQ((spec_.skid_flags & 2) != 0, c.locks) << c.lr << " " << c.rr;
  }
}

TEST_F(TyreForces, NoWheelOnTheGroundDeliversNoDrive) {
  spec_.drive_force = 5000;
  tWheel_step step = Step();
  step.count = 0;
  IntegrateCarForces(&spec_, &step);
  EXPECT_EQ(spec_.drive_force, 0);
  EXPECT_EQ(spec_.wheels_on_ground, 0);
}

TEST_F(TyreForces, TheSharedSettleTimerStopsAStandingCar) {
  gSettle_timer = kSettle_idle;
  tCar_spec other = spec_;
  DrivingWorld::Car other_car;
  other_car.spec = &other;
  DrivingWorld::BuildSampleCar(&other_car, kDriver_opponent);
  auto creep = [](DrivingWorld::Car& c) {
    c.body.velocity = {{0.01f, 0, 0}};
    tWheel_step step{};
    step.s = kModel_step;
    step.mass = c.body.mass;
    step.count = 4;
    IntegrateCarForces(c.spec, &step);
  };
  // Two cars each advance it: 0.04 a call from 0.
  creep(car_);
  EXPECT_FLOAT_EQ(gSettle_timer, kModel_step);
  creep(other_car);
  EXPECT_FLOAT_EQ(gSettle_timer, 2 * kModel_step);
  while (gSettle_timer <= 0.5f) creep(car_);
  creep(car_);
  EXPECT_EQ(car_.body.velocity.v[0], 0);
  EXPECT_FLOAT_EQ(gSettle_timer, 0.5f + kModel_step);
  // Throttle in gear keeps the car rolling; the timer runs out to idle.
  spec_.control_flags = kControl_accelerate;
  spec_.gear = 1;
  for (int i = 0; i < 20; ++i) creep(car_);
  EXPECT_NE(car_.body.velocity.v[0], 0);
  EXPECT_EQ(gSettle_timer, kSettle_idle);
}

}  // namespace
