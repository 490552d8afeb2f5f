// The car tick: the step-time override, the speed start rule, the ground
// plane, stale network cars and received states, the host's hits and what
// falls due at a sub-step.
#include "cars/car_physics.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "cars/crush_data.h"
#include "effects/smash/net_smashes.h"
#include "effects/smash/smash_hooks.h"
#include "game/hooks/up_calls.h"
#include "game/records/net_mode.h"
#include "game/world/track_columns.h"
#include "support/driving_world.h"

namespace {

class CarPhysics : public ::testing::Test {
 protected:
  void SetUp() override {
    car_ = world_.AddCar(0, 0);
    body_ = car_->collision_object;
  }
  void Lift() {
    qv_matrix34 high;
    QvMatrix34Translate(&high, 0, 5, 0);
    ZoltSetBodyAndActorMatrix(body_, &high);
    body_->velocity = {};
  }

  DrivingWorld world_;
  tCar_spec* car_ = nullptr;
  tCollision_object* body_ = nullptr;
};

TEST_F(CarPhysics, TheStepTimeOverrideReplacesTheSubStep) {
  struct Case {
    float override_seconds;
    float seconds_simulated;
  } cases[] = {{0, 0}, {-1, 0.04f}, {0.02f, 0.02f}};
  for (const Case& c : cases) {
    Lift();
    car_->step_time_override = c.override_seconds;
    world_.Frame(40);
    // In the air only the car's own gravity acts on it.
    EXPECT_NEAR(body_->velocity.v[1], -10 * c.seconds_simulated / 6.9f, 1e-6f) << c.override_seconds;
  }
}

TEST_F(CarPhysics, ACarStartingToMoveReportsTheStartingSpeedForOneFrame) {
  world_.Frame();
  qv_matrix34& m = car_->car_master_actor->t.t.mat;
  ASSERT_EQ(m.m[2][2], 1.0f);  // forward is -z
  car_->speed = 0;
  car_->direction = {{0, 0, 1}};  // it last pointed backwards
  body_->velocity = {};
  UpdateCarsAfterStep(world_.Now(), 40);
  EXPECT_EQ(car_->speed, 0);
  EXPECT_EQ(car_->direction.v[2], 1.0f);  // standing: backwards stays backwards
  body_->velocity = {{0.3f, 5, -0.4f}};
  UpdateCarsAfterStep(world_.Now(), 40);
  EXPECT_EQ(car_->speed, kStarting_speed);
  EXPECT_EQ(car_->direction.v[2], 1.0f);
  UpdateCarsAfterStep(world_.Now(), 40);
  EXPECT_FLOAT_EQ(car_->speed, 0.0005f);
  EXPECT_NEAR(car_->direction.v[0], 0.3f / std::sqrt(25.25f), 1e-6f);
  EXPECT_FLOAT_EQ(car_->speedo_speed, 0.0004f);
}

TEST_F(CarPhysics, TheGroundPlaneComesFromAFlatEnoughFace) {
  qv_material named{};
  named.identifier = const_cast<char*>("ROAD");
  struct Case {
    const char* name;
    qv_vector3 a, b, c;  // a face whose plane passes y = 2 at x = z = 0
    bool plane;
    float normal_y;
  } cases[] = {
      {"level", {{-1, 2, -1}}, {{-1, 2, 1}}, {{1, 2, 1}}, true, 1},
      {"upside down is turned up", {{-1, 2, -1}}, {{1, 2, 1}}, {{-1, 2, 1}}, true, 1},
      {"a slope within 0.9", {{-1, 1.6f, 0}}, {{1, 2.4f, 0}}, {{0, 2, 1}}, true, 0.928477f},
      {"too steep", {{-1, 1.4f, 0}}, {{1, 2.6f, 0}}, {{0, 2, 1}}, false, 0},
  };
  for (const Case& c : cases) {
    tCollision_face face = Face(c.a, c.b, c.c, &named);
    SetBodyGroundPlane(body_, &face);
    if (c.plane) {
      EXPECT_NEAR(body_->surface_normal.v[1], c.normal_y, 1e-5f) << c.name;
      EXPECT_NEAR(body_->surface_distance, 2 * c.normal_y, 1e-5f) << c.name;
    } else {
      EXPECT_EQ(body_->surface_distance, kNo_ground_plane) << c.name;
    }
  }
  SetBodyGroundPlane(body_, nullptr);
  EXPECT_EQ(body_->surface_distance, kNo_ground_plane);
}

TEST_F(CarPhysics, AMarkedFaceAboveThePlayersCarPutsItBelowGround) {
  qv_material marked{};
  marked.identifier = const_cast<char*>("X!ROAD");
  tCollision_face above = Face({{-9, 2, -9}}, {{-9, 2, 9}}, {{9, 2, 9}}, &marked);
  gPlayer_below_ground = 0;
  SetBodyGroundPlane(body_, &above);
  EXPECT_EQ(GetPlayerBelowGround(), 1);
  EXPECT_EQ(gLast_ground_was_marked, 1);
  SetBodyGroundPlane(body_, nullptr);
  EXPECT_EQ(GetPlayerBelowGround(), 2);  // just out
  SetBodyGroundPlane(body_, nullptr);
  EXPECT_EQ(GetPlayerBelowGround(), 0);
}

TEST_F(CarPhysics, ANetworkCarUnheardForASecondCoasts) {
  tCar_spec* net = world_.AddCar(3, 0, kDriver_net_player);
  struct Case {
    uint32_t age;
    bool coasts;
  } cases[] = {{1000, false}, {1001, true}};
  for (const Case& c : cases) {
    net->control_flags = kControl_accelerate | kControl_brake | kControl_horn | kControl_steer_left;
    net->joystick_accel = net->joystick_brake = 30000;
    net->net_last_state_time = world_.Now() - c.age;
    // Only the start of the tick matters: the state is judged before the step.
    RunCarPhysics(world_.Now(), 0);
    EXPECT_EQ(net->control_flags == kControl_steer_left, c.coasts) << c.age;
    EXPECT_EQ(net->joystick_accel == -1 && net->joystick_brake == -1, c.coasts) << c.age;
  }
}

TEST_F(CarPhysics, AReceivedStateSetsSteeringAndWheels) {
  car_->net_state_pending = 15;
  car_->net_state_steering = 16384;
  car_->net_state_wheels[0] = 255;
  car_->net_state_wheels[3] = 51;
  car_->net_state_revs = 4321;
  car_->net_state_stamp = 7;
  ApplyPendingNetState(car_);
  EXPECT_FLOAT_EQ(car_->curvature, 16384 * car_->max_curvature * 3.051851e-5f);
  EXPECT_FLOAT_EQ(car_->susp_distance[0], 255 * car_->max_travel[0] * 0.003921569f);
  EXPECT_FLOAT_EQ(car_->susp_distance[3], 51 * car_->max_travel[1] * 0.003921569f);
  EXPECT_EQ(car_->revs, 0);  // the local car keeps its own revs
  EXPECT_EQ(car_->net_state_pending, 0);
  EXPECT_EQ(car_->net_applied_stamp, 7u);
  // The host drops a state older than the body's last reset.
  gNet_mode = eNet_mode_host;
  car_->net_state_pending = 15;
  car_->net_state_stamp = 6;
  car_->net_state_steering = 0;
  ApplyPendingNetState(car_);
  gNet_mode = eNet_mode_none;
  EXPECT_EQ(car_->net_state_pending, 0);
  EXPECT_EQ(car_->step_time_override, -1);
  EXPECT_NE(car_->curvature, 0);
}

// Only the mark 15 means a car state waits for its sub-step: a state applied
// at once to a car out of play is marked '*' and is not unpacked again.
TEST_F(CarPhysics, OnlyAWaitingMarkIsTakenAtItsSubStep) {
  for (uint8_t mark : {uint8_t(15), uint8_t('*')}) {
    car_->net_state_pending = mark;
    car_->net_state_time = world_.Now() + 40;
    world_.Frame(80);
    EXPECT_EQ(car_->net_state_pending, mark == 15 ? 0 : mark) << int(mark);
  }
}

// On the host a car another body hit takes a reset stamp 40 ms ahead of the
// sub-step, so that its player's states from before the hit are stale, and
// its crush goes to every player again; a touch of the world does neither,
// nor does any hit on a client.
TEST_F(CarPhysics, TheHostStampsACarAnotherBodyHit) {
  tCar_crush crush{};
  std::array<tCrush_ack, kCrush_net_acks> acks{};
  acks[0].player_id = 7;
  crush.net_acks = acks.data();
  car_->crush_data = &crush;
  world_.Frame();
  const uint32_t now = ZoltGetWorld()->clock;
  struct Case {
    eNet_mode mode;
    uint8_t friction_bits;  // 1 the world, 2 another body
    bool stamped;
  } const cases[] = {{eNet_mode_host, 2, true}, {eNet_mode_host, 1, false}, {eNet_mode_client, 2, false}};
  for (const Case& c : cases) {
    car_->net_applied_stamp = 1;
    acks[0].pending = 0;
    gNet_mode = c.mode;
    body_->friction_bits = c.friction_bits;
    ClearNetAsleepMarks(ZoltGetWorld()->roots);
    EXPECT_EQ(car_->net_applied_stamp, c.stamped ? now + 40 : 1u) << c.mode << " " << int(c.friction_bits);
    EXPECT_EQ(acks[0].pending, c.stamped ? 1 : 0) << c.mode << " " << int(c.friction_bits);
  }
  gNet_mode = eNet_mode_none;
  car_->crush_data = nullptr;
  // Two cars driven into each other on the host both take the stamp.
  tCar_spec* other = world_.AddCar(0, -1.2f, kDriver_net_player);
  gNet_mode = eNet_mode_host;
  car_->net_applied_stamp = other->net_applied_stamp = 1;
  body_->velocity = {{0, 0, -2}};
  for (int i = 0; i < 10; ++i) world_.Frame();
  gNet_mode = eNet_mode_none;
  EXPECT_GT(car_->net_applied_stamp, 1u);
  EXPECT_GT(other->net_applied_stamp, 1u);
}

// A network smash due at a sub-step is made in that sub-step, not after the
// frame's last one.
TEST_F(CarPhysics, ANetworkSmashIsMadeAtTheSubStepItIsDue) {
  static std::vector<uint32_t> made_at;
  made_at.clear();
  const tSmash_hooks saved_hooks = gSmash_hooks;
  gSmash_hooks.striker_body = [](uint32_t) -> tCollision_object* {
    made_at.push_back(ZoltGetWorld()->clock);
    return nullptr;
  };
  tTrack_column_cell cell{};
  tTrack_column_cell* row = &cell;
  gProgram_state.track.cells = &row;
  gProgram_state.track.columns = gProgram_state.track.rows = 1;
  gNet_mode = eNet_mode_client;
  ClearNetSmashes();
  tNet_smash smash{};
  smash.apply_time = world_.Now() + 40;
  smash.striker_key = 0x201;
  std::array<uint8_t, kNet_smash_size> bytes{};
  PackNetSmash(smash, bytes);
  ASSERT_NE(QueueNetSmash(bytes, 0), kMax_net_smashes);
  world_.Frame(120);
  gNet_mode = eNet_mode_none;
  gProgram_state.track.cells = nullptr;
  gProgram_state.track.columns = gProgram_state.track.rows = 0;
  gSmash_hooks = saved_hooks;
  EXPECT_EQ(made_at, std::vector<uint32_t>{smash.apply_time});
}

// A body at rest that is touched: the pedestrians' and drones' handlers set
// their bodies moving themselves, and their answer tells the physics not to
// do it again; anything else the physics wakes.
TEST_F(CarPhysics, ATouchedBodysWakingIsLeftToItsOwnersHandler) {
  const tAi_calls saved = gAi_calls;
  gAi_calls.ped_body_collided = [](void*, tCollision_object*) -> int { return 0; };
  gAi_calls.drone_collided = [](tCollision_object*) -> int { return 0; };
  int owner = 0;
  struct Case {
    uint8_t kind;
    bool owned;
    int answer;
  } const cases[] = {{1, true, 1}, {2, true, 0},   {3, true, 0}, {4, true, 0},
                     {5, true, 1}, {16, false, 0}, {2, false, 1}};
  for (const Case& c : cases) {
    tCollision_object body{};
    body.owner_kind = c.kind;
    body.owner = c.owned ? &owner : nullptr;
    EXPECT_EQ(BodyCollidedDispatch(&body, body_), c.answer) << int(c.kind);
  }
  EXPECT_EQ(BodyCollidedDispatch(nullptr, body_), 1);
  gAi_calls = saved;
}

}  // namespace
