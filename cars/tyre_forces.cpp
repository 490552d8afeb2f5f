// The second half of the vehicle model: the two-axle tyre force solution
// with grip limits, the traction limiter and skids, then the integration of
// the step's forces into the body's velocities.
#include <algorithm>
#include <cmath>

#include "cars/collision_response.h"
#include "cars/oil_spills.h"
#include "cars/vehicle_math_local.h"
#include "cars/vehicle_model.h"
#include "engine/scene/qv_actor.h"
#include "game/records/car.h"
#include "game/records/race_info.h"
#include "game/world/special_volumes.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "services/random.h"
#include "services/vector_helpers.h"

float gSettle_timer = kSettle_idle;
tTyre_effects gTyre_effects = {SetWheelContactPoint, WheelSurfaceEffects};

namespace {

using namespace vehicle;

constexpr float kInertia_to_metric = kWorld_scale * kWorld_scale;
constexpr float kSmall_demand = 0.0001f;
constexpr float kNo_effect_grip = 0.1f;
constexpr float kPlayer_overload = 20.0f;
constexpr float kOther_overload = 60.0f;
constexpr int kBrake_fade_level = 20;
constexpr int kHandbrake_damage = 60;
constexpr float kDrag = 0.0005f;

float Friction(const tCar_spec* car, int wheel) { return WheelSurface(car, wheel).tyre_road_friction; }

int Level(const tCar_spec* car, int unit) { return car->damage_units[unit].level; }

// A brake's share fades with the mean damage of its two units above 20.
float BrakeFade(const tCar_spec* car, int unit_a, int unit_b) {
  int d = (Level(car, unit_a) + Level(car, unit_b)) / 2;
  if (d <= kBrake_fade_level) return 1;
  float f = 1 - float(d - kBrake_fade_level) * 0.0125f;
  return f * f;
}

// One axle's two tyres against their limits (the four cases): the forces
// F[a], F[b] from the demand per tyre, skid flag bit when sliding, and the
// marks and tyre effects of a sliding wheel. pick_a is the random draw that
// chooses wheel a when both slide.
struct tAxle {
  int a, b;      // the wheels
  float la, lb;  // their limits
  uint32_t bit;  // skid_flags bit
  int pick_a;    // RandomInt result that picks wheel a
};

void SlideOne(tCar_spec* car, tCollision_face* const faces[4], int wheel, float force, float limit, float threshold) {
  if (!(limit > kNo_effect_grip)) return;
  float overload = (force - limit) / limit;
  if (overload >= threshold) {
    gTyre_effects.mark_contact_point(car, faces, wheel);
    gTyre_effects.surface_effects(car, wheel, overload, car->wheel_material[wheel]);
  }
}

void SolveAxle(tCar_spec* car, tCollision_face* const faces[4], const tAxle& axle, float demand, float threshold,
               float F[4]) {
  const float slide = car->slide_grip;
  F[axle.a] = F[axle.b] = demand;
  const bool over_a = demand > axle.la, over_b = demand > axle.lb;
  if (over_a && over_b) {
    F[axle.a] = slide * axle.la;
    F[axle.b] = slide * axle.lb;
    car->skid_flags |= axle.bit;
    const float total = axle.la + axle.lb;
    const float overload = total > 0 ? (2 * demand - total) / total : threshold;
    if (overload >= threshold) {
      if (axle.la > kNo_effect_grip) gTyre_effects.mark_contact_point(car, faces, axle.a);
      if (axle.lb > kNo_effect_grip) gTyre_effects.mark_contact_point(car, faces, axle.b);
      const bool pick_a = RandomInt(0, 1) == axle.pick_a;
      const int wheel = pick_a ? axle.a : axle.b;
      if ((pick_a ? axle.la : axle.lb) > kNo_effect_grip)
        gTyre_effects.surface_effects(car, wheel, overload, car->wheel_material[wheel]);
    }
    return;
  }
  if (!over_a && !over_b) return;
  // One tyre slides; the other takes the rest and may slide as well.
  const int slider = over_a ? axle.a : axle.b, other = over_a ? axle.b : axle.a;
  const float l_slider = over_a ? axle.la : axle.lb, l_other = over_a ? axle.lb : axle.la;
  F[slider] = slide * l_slider;
  F[other] = 2 * demand - F[slider];
  if (F[other] > l_other) {
    SlideOne(car, faces, other, F[other], l_other, threshold);
    F[other] = slide * l_other;
    car->skid_flags |= axle.bit;
  }
}

}  // namespace

