// The engine, brakes and automatic gearbox of the drivetrain cars.
#include "cars/drivetrain.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cars/vehicle_math_local.h"
#include "engine/scene/qv_actor.h"
#include "game/data/general_parameters.h"
#include "game/records/car.h"
#include "physics/zolt/zolt_types.h"

namespace {

using namespace vehicle;

constexpr float kEngine_drag_square = 1e-8f;
constexpr float kEngine_drag_base = 0.2f;
constexpr float kKey_throttle = 1.2f;
constexpr float kSteering_cut_throttle = 0.7f;
constexpr float kAnalogue_throttle_unit = 54613.0f;  // a full 65535 gives 1.2
constexpr float kRevs_per_torque_second = 5000.0f;
constexpr float kEngaging_revs = 1000.0f;
constexpr float kIdle_revs = 200.0f;

// The car's velocity along its own z axis in metres per second (positive backwards).
float VelocityAlongZ(const tCar_spec* car) {
  return Dot(car->collision_object->velocity, Row(car->car_master_actor->t.t.mat, 2)) * kWorld_scale;
}

bool Accelerating(const tCar_spec* car) {
  return (car->control_flags & kControl_accelerate) || car->joystick_accel > 0;
}
bool BrakeHeld(const tCar_spec* car) { return (car->control_flags & kControl_brake) || car->joystick_brake > 0; }

// Reverse mode exchanges the two pedals, bits and analogue values alike.
void ExchangePedals(tCar_spec* car) {
  uint32_t f = car->control_flags;
  uint32_t accel = f & kControl_accelerate, brake = f & kControl_brake;
  f &= ~(kControl_accelerate | kControl_brake);
  if (accel) f |= kControl_brake;
  if (brake) f |= kControl_accelerate;
  car->control_flags = f;
  std::swap(car->joystick_accel, car->joystick_brake);
}

float PowerFactor(const tCar_spec* car) {
  int level = std::clamp(car->upgrade_levels[1], 0, kFactor_table_size - 1);
  return gGeneral.power_factors[level];
}

// The throttle part of the torque lost to a damaged engine.
float EngineDamageFactor(const tCar_spec* car) {
  int level = car->damage_units[kUnit_engine].level;
  return level > 10 ? 1 - float(level - 10) * 0.01f : 1.0f;
}

}  // namespace

void UpdateEngineAndBrakes(tCar_spec* car, float s) {
  const float v = VelocityAlongZ(car);
  car->drive_force = 0;
  if (car->revs == 0) car->gear = 0;
  // Reverse mode follows the gear, or in neutral the car rolling backwards.
  bool wants_reverse = car->gear < 0 || (car->gear == 0 && v > 0.5f);
  if (wants_reverse != ((car->control_flags & kControl_reverse) != 0)) {
    car->control_flags ^= kControl_reverse;
    ExchangePedals(car);
  }
  // Standing in neutral on the brake: the brake now drives backwards.
  if (car->gear == 0 && !(car->control_flags & kControl_accelerate) && car->joystick_accel <= 0 && BrakeHeld(car) &&
      !(car->control_flags & kControl_reverse) && std::fabs(v) < 1) {
    uint32_t brake = car->control_flags & kControl_brake;
    car->control_flags =
        (car->control_flags & ~kControl_brake) | kControl_reverse | (brake ? uint32_t(kControl_accelerate) : 0u);
    std::swap(car->joystick_accel, car->joystick_brake);
  }
  // Engine torque: drag always, the throttle's part when the pedal is down.
  const float drag = -kEngine_drag_square * car->revs * car->revs - kEngine_drag_base;
  car->engine_torque = drag;
  if (!(car->control_flags & kControl_accelerate) && car->joystick_accel < 0) {
    car->traction_limit_on = 1;
  } else {
    float throttle;
    if (std::fabs(car->curvature) > 0.5f * car->max_curvature && (car->gear == 1 || car->gear == -1) &&
        car->traction_limit_on)
      throttle = kSteering_cut_throttle;
    else if (car->joystick_accel >= 0)
      throttle = float(car->joystick_accel) / kAnalogue_throttle_unit;
    else
      throttle = kKey_throttle;
    car->engine_torque = throttle * car->engine_power * PowerFactor(car) * EngineDamageFactor(car) + drag;
  }
  // Brakes ramp up from their base while held; the analogue brake restarts each step.
  const bool braking = BrakeHeld(car) || (car->gear == 0 && Accelerating(car));
  if (!braking) {
    car->brake_force = 0;
  } else {
    if (car->joystick_brake > 0) car->brake_force = car->brake_base;
    if (car->brake_force == 0)
      car->brake_force = car->brake_base;
    else
      car->brake_force = std::min(car->brake_force + car->brake_rise * s, car->brake_base + car->brake_rise);
  }
  if (car->gear == 0) return;
  const float gear = float(car->gear);
  car->drive_force = car->torque_scale * car->engine_torque / gear;
  if (braking) {
    car->revs = car->target_revs;  // the engine follows the wheels
    return;
  }
  // Couples the engine to the wheels: the revs' lead or lag becomes force.
  if (std::fabs(car->target_revs - car->revs) > 1) {
    const float mass = car->collision_object->mass;
    car->drive_force += (car->revs - car->target_revs + car->engine_torque * s * kRevs_per_torque_second) /
                        ((gear / (car->torque_scale * 0.0002f) + 1 / (car->speed_per_rev * mass) / gear) * s);
  }
}

void StepGearbox(tCar_spec* car, float s, int countdown_running) {
  const float v_forward = -VelocityAlongZ(car);
  car->target_revs = car->gear == 0 ? 0 : v_forward / car->speed_per_rev / float(car->gear);
  if (car->target_revs < 0) {
    car->target_revs = 0;
    car->gear = 0;
  }
  float load = car->engine_torque * car->torque_scale;
  if (car->wheels_on_ground) load -= float(car->gear) * car->drive_force;
  // Engaging from neutral, and changing direction at a standstill.
  if (car->gear == 0 && car->revs > kEngaging_revs && !(car->control_flags & kControl_handbrake) && Accelerating(car) &&
      !countdown_running)
    car->gear = (car->control_flags & kControl_reverse) ? -1 : 1;
  if (car->gear != 0 && car->gear < 2 && BrakeHeld(car) && std::fabs(v_forward) < 1 && car->revs > kEngaging_revs)
    car->gear = -car->gear;
  car->revs += load / car->torque_scale * s * kRevs_per_torque_second;
  if (car->traction_limit_on && load > 0 && car->gear != 0 && car->target_revs > kEngaging_revs &&
      car->target_revs < car->revs)
    car->revs = car->target_revs;
  if (car->revs <= 0) car->revs = 0;
  if (!(car->skid_flags & 2) && car->target_revs > kShift_up_revs && car->revs > kShift_up_revs && car->gear > 0 &&
      car->gear < car->gear_count && !car->gear_hold)
    ++car->gear;
  if (car->gear > 1 && car->target_revs < kShift_down_revs && !car->gear_hold) --car->gear;
  if (car->revs < kIdle_revs && car->target_revs < kIdle_revs && car->gear <= 1 &&
      !(car->control_flags & kControl_accelerate) && car->joystick_accel <= 0 && !car->gear_hold)
    car->gear = 0;
  if (car->gear_hold) {
    if (car->revs > kIdle_revs && car->revs < kShift_up_revs && (car->gear < 2 || car->revs >= kShift_down_revs))
      car->gear_hold = 0;
    if (car->revs >= kShift_up_revs && Accelerating(car)) car->gear_hold = 0;
  }
}
