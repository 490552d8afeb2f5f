// The player's driving: faults of a damaged car, the five control methods and
// the recovery trail.
#include "cars/driving_controls.h"

#include <algorithm>
#include <cmath>

#include "cars/car_animation.h"
#include "cars/crush_data.h"
#include "cars/vehicle_math_local.h"
#include "cars/vehicle_model.h"
#include "engine/scene/qv_actor.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/world/special_volumes.h"
#include "physics/zolt/zolt_types.h"
#include "services/game_clock.h"
#include "services/random.h"

// Turns the player's held keys or stick into path curvature once per frame and, in some control
// methods, into a drive force. DrivePlayerCar first lets the damage faults overwrite the steer and
// gear state, then runs the routine gControl_method selects, then offers the car's matrix to the
// recovery trail. The routines share curvature (positive to the left, clamped to max_curvature)
// and steering_rate, which carries over from call to call while a steer key is held. The order
// matters: faults rewrite control_flags, so they must come before the routine that reads them.
int32_t gFlight_mode = 0;
int32_t gLift_off_available = 0;

namespace {

using namespace vehicle;

constexpr float kStanding_speed = 0.0001f / kWorld_scale;  // world units per second along the car
constexpr uint32_t kTrail_period = 5000;
constexpr uint32_t kTrail_retry = 4000;
constexpr float kTrail_min_friction = 0.1f;
constexpr float kTrail_min_up = 0.8f;
// The stick value is squared before scaling, which makes small deflections gentle: 32768 gives
// 0.25 of the full curvature, 65536 gives 1.
constexpr float kStick_scale = 2.3283064e-10f;  // 2^-32: a full stick squared gives 1

const qv_matrix34& Matrix(const tCar_spec* car) { return car->car_master_actor->t.t.mat; }

// The body's values the methods steer by: |v|, the velocity's component
// along the car's z axis (negative forwards) and the yaw rate.
struct tMotion {
  float speed;
  float along_z;
  float yaw_rate;
};
tMotion MotionOf(const tCar_spec* car) {
  const tCollision_object* body = car->collision_object;
  // The velocity is in world axes and has to be turned into the car's; the angular velocity is
  // already in the body's own axes, so its y component is used as it is.
  return {Length(body->velocity), ToFrame(Matrix(car), body->velocity).v[2], body->angular_velocity.v[1]};
}

bool Left(const tCar_spec* car) { return car->control_flags & kControl_steer_left; }
bool Right(const tCar_spec* car) { return car->control_flags & kControl_steer_right; }

void ClampCurvature(tCar_spec* car) {
  car->curvature = std::clamp(car->curvature, -car->max_curvature, car->max_curvature);
}

// Methods 0, 1 and 4: a plain push of 7 g either way (brake wins).
void SimpleDriveForce(tCar_spec* car) {
  float mass = car->collision_object->mass;
  car->drive_force = 0;
  if (car->control_flags & kControl_accelerate) car->drive_force = 7 * mass;
  if (car->control_flags & kControl_brake) car->drive_force = -7 * mass;
}

// A steer key pressed against the rate's direction starts the rate from 0.
void StartRate(tCar_spec* car, float sign) {
  // sign is 1 for left and -1 for right, so the product is negative only when the rate runs
  // against the key; a rate already going the key's way keeps building.
  if (car->steering_rate * sign < 0) car->steering_rate = 0;
}

// The signed difference keeps the order right when the millisecond clock wraps, for times less
// than 2^31 apart: now 0xFFFFFFF0 and end 0x10 give -32, still before.
bool Before(uint32_t now, uint32_t end) { return int32_t(now - end) < 0; }

// steering_fault_end doubles as the state: 0 means no fault, otherwise the game time it ends.
// While it runs, the stored pair of bits replaces the player's on each call.
void SteeringFault(tCar_spec* car, uint32_t period, uint32_t now) {
  const int level = car->damage_units[kUnit_steering].level;
  if (level <= 40) return;
  if (car->steering_fault_end) {
    // At level 99 a fault that has started does not expire.
    if (Before(now, car->steering_fault_end) || level == 99) {
      car->control_flags &= ~(kControl_steer_left | kControl_steer_right);
      if (car->fault_steer_left) car->control_flags |= kControl_steer_left;
      if (car->fault_steer_right) car->control_flags |= kControl_steer_right;
    } else {
      car->steering_fault_end = 0;
    }
    return;
  }
  // A car at a standstill starts no new fault, though one already running carries on.
  if (!(std::fabs(MotionOf(car).along_z) > kStanding_speed)) return;
  if (!PercentageChance(SteeringFaultChance(period, level))) return;
  // With a key held the fault inverts both bits: left held becomes right, and both held become
  // neither. With no key held a coin toss picks one side.
  if (Left(car) || Right(car)) {
    car->fault_steer_left = !Left(car);
    car->fault_steer_right = !Right(car);
  } else {
    car->fault_steer_left = PercentageChance(50);
    car->fault_steer_right = !car->fault_steer_left;
  }
  // Up to 25 ms per level above 40, so level 80 gives at most 1000 ms. The forced bits first apply
  // on the next call.
  car->steering_fault_end = now + uint32_t(RandomFloat(0, float(level - 40) * 25));
}

// Works like the steering fault, but may start at a standstill and lasts up to 50 ms per level
// above 40: at most 2000 ms at level 80.
void TransmissionFault(tCar_spec* car, uint32_t period, uint32_t now) {
  const int level = car->damage_units[kUnit_transmission].level;
  if (level <= 40) return;
  if (car->transmission_fault_end) {
    if (Before(now, car->transmission_fault_end) || level == 99) {
      car->gear = 0;
      car->gear_hold = 1;
    } else {
      car->transmission_fault_end = 0;
    }
    return;
  }
  if (PercentageChance(TransmissionFaultChance(period, level)))
    car->transmission_fault_end = now + uint32_t(RandomFloat(0, float(level - 40) * 50));
}

// max_travel has one entry per pair of wheels: 0 and 1 share the first, 2 and 3 the second. A
// suspension at its full travel counts as off the ground.
bool WheelTouching(const tCar_spec* car, int wheel) { return car->susp_distance[wheel] < car->max_travel[wheel / 2]; }

// Whether the car stands where recovery may put it back later.
bool SafeForTrail(const tCar_spec* car) {
  for (int i = 0; i < 4; ++i) {
    if (!WheelTouching(car, i)) return false;
    // Written as a negated >=, here and below, so that a NaN is refused as well.
    if (!(WheelSurface(car, i).tyre_road_friction >= kTrail_min_friction)) return false;
  }
  const tSpecial_volume* volume = car->collision_object->special_volume;
  if (volume && volume->gravity_multiplier != 1.0f) return false;
  const qv_matrix34& m = Matrix(car);
  // The up axis's vertical part: 0.8 allows a tilt of about 37 degrees.
  if (!(m.m[1][1] >= kTrail_min_up)) return false;
  const qv_vector3 here = Row(m, 3);
  // Comparing with every entry, not just the newest, keeps a car that waits or circles from
  // filling the trail with one spot.
  for (const qv_matrix34& entry : car->recovery_trail) {
    qv_vector3 d = Sub(here, Row(entry, 3));
    if (!(Dot(d, d) >= kTrail_spacing_squared)) return false;
  }
  return true;
}

}  // namespace

