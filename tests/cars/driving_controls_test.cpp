// The player's driving: faults, the control methods and the recovery trail.
#include "cars/driving_controls.h"

#include <gtest/gtest.h>

#include "game/world/special_volumes.h"
#include "services/random.h"
#include "support/driving_world.h"

namespace {

// In seconds, the same span as the period of 40 that the fault tests pass in milliseconds.
constexpr float kControls_step = 0.04f;

// Each test sets keys, stick, motion or damage on a sample car, calls one driving function
// directly and reads the spec back. The globals are set up anew each time, because the trail test
// depends on the friction values and the fault tests on the random sequence.
class DrivingControls : public ::testing::Test {
 protected:
  void SetUp() override {
    car_.spec = &spec_;
    DrivingWorld::BuildSampleCar(&car_, kDriver_local_player);
    ResetGameState();
    gRace_info.material_modifiers[0].tyre_road_friction = 1.0f;
    // Material 2 is the slippery ground of the recovery trail test.
    gRace_info.material_modifiers[2].tyre_road_friction = 0.05f;
    // A fixed seed makes the random part of the faults repeat from run to run.
    RandomSeed(7);
  }
  // Takes world units per second, not metres; one unit is 6.9 m, so a speed of 3 is 20.7 m/s.
  void Forward(float units_per_second) { car_.body.velocity = {{0, 0, -units_per_second}}; }

  tCar_spec spec_{};
  DrivingWorld::Car car_;
};

// The chances are whole percentages that fit period * (level - 40) * 0.0045 for steering and *
// 0.006 for transmission, with the fraction dropped. At level 41 a period of 222 gives 0.999, so
// 0, and 223 gives 1.0035, so 1.
TEST(DrivingFaults, ChanceGrowsWithDamageAboveForty) {
  struct Case {
    uint32_t period;
    int level;
    int steering, transmission;
  } cases[] = {
      {40, 40, 0, 0}, {40, 41, 0, 0}, {222, 41, 0, 1}, {223, 41, 1, 1}, {40, 99, 10, 14}, {1000, 99, 265, 354},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SteeringFaultChance(c.period, c.level), c.steering) << c.period << " " << c.level;
    EXPECT_EQ(TransmissionFaultChance(c.period, c.level), c.transmission) << c.period << " " << c.level;
  }
}

TEST_F(DrivingControls, ASteeringFaultWithBothKeysHeldReleasesTheSteering) {
  spec_.damage_units[kUnit_steering].level = 99;
  spec_.control_flags = kControl_steer_left | kControl_steer_right;
  Forward(1);
  ApplyDrivingFaults(&spec_, 1000, 5000);  // a chance above 100 %
  ASSERT_NE(spec_.steering_fault_end, 0u);
  // The fault forces the opposite of each key's state when it starts: both held gives neither, and
  // left alone, in the next test, gives right alone.
  EXPECT_EQ(spec_.fault_steer_left, 0);
  EXPECT_EQ(spec_.fault_steer_right, 0);
  ApplyDrivingFaults(&spec_, 40, 5040);
  EXPECT_EQ(spec_.control_flags & (kControl_steer_left | kControl_steer_right), 0u);
  // Level 99 holds the fault past its end.
  ApplyDrivingFaults(&spec_, 40, spec_.steering_fault_end + 1000);
  EXPECT_NE(spec_.steering_fault_end, 0u);
}

TEST_F(DrivingControls, ASteeringFaultForcesTheOppositeKeyUntilItEnds) {
  // One below the level that holds a fault past its end, so this one can run out. The chance over
  // 1000 ms is still 261 %, so it is certain to start.
  spec_.damage_units[kUnit_steering].level = 98;
  spec_.control_flags = kControl_steer_left;
  Forward(1);
  ApplyDrivingFaults(&spec_, 1000, 5000);
  ASSERT_NE(spec_.steering_fault_end, 0u);
  EXPECT_EQ(spec_.fault_steer_left, 0);
  EXPECT_EQ(spec_.fault_steer_right, 1);
  const uint32_t end = spec_.steering_fault_end;
  // The length is random but stays below 25 ms for each damage level above 40: 58 * 25 = 1450 ms
  // at level 98.
  EXPECT_LT(end - 5000, uint32_t(58 * 25));
  ApplyDrivingFaults(&spec_, 40, end - 1);
  EXPECT_EQ(spec_.control_flags & (kControl_steer_left | kControl_steer_right), uint32_t(kControl_steer_right));
  // The step before replaced the left key with the forced right one, so the player's key has to be
  // pressed again. At the end time itself the fault is already over and the key passes through
  // unchanged.
  spec_.control_flags = kControl_steer_left;
  ApplyDrivingFaults(&spec_, 40, end);
  EXPECT_EQ(spec_.steering_fault_end, 0u);
  EXPECT_EQ(spec_.control_flags, uint32_t(kControl_steer_left));
}

