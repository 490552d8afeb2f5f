// The engine, brakes and gearbox of the drivetrain cars.
#include "cars/drivetrain.h"

#include <gtest/gtest.h>

#include "support/driving_world.h"

namespace {

// In seconds: 25 steps make one second of braking or driving.
constexpr float kStep = 0.04f;

// Each test gets a fresh spec bound to a sample car, sets the inputs by hand, runs one step
// function and reads the results back from the spec. Fields a test does not set keep what
// BuildSampleCar gave them.
class Drivetrain : public ::testing::Test {
 protected:
  void SetUp() override {
    car_.spec = &spec_;
    DrivingWorld::BuildSampleCar(&car_, kDriver_local_player);
    // Factors of 1 keep the engine's power scaling out of the expected torques, which are then
    // just throttle plus drag.
    for (float& f : gGeneral.power_factors) f = 1.0f;
  }
  // The body moving at metres per second along the car's forward axis (-z).
  void Forward(float metres_per_second) { car_.body.velocity = {{0, 0, -metres_per_second / 6.9f}}; }
  // The engine's own resistance, always negative: at 4000 revs it is -0.16 - 0.2 = -0.36. It reads
  // the revs at the moment of the call, so tests that call it after a step get the drag for the
  // revs that step left.
  float Drag() const { return -1e-8f * spec_.revs * spec_.revs - 0.2f; }