const tControl_method gControl_methods[kControl_method_count + 1] = {
    {OriginalControls, "Original Controls"},
    {AcceleratedSteeringControls, "Accelerated steering"},
    {Accelerated075Controls, "0.75 Accelerated"},
    {Accelerated05Controls, "0.5 Accelerated"},
    {NewControls, "New controls"},
    {nullptr, nullptr},
};
int gControl_method = 3;
uint32_t gRecovery_trail_timer = 0;

void OriginalControls(tCar_spec* car, float s) {
  SimpleDriveForce(car);
  const float v = MotionOf(car).speed;
  // Steering away from the centre weakens with speed, while steering back is constant. Both are
  // 0.25 * s at v = 0; at v = 20 the outward step falls to 0.05 * s. The 5 also keeps the divisor
  // above zero.
  if (Left(car)) car->curvature += car->curvature >= 0 ? 1.25f * s / (v + 5) : 0.25f * s;
  if (Right(car)) car->curvature -= car->curvature <= 0 ? 1.25f * s / (v + 5) : 0.25f * s;
  ClampCurvature(car);
}

void AcceleratedSteeringControls(tCar_spec* car, float s) {
  SimpleDriveForce(car);
  const float v = MotionOf(car).speed;
  if (Left(car)) {
    StartRate(car, 1);
    car->steering_rate += car->curvature < 0 ? 0.125f * s : 0.625f * s / (v + 5);
  }
  if (Right(car)) {
    StartRate(car, -1);
    car->steering_rate -= car->curvature > 0 ? 0.125f * s : 0.625f * s / (v + 5);
  }
  if (!Left(car) && !Right(car)) car->steering_rate = 0;
  // The rate is added whole on each call, not multiplied by s, so holding a key moves the
  // curvature faster and faster.
  car->curvature += car->steering_rate;
  ClampCurvature(car);
}