TEST_F(DrivingControls, NoSteeringFaultStartsWhileTheCarStands) {
  spec_.damage_units[kUnit_steering].level = 99;
  // A speed this close to zero counts as standing. The chance is above 100 % on each of the 20
  // tries, so it is the speed that stops the fault and not luck.
  Forward(1.4e-5f);
  for (int i = 0; i < 20; ++i) ApplyDrivingFaults(&spec_, 1000, 5000);
  EXPECT_EQ(spec_.steering_fault_end, 0u);
}

TEST_F(DrivingControls, ATransmissionFaultHoldsNeutral) {
  spec_.damage_units[kUnit_transmission].level = 99;
  spec_.gear = 3;
  ApplyDrivingFaults(&spec_, 1000, 5000);
  ASSERT_NE(spec_.transmission_fault_end, 0u);
  ApplyDrivingFaults(&spec_, 40, 5001);
  EXPECT_EQ(spec_.gear, 0);
  // The hold keeps the gearbox from shifting out of neutral by itself while the fault lasts.
  EXPECT_EQ(spec_.gear_hold, 1);
}

// The number that opens each case name is the method's place in the control table. Positive
// curvature turns left, negative right. Where a case expects a steering rate, the rate is the
// curvature added in that step: method 2 adds 0.375 * 0.04 = 0.015 to -0.005 and ends at 0.01.
// Steering back from the opposite lock is quicker than steering out from straight, as in method 0
// with 0.25 against 1.25 / 8.
TEST_F(DrivingControls, ControlMethodsSteerByTheirFormulas) {
  const float max = spec_.max_curvature;
  struct Case {
    const char* name;
    tControl_routine method;
    uint32_t flags;
    float speed;  // |v|, world units per second, forwards
    float yaw;    // w
    float curvature, rate;
    float expect_curvature, expect_rate;
  } cases[] = {
      {"0 left from straight", OriginalControls, kControl_steer_left, 3, 0, 0, 0, 1.25f * kControls_step / 8, 0},
      {"0 left against right lock", OriginalControls, kControl_steer_left, 3, 0, -0.005f, 0,
       -0.005f + 0.25f * kControls_step, 0},
      {"0 right clamps", OriginalControls, kControl_steer_right, 0, 0, -max, 0, -max, 0},
      {"1 left", AcceleratedSteeringControls, kControl_steer_left, 3, 0, 0, -0.1f, 0.625f * kControls_step / 8,
       0.625f * kControls_step / 8},
      {"1 no key stops the rate", AcceleratedSteeringControls, 0, 3, 0, 0.004f, 0.002f, 0.004f, 0},
      {"2 left while yawing right", Accelerated075Controls, kControl_steer_left, 3, -0.2f, -0.005f, 0,
       -0.005f + 0.375f * kControls_step, 0.375f * kControls_step},
      {"3 left from straight", Accelerated05Controls, kControl_steer_left, 3, 0, 0, 0,
       0.3125f * kControls_step / (5 + 6.9f * 3), 0.3125f * kControls_step / (5 + 6.9f * 3)},
      {"3 first moment of left against right lock", Accelerated05Controls, kControl_steer_left, 3, -0.1f, -0.002f, 0,
       -0.002f + 1.25f * kControls_step / (5 + 6.9f * 3) + 0.25f * kControls_step * 0.1f,
       1.25f * kControls_step / (5 + 6.9f * 3) + 0.25f * kControls_step * 0.1f},
      {"3 reversing", Accelerated05Controls, kControl_steer_right, -3, 0, 0, 0, -0.25f * kControls_step,
       -0.25f * kControls_step},
      {"4 no key centres", NewControls, 0, 20, 0, 0.005f, 0.001f, 0.005f - 2.5f * kControls_step / 25, 0},
      {"4 centring stops at 0", NewControls, 0, 3, 0, 0.001f, 0, 0, 0},
      {"4 hold keeps the lock", NewControls, kControl_steer_hold, 3, 0, 0.005f, 0, 0.005f, 0},
  };
  for (const Case& c : cases) {
    spec_.control_flags = c.flags;
    spec_.curvature = c.curvature;
    spec_.steering_rate = c.rate;
    // Without stick readings the methods steer by the key flags.
    spec_.joystick_left = spec_.joystick_right = -1;
    Forward(c.speed);
    // Yaw matters when steering against it: in the first moment of method 3 a yaw of -0.1 adds
    // 0.25 * 0.04 * 0.1 = 0.001 to the step.
    car_.body.angular_velocity = {{0, c.yaw, 0}};
    c.method(&spec_, kControls_step);
    EXPECT_NEAR(spec_.curvature, c.expect_curvature, 1e-6f) << c.name;
    EXPECT_NEAR(spec_.steering_rate, c.expect_rate, 1e-6f) << c.name;
  }
}