  tCar_spec spec_{};
  DrivingWorld::Car car_;
};

TEST_F(Drivetrain, BrakeHeldStandingInNeutralTurnsIntoReverseAccelerator) {
  spec_.revs = 900;
  spec_.control_flags = kControl_brake;
  spec_.joystick_accel = -1;
  spec_.joystick_brake = 40000;
  Forward(-0.3f);  // rolling back slower than 1 m/s
  UpdateEngineAndBrakes(&spec_, kStep);
  EXPECT_EQ(spec_.control_flags & (kControl_reverse | kControl_accelerate | kControl_brake),
            uint32_t(kControl_reverse | kControl_accelerate));
  // The stick readings change places along with the key flags: the brake's 40000 becomes the
  // accelerator's, and the brake takes over the -1 that stands for no stick.
  EXPECT_EQ(spec_.joystick_accel, 40000);
  EXPECT_EQ(spec_.joystick_brake, -1);
  // A gear of -1 keeps reverse mode; going forward in gear 1 leaves it and swaps back.
  spec_.gear = 1;
  // Flags and stick values carry over from the first step, so this one starts in reverse mode with
  // the accelerator held.
  spec_.revs = 2000;
  UpdateEngineAndBrakes(&spec_, kStep);
  EXPECT_EQ(spec_.control_flags & (kControl_reverse | kControl_accelerate | kControl_brake), uint32_t(kControl_brake));
  EXPECT_EQ(spec_.joystick_brake, 40000);
}

TEST_F(Drivetrain, TheStartCountdownKeepsTheGearboxInNeutral) {
  for (int countdown : {1, 0}) {
    // Gear, revs, flags and torque are set again on each pass, so that the countdown is the only
    // difference between the two.
    spec_.gear = 0;
    spec_.revs = 3000;
    spec_.control_flags = kControl_accelerate;
    spec_.engine_torque = 1;
    StepGearbox(&spec_, kStep, countdown);
    EXPECT_EQ(spec_.gear, countdown ? 0 : 1) << countdown;
  }
  // Reverse mode engages reverse.
  spec_.gear = 0;
  spec_.revs = 3000;
  spec_.control_flags = kControl_accelerate | kControl_reverse;
  StepGearbox(&spec_, kStep, 0);
  EXPECT_EQ(spec_.gear, -1);
}

// The torque expected is the throttle plus the drag at 4000 revs: for the plain key 1.2 - 0.36 =
// 0.84. With engine damage 60 it is 0.6 - 0.36 = 0.24, so damage scales the throttle and leaves
// the drag whole. A full stick gives 65535 / 54613, practically the key's 1.2.
TEST_F(Drivetrain, ThrottleFollowsKeyStickAndTheSteeringCut) {
  struct Case {
    const char* name;
    uint32_t flags;
    int joystick;
    // The cut needs more than half of the maximum, in either direction; exactly 0.5 does not
    // count.
    float curvature;  // of max_curvature
    int gear;
    int engine_damage;
    float throttle;
  } cases[] = {
      {"key", kControl_accelerate, -1, 0, 1, 0, 1.2f},
      {"full stick", 0, 65535, 0, 1, 0, 65535 / 54613.0f},
      {"stick at rest", 0, 0, 0, 1, 0, 0},
      {"key in a steep turn", kControl_accelerate, -1, 0.6f, 1, 0, 0.7f},
      {"full stick in a steep turn in reverse", kControl_reverse, 65535, -0.6f, -1, 0, 0.7f},
      {"steep turn in second gear", kControl_accelerate, -1, 0.6f, 2, 0, 1.2f},
      {"half turn is not steep", kControl_accelerate, -1, 0.5f, 1, 0, 1.2f},
      {"engine damage 60 halves the throttle", kControl_accelerate, -1, 0, 1, 60, 0.6f},
      {"engine damage 10 does nothing", kControl_accelerate, -1, 0, 1, 10, 1.2f},
  };
  for (const Case& c : cases) {
    spec_.control_flags = c.flags;
    spec_.joystick_accel = c.joystick;
    spec_.joystick_brake = -1;
    spec_.curvature = c.curvature * spec_.max_curvature;
    spec_.gear = c.gear;
    // The engine already turns at the revs the wheels ask for, so matching the two has nothing to
    // change.
    spec_.revs = spec_.target_revs = 4000;
    spec_.traction_limit_on = 1;
    spec_.damage_units[kUnit_engine].level = c.engine_damage;
    // The car moves the way its gear drives, backwards for the reverse case.
    Forward(c.gear > 0 ? 10.0f : -10.0f);
    UpdateEngineAndBrakes(&spec_, kStep);
    EXPECT_NEAR(spec_.engine_torque, c.throttle + Drag(), 1e-5f) << c.name;
  }
}

TEST_F(Drivetrain, NoPedalLeavesOnlyTheDragAndArmsTheLimiter) {
  spec_.gear = 2;
  spec_.revs = spec_.target_revs = 5000;
  spec_.traction_limit_on = 0;
  Forward(20);
  UpdateEngineAndBrakes(&spec_, kStep);
  EXPECT_FLOAT_EQ(spec_.engine_torque, Drag());
  EXPECT_EQ(spec_.traction_limit_on, 1);
  // The force at the wheels is the torque divided by the gear, here 2; with a torque of -0.45 at
  // 5000 revs it slows the car.
  EXPECT_FLOAT_EQ(spec_.drive_force, spec_.torque_scale * spec_.engine_torque / 2);
}

TEST_F(Drivetrain, BrakesRampWhileHeldAndTheStickRestartsAtTheBase) {
  const float base = spec_.brake_base, rise = spec_.brake_rise;
  spec_.gear = 2;
  spec_.revs = spec_.target_revs = 3000;
  Forward(20);
  spec_.control_flags = kControl_brake;
  UpdateEngineAndBrakes(&spec_, kStep);
  EXPECT_FLOAT_EQ(spec_.brake_force, base);
  // The first step of a press gives the bare base and each later one adds rise * kStep, so the
  // full rise takes 25 more steps; the 100 below run well past the cap.
  UpdateEngineAndBrakes(&spec_, kStep);
  EXPECT_FLOAT_EQ(spec_.brake_force, base + rise * kStep);
  for (int i = 0; i < 100; ++i) UpdateEngineAndBrakes(&spec_, kStep);
  EXPECT_FLOAT_EQ(spec_.brake_force, base + rise);  // capped
  // The analogue brake rises one step only, however long it is held.
  spec_.control_flags = 0;
  spec_.joystick_brake = 30000;
  for (int i = 0; i < 3; ++i) {
    // The first of these steps follows a brake at its cap and still gives base + rise * kStep, so
    // the stick neither keeps nor continues the ramp of the key.
    UpdateEngineAndBrakes(&spec_, kStep);
    EXPECT_FLOAT_EQ(spec_.brake_force, base + rise * kStep);
  }
  spec_.joystick_brake = -1;
  UpdateEngineAndBrakes(&spec_, kStep);
  EXPECT_EQ(spec_.brake_force, 0);
  // While braking in gear the engine follows the wheels.
  spec_.control_flags = kControl_brake;
  spec_.target_revs = 2500;
  UpdateEngineAndBrakes(&spec_, kStep);
  EXPECT_EQ(spec_.revs, 2500);
}

// Revs of 6500 call for a higher gear, 2000 for a lower one and 4500 for neither; the other cases
// show what blocks a shift.
TEST_F(Drivetrain, GearboxShiftsUpAboveSixThousandAndDownBelowThree) {
  struct Case {
    const char* name;
    int gear;
    float speed;  // m/s forward
    float revs;
    // Bit 1 stands for the front wheels sliding and bit 2 for the rear; only the rear blocks the
    // shift up.
    uint32_t skid_flags;
    int hold;
    int expected;
  } cases[] = {
      {"up", 2, 0, 6500, 0, 0, 3},
      {"not at the top gear", 5, 0, 6500, 0, 0, 5},
      {"not while the rear slides", 2, 0, 6500, 2, 0, 2},
      {"front sliding is no matter", 2, 0, 6500, 1, 0, 3},
      {"not while held", 2, 0, 6500, 0, 1, 2},
      {"down one gear", 4, 0, 2000, 0, 0, 3},
      {"never below first", 1, 0, 2000, 0, 0, 1},
      {"stays between", 3, 0, 4500, 0, 0, 3},
  };
  for (const Case& c : cases) {
    spec_.gear = c.gear;
    spec_.revs = c.revs;
    spec_.skid_flags = c.skid_flags;
    spec_.gear_hold = c.hold;
    spec_.control_flags = kControl_accelerate;
    // Torque, force and limiter are cleared for each case because the step before may have changed
    // them.
    spec_.engine_torque = 0;
    spec_.drive_force = 0;
    spec_.traction_limit_on = 0;
    // The wheels turning the engine at its revs in that gear.
    Forward(c.revs * spec_.speed_per_rev * float(c.gear));
    StepGearbox(&spec_, kStep, 0);
    EXPECT_EQ(spec_.gear, c.expected) << c.name;
  }
}

TEST_F(Drivetrain, AStandingCarWithNoPedalDropsIntoNeutral) {
  spec_.gear = 1;
  spec_.revs = 150;
  spec_.gear_hold = 0;
  StepGearbox(&spec_, kStep, 0);
  EXPECT_EQ(spec_.gear, 0);
  // A transmission fault's hold keeps it in gear until the revs recover.
  spec_.gear = 1;
  spec_.revs = 150;
  spec_.gear_hold = 1;
  StepGearbox(&spec_, kStep, 0);
  EXPECT_EQ(spec_.gear, 1);
  EXPECT_EQ(spec_.gear_hold, 1);
  // Gear 1 and the hold are left over from the step before; only the revs change, from 150 to
  // 2500, and that releases the hold.
  spec_.revs = 2500;
  StepGearbox(&spec_, kStep, 0);
  EXPECT_EQ(spec_.gear_hold, 0);
}

}  // namespace