void Accelerated075Controls(tCar_spec* car, float s) {
  const tMotion m = MotionOf(car);
  if (Left(car)) {
    StartRate(car, 1);
    // The whole || is the condition: the strong step applies when the car is either steered or
    // yawing to the other side. Unlike methods 0, 1 and 4, this one leaves drive_force alone.
    car->steering_rate += car->curvature < 0 || m.yaw_rate < 0 ? 0.375f * s : 0.46875f * s / (m.speed + 5);
  }
  if (Right(car)) {
    StartRate(car, -1);
    car->steering_rate -= car->curvature > 0 || m.yaw_rate > 0 ? 0.375f * s : 0.46875f * s / (m.speed + 5);
  }
  if (!Left(car) && !Right(car)) car->steering_rate = 0;
  car->curvature += car->steering_rate;
  ClampCurvature(car);
}

void Accelerated05Controls(tCar_spec* car, float s) {
  const tMotion m = MotionOf(car);
  // The speed is converted out of world units here, unlike in the other methods, so the constants
  // are not directly comparable with theirs.
  const float V = 5 + kWorld_scale * m.speed;
  const float w = m.yaw_rate;
  const bool reversing = m.along_z > 0;
  if (Left(car)) {
    StartRate(car, 1);
    if (reversing) {
      car->steering_rate += 0.25f * s;
    } else if ((car->curvature >= 0 && w >= -0.001f) || car->steering_rate != 0) {
      car->steering_rate += 0.3125f * s / V;
    } else {
      // The first moment of a left press while steered or yawing right.
      car->steering_rate = 1.25f * s / V;
      // w is negative here, so this adds to the left rate: a yaw of -1 adds 0.25 * s, helping to
      // catch a slide.
      if (w < -0.01f) car->steering_rate -= 0.25f * s * w;
    }
  }
  if (Right(car)) {
    StartRate(car, -1);
    if (reversing) {
      car->steering_rate -= 0.25f * s;
    } else if ((car->curvature <= 0 && w <= 0.001f) || car->steering_rate != 0) {
      car->steering_rate -= 0.3125f * s / V;
    } else {
      car->steering_rate = -1.25f * s / V;
      if (w > 0.01f) car->steering_rate -= 0.25f * s * w;
    }
  }
  if (!Left(car) && !Right(car)) {
    car->steering_rate = 0;
  } else {
    // Steering back towards the centre is at least as quick as the self-centring.
    const float k = 2 * s * car->curvature;
    // With s = 0.025 and curvature 0.04, k is 0.002, so a rate of -0.0005 is raised to -0.002. The
    // sign test leaves outward steering alone.
    if (std::fabs(car->steering_rate) < std::fabs(k) && car->steering_rate * car->curvature < 0)
      car->steering_rate = -k;
  }
  car->curvature += car->steering_rate;
  // A stick reading replaces whatever the keys produced. Left needs at least 1 but right accepts
  // 0, so a centred stick reading 0 sets the curvature to 0; with both negative the keys' result
  // stands.
  if (car->joystick_left >= 1) {
    const float j = float(car->joystick_left);
    car->curvature = j * j * kStick_scale * car->max_curvature;
  } else if (car->joystick_right >= 0) {
    const float j = float(car->joystick_right);
    car->curvature = -j * j * kStick_scale * car->max_curvature;
  }
  ClampCurvature(car);
}