void SolveTyreForces(tCar_spec* car, tWheel_step* step) {
  const tCollision_object* body = car->collision_object;
  const float s = step->s, M = step->mass, r = step->axle_ratio;
  const qv_vector3& n = step->normal;
  const qv_vector3& v_c = step->velocity;
  const qv_vector3& w = step->spin;
  const float front_z = car->wheel_pos[2].v[2], rear_z = car->wheel_pos[0].v[2], cm_z = car->cmpos.v[2];
  const float wheelbase = rear_z - front_z;
  const float curvature = car->curvature;
  // 1-3. The ground plane's motion and axes.
  const qv_vector3 v_t = Sub(v_c, Scale(n, Dot(v_c, n)));
  const float g = v_t.v[2] < 0 ? 1.0f : -1.0f;
  const float psi = g * curvature * Length(v_t) - Dot(w, n);
  const qv_vector3 a_s = Unit(Vec(n.v[1], -n.v[0], 0));
  const qv_vector3 a_l = Unit(Vec(0, n.v[2], -n.v[1]));
  // 4-8. The lateral forces both axles need to follow the curvature.
  const float I = body->inertia.v[1] * kInertia_to_metric;
  const float Phi = (I * psi / s) / (front_z - rear_z);
  const float v_lat = Dot(v_t, a_s);
  const float q0 = (rear_z - cm_z) * Dot(v_t, a_l) * std::fabs(curvature);
  const float q = curvature > 0 ? v_lat + q0 : v_lat - q0;
  const float demand = -(M / s) * q - Dot(step->force, a_s);
  // A centre of mass on the rear axle makes r infinite, and -r x L infinity
  // times 0: there the rear takes the whole demand (-r / (1 - r) tends to 1)
  // and the front only the yaw pair, as for a centre a hair in front of it.
  const bool on_rear_axle = !std::isfinite(r);
  const float L = on_rear_axle ? 0.0f : demand / (1 - r);
  float S_f = Phi + L;
  float S_r = (on_rear_axle ? demand : -r * L) - Phi;
  float P_f = wheelbase * S_f * curvature;
  // 9-11. Longitudinal demand, brakes and rolling resistance.
  const float G = Dot(step->force, a_l) + M * Dot(v_c, a_l) / s;
  float B_r = car->brake_force * car->grip_slide_rear / (car->grip_front / car->long_grip_ratio + car->grip_slide_rear);
  float B_f = car->brake_force - B_r;
  B_r *= BrakeFade(car, kUnit_lr_brake, kUnit_rr_brake);
  B_f *= BrakeFade(car, kUnit_lf_brake, kUnit_rf_brake);
  const float* N = step->load;
  float R_r = car->rolling_resistance[1] * (N[0] + N[1]) + B_r;
  const float R_f0 = car->rolling_resistance[0] * (N[2] + N[3]) + B_f;
  float R_f = R_f0 / std::sqrt(wheelbase * wheelbase * curvature * curvature + 1);
  if (std::fabs(G) < std::fabs(R_f + R_r)) {
    const float k = G / (R_f + R_r);
    R_f *= k;
    R_r *= k;
  }
  // The sign test takes the resistances as scaled above: with the front's
  // unscaled one a car rolling slowly backwards would have its resistance
  // turned round to push it on instead of stopping it.
  if ((R_f + R_r) * G < 0) {
    R_f = -R_f;
    R_r = -R_r;
  }
  // 12. The rear's longitudinal force; the handbrake locks the rear.
  float X = car->drive_force - R_r;
  if ((car->control_flags & kControl_handbrake) && Level(car, kUnit_lr_brake) < kHandbrake_damage &&
      Level(car, kUnit_rr_brake) < kHandbrake_damage) {
    X -= G - (R_f + R_r);
    car->gear = 0;
  }
  float X_e = X / car->long_grip_ratio;
  float d_r = std::hypot(X_e, S_r) / 2;
  // 13. Rear grip, drifting when the driver steers into a slide.
  float oil[4];
  GetOilWheelFactors(car, oil);
  const float o[4] = {oil[2], oil[3], oil[0], oil[1]};
  const float gm = car->driver >= kDriver_opponent ? car->grip_multiplier : 1.0f;
  const qv_vector3 rear_arm = Sub(car->wheel_pos[0], car->cmpos);
  const float u_x = v_c.v[0] + Cross(w, rear_arm).v[0];
  float coefficient;
  const bool drifting = (car->driver == kDriver_net_player || car->driver == kDriver_local_player) && g > 0 &&
                        ((((car->control_flags & kControl_steer_left) || car->joystick_left > 32768) && curvature > 0 &&
                          psi > 0.1f && u_x > 0) ||
                         (((car->control_flags & kControl_steer_right) || car->joystick_right > 32768) &&
                          curvature < 0 && psi < -0.1f && u_x < 0));
  if (drifting)
    coefficient = car->grip_slide_rear;
  else
    coefficient = car->grip_rear + (car->grip_rear - car->grip_slide_rear) * std::min(0.1f * std::fabs(u_x), 1.0f);
  const float L0 = o[0] * gm * std::sqrt(N[0]) * coefficient * Friction(car, 0);
  const float L1 = o[1] * gm * std::sqrt(N[1]) * coefficient * Friction(car, 1);
  car->rear_grip_total = L0 + L1;
  // 14. The traction limiter cuts the drive the rear cannot take.
  if (o[0] == 1 && o[1] == 1 && car->traction_limit_on && 2 * d_r > L0 + L1 && car->drive_force > 0 &&
      (car->driver <= kDriver_opponent || (car->target_revs > 1000 && car->gear >= 1))) {
    const float e = std::sqrt(std::max(4 * d_r * d_r - X_e * X_e, 0.0f));
    if (L0 + L1 <= e) {
      car->engine_torque = -1e-8f * car->revs * car->revs - 0.1f;
      X_e = 0;
    } else {
      const float sign = X_e < 0 ? -1.0f : 1.0f;
      const float x = (X_e - sign * std::sqrt((L0 + L1) * (L0 + L1) - e * e)) * 1.01f;
      X_e = std::fabs(x) < std::fabs(X_e) ? X_e - x : 0;
    }
    d_r = std::hypot(X_e, S_r) / 2;
  }
  // 15. A saturated rear: the front is solved again for the rear's grip.
  if (L0 + L1 > 0.1f && L0 + L1 < std::fabs(S_r)) {
    const float rho = (L0 + L1) / std::fabs(S_r) * s;
    const float J = S_r * rho;
    const float a_f = front_z - cm_z, a_r = rear_z - cm_z;
    const float den = -((S_f * a_f) * (S_f * a_f) / I + (P_f * P_f + S_f * S_f) / M);
    const float num = (a_r * a_f * J / I) * S_f + Dot(w, n) * a_f * S_f + (J / M + v_lat) * S_f + Dot(v_t, a_l) * P_f;
    if (std::fabs(den) > 0.1f) {
      const float k = num / (den * s);
      S_f *= k;
      P_f *= k;
    }
  }
  // 16-17. Front resistance; the rear's direction.
  P_f -= R_f;
  S_f += wheelbase * curvature * R_f;
  if (d_r > kSmall_demand) {
    S_r /= 2 * d_r;
    X_e /= 2 * d_r;
  }
  X_e *= car->long_grip_ratio;
  // 18. Rear tyres against their limits.
  const float threshold = car->driver == kDriver_local_player ? kPlayer_overload : kOther_overload;
  float F[4];
  car->skid_flags = 0;
  SolveAxle(car, step->wheel_faces, {0, 1, L0, L1, 2, 1}, d_r, threshold, F);
  // 19. Counter-steer help: the steering stops winding into a rear slide.
  if (car->skid_flags && car->steering_rate * curvature > 0 && std::fabs(S_r) > 0.01f && curvature * S_r < 0 &&
      !(car->control_flags & (kControl_handbrake | kControl_change_down)))
    car->steering_rate = 0;
  // 20-21. The front's direction and its tyres.
  const float h = std::hypot(P_f, S_f) / 2;
  if (h > kSmall_demand) {
    P_f /= 2 * h;
    S_f /= 2 * h;
  }
  const float L2 = Friction(car, 2) * o[2] * gm * std::sqrt(N[2]) * car->grip_front;
  const float L3 = Friction(car, 3) * o[3] * gm * std::sqrt(N[3]) * car->grip_front;
  car->front_grip_total = L2 + L3;
  SolveAxle(car, step->wheel_faces, {3, 2, L3, L2, 1, 0}, h, threshold, F);
  // 22. The forces at the contact points.
  const qv_vector3 R = Add(Scale(a_s, S_r), Scale(a_l, X_e));
  const qv_vector3 Q = Add(Scale(a_l, P_f), Scale(a_s, S_f));
  for (int i = 0; i < 4; ++i) {
    const qv_vector3 f = Scale(i < 2 ? R : Q, F[i]);
    const qv_vector3 p = Sub(Sub(car->wheel_pos[i], Vec(0, car->susp_distance[i], 0)), car->cmpos);
    step->force = Add(step->force, f);
    step->torque = Add(step->torque, Cross(p, f));
  }
  step->delivered_drive = -(R.v[2] * F[0] + R.v[2] * F[1]);
}