TEST_F(DrivingControls, SimpleMethodsPushAndNewControlsHoldsTheLeftBit) {
  spec_.control_flags = kControl_accelerate | kControl_brake;
  OriginalControls(&spec_, kControls_step);
  EXPECT_FLOAT_EQ(spec_.drive_force, -7 * car_.body.mass);  // brake wins
  spec_.control_flags = 0;
  NewControls(&spec_, kControls_step);
  // The push of the call before is overwritten with 0, not left standing.
  EXPECT_EQ(spec_.drive_force, 0);
  EXPECT_TRUE(spec_.control_flags & kControl_steer_left);
}

// The stick's share of 65536 is squared, which makes small movements gentle: half a stick, 32768,
// gives 0.25 of the maximum. Left counts as positive and right as negative. A reading of 0 is a
// centred stick and replaces the old curvature, while -1 means no stick and leaves it alone.
TEST_F(DrivingControls, TheStickSetsTheCurvatureOfTheDefaultMethod) {
  const float max = spec_.max_curvature;
  struct Case {
    int left, right;
    float curvature;
  } cases[] = {
      {65535, -1, float(65535.0 * 65535.0 / 4294967296.0) * max},
      {32768, 0, 0.25f * max},
      {0, 0, 0},  // a centred stick holds the car straight
      {0, 65535, float(-65535.0 * 65535.0 / 4294967296.0) * max},
      {-1, -1, 0.003f},  // keys: the accumulated curvature stays
  };
  for (const Case& c : cases) {
    spec_.control_flags = 0;
    // A curvature that no stick case expects, so a value left unchanged shows up.
    spec_.curvature = 0.003f;
    spec_.joystick_left = c.left;
    spec_.joystick_right = c.right;
    Accelerated05Controls(&spec_, kControls_step);
    EXPECT_NEAR(spec_.curvature, c.curvature, 1e-6f) << c.left << " " << c.right;
  }
}

TEST(ControlMethodTable, CyclesBackToTheFirst) {
  gControl_method = 4;
  CycleControlMethod();
  EXPECT_EQ(gControl_method, 0);
  EXPECT_STREQ(gControl_methods[gControl_method].name, "Original Controls");
  // Puts back method 3 for the tests that follow, as the choice is a global.
  gControl_method = 3;
}

// Each refused case differs from the safe one in a single condition. At x = 3 the car is 20.7 m
// from the entries at the origin, just past the 20 m limit; at 2.8 it is 19.3 m away and too
// close.
TEST_F(DrivingControls, TheTrailTakesSafeSpotsOnly) {
  tSpecial_volume thin{};
  thin.gravity_multiplier = 0.5f;
  struct Case {
    const char* name;
    int lifted_wheel;  // -1 none
    int material;
    float up_y;
    float x;  // position along x; trail entries stand at the origin
    tSpecial_volume* volume;
    bool taken;
  } cases[] = {
      {"safe", -1, 0, 1, 3, nullptr, true},
      {"a wheel in the air", 2, 0, 1, 3, nullptr, false},
      {"slippery ground", -1, 2, 1, 3, nullptr, false},
      {"tilted", -1, 0, 0.7f, 3, nullptr, false},
      {"within 20 m of an entry", -1, 0, 1, 2.8f, nullptr, false},
      {"in low gravity", -1, 0, 1, 3, &thin, false},
  };
  for (const Case& c : cases) {
    for (qv_matrix34& entry : spec_.recovery_trail) QvMatrix34Identity(&entry);
    qv_matrix34& m = car_.actor.t.t.mat;
    QvMatrix34Identity(&m);
    m.m[1][1] = c.up_y;
    m.m[3][0] = c.x;
    for (int i = 0; i < 4; ++i) {
      // A wheel at its full travel hangs in the air; 0.1 short of it the wheel rests on the
      // ground. The limit is shared by pairs, wheels 0 and 1 using the first and 2 and 3 the
      // second.
      spec_.susp_distance[i] = spec_.max_travel[i / 2] - (i == c.lifted_wheel ? 0 : 0.1f);
      spec_.wheel_material[i] = c.material;
    }
    car_.body.special_volume = c.volume;
    gRecovery_trail_timer = 4990;
    UpdateRecoveryTrail(&spec_, 5);
    EXPECT_EQ(gRecovery_trail_timer, 4995u) << c.name;  // not yet
    UpdateRecoveryTrail(&spec_, 1000);
    // At 5995 the spot is due for a check. A taken one restarts the timer at 0, while a refused
    // one sets it back to 4000 only, so the next try comes sooner than after a success.
    EXPECT_EQ(gRecovery_trail_timer, c.taken ? 0u : 4000u) << c.name;
    // The new spot goes in at the front of the trail; after a refusal the front entry still stands
    // at the origin.
    EXPECT_EQ(spec_.recovery_trail[0].m[3][0], c.taken ? c.x : 0) << c.name;
  }
}

}  // namespace