void NewControls(tCar_spec* car, float s) {
  SimpleDriveForce(car);
  const float v = MotionOf(car).speed;
  if (Left(car)) {
    StartRate(car, 1);
    car->steering_rate += car->curvature < 0 ? 0.0625f * s : 0.3125f * s / (v + 5);
  }
  if (Right(car)) {
    StartRate(car, -1);
    car->steering_rate -= car->curvature > 0 ? 0.0625f * s : 0.3125f * s / (v + 5);
  }
  if (!Left(car) && !Right(car)) {
    car->steering_rate = 0;
    // The hold bit keeps the curvature where it is once the keys are released. Otherwise it moves
    // towards zero, and the max and min stop it from overshooting to the other side.
    if (!(car->control_flags & kControl_steer_hold)) {
      const float step = 2.5f * s / (v + 5);
      if (car->curvature > 0)
        car->curvature = std::max(car->curvature - step, 0.0f);
      else if (car->curvature < 0)
        car->curvature = std::min(car->curvature + step, 0.0f);
    }
  }
  car->curvature += car->steering_rate;
  ClampCurvature(car);
  // Held until the keys are next read: the vehicle model's self-centring
  // stays off and its rear grip sees a held left key.
  car->control_flags |= kControl_steer_left;
}

void CycleControlMethod() {
  ++gControl_method;
  // The range is tested before the table is indexed. Stepping on from 4 lands on the NULL entry at
  // 5, which wraps to 0.
  if (gControl_method < 0 || gControl_method > kControl_method_count || !gControl_methods[gControl_method].routine)
    gControl_method = 0;
  gHeadup_calls.new_queueable_text(4, 0, 500, -4, gControl_methods[gControl_method].name);
}

int SteeringFaultChance(uint32_t period_ms, int level) {
  if (level <= 40) return 0;
  // 40 ms at level 80 gives 7.2, so 7 percent. Truncation matters on short frames: 20 ms at level
  // 50 gives 0.9, so no chance at all.
  return int(float(period_ms) * float(level - 40) * 0.0045f);
}

int TransmissionFaultChance(uint32_t period_ms, int level) {
  if (level <= 40) return 0;
  return int(float(period_ms) * float(level - 40) * 0.006f);
}

void ApplyDrivingFaults(tCar_spec* car, uint32_t period_ms, uint32_t now) {
  SteeringFault(car, period_ms, now);
  TransmissionFault(car, period_ms, now);
}

void UpdateRecoveryTrail(tCar_spec* car, uint32_t period_ms) {
  gRecovery_trail_timer += period_ms;
  if (gRecovery_trail_timer < kTrail_period) return;
  // Set before the checks, so that a refusal leaves 1000 ms to go; only a stored entry restarts
  // the full period.
  gRecovery_trail_timer = kTrail_retry;
  if (car->disabled || (car->crush_data && car->crush_data->split) || !SafeForTrail(car)) return;
  // Copied from the back so that each entry moves before it is overwritten; the oldest drops out.
  for (int i = 3; i > 0; --i) car->recovery_trail[i] = car->recovery_trail[i - 1];
  car->recovery_trail[0] = Matrix(car);
  gRecovery_trail_timer = 0;
}

void DrivePlayerCar(uint32_t period_ms) {
  const float s = float(period_ms) * 0.001f;
  if (gFlight_mode) {
    // Flight is not allowed in a network game: this frame only clears the mode, and normal driving
    // resumes on the next.
    if (gNet_mode != eNet_mode_none)
      gFlight_mode = 0;
    else if (tCar_spec* viewed = gRace_calls.get_viewed_car())
      FlyCar(viewed, s);
    return;
  }
  tCar_spec* car = &gProgram_state.player_car;
  // The faults, the control methods and the trail all read the body or the actor's matrix without
  // checking them.
  if (!car->collision_object || !car->car_master_actor) return;
  ApplyDrivingFaults(car, period_ms, GetGameTime());
  gControl_methods[gControl_method].routine(car, s);
  UpdateRecoveryTrail(car, period_ms);
  if (gRace_calls.camera_yaw_latched()) {
    // Forwards is the car's negative z axis.
    car->direction = ToWorld(Matrix(car), Vec(0, 0, -1));
    gRace_calls.clear_camera_reverse_side();
  }
}