void IntegrateCarForces(tCar_spec* car, tWheel_step* step) {
  tCollision_object* body = car->collision_object;
  const qv_matrix34& m = car->car_master_actor->t.t.mat;
  const float s = step->s, M = step->mass;
  car->wheels_on_ground = step->count;
  const qv_vector3 F_w = ToWorld(m, step->force);
  const qv_vector3 impulse = Scale(step->torque, s);
  ZoltAddAngularImpulse(body, &impulse);
  body->velocity = Add(body->velocity, Scale(F_w, s / (M * kWorld_scale)));
  // Settling: a car standing still with nothing pushing it stops dead.
  const tSpecial_volume* volume = body->special_volume;
  const bool throttle = ((car->control_flags & kControl_accelerate) || car->joystick_accel >= 1) && car->gear != 0;
  const bool brake = (car->control_flags & kControl_brake) || car->joystick_brake >= 1;
  bool small_force;
  if (volume) {
    const float gv = car->volume_resist ? 1 - (1 - volume->gravity_multiplier) * 0.6f : volume->gravity_multiplier;
    small_force = Length(F_w) / gv / gGravity_multiplier < M;
  } else {
    small_force = Length(F_w) < M;
  }
  const bool handbrake_held = (car->control_flags & kControl_handbrake) && step->count >= 3;
  if (Dot(body->velocity, body->velocity) < 0.1f && !throttle && !brake && car->no_settle == 0 &&
      Length(body->angular_velocity) < 0.05f && (small_force || handbrake_held)) {
    if (gSettle_timer == kSettle_idle) gSettle_timer = 0;
    if (gSettle_timer > 0.5f) {
      body->velocity = Vec(0, 0, 0);
      body->angular_velocity = Vec(0, 0, 0);
      gSettle_timer = 0.5f;
    }
  }
  gSettle_timer += s;
  if (gSettle_timer > 1.0f) gSettle_timer = kSettle_idle;
  // Quadratic drag.
  float k = kDrag * s;
  if (volume) k *= volume->viscosity_multiplier * body->immersion * (car->volume_resist ? 0.6f : 1.0f);
  const qv_vector3 drag = Scale(body->velocity, Length(body->velocity) * kWorld_scale * k / M);
  ReduceVectorTowardsZero(&body->velocity, &drag);
  const qv_vector3 spin_drag = Scale(body->angular_velocity, Length(body->angular_velocity) * k);
  ZoltDampAngularVelocity(body, &spin_drag);
  if (car->driver == kDriver_net_player || car->driver == kDriver_local_player)
    car->drive_force = step->count ? step->delivered_drive : 0;
  car->curvature -= car->steering_bias;
}
