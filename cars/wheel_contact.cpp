// The first half of the vehicle model: the ground under each wheel, the
// suspension, the pushes on what the wheels stand on, gravity, steering
// self-centring, smashing the ground under the wheels and the down force.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cars/car_animation.h"
#include "cars/collision_response.h"
#include "cars/vehicle_math_local.h"
#include "cars/vehicle_model.h"
#include "effects/smash/smash_queue.h"
#include "effects/smash_processing.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "game/data/key_map.h"
#include "game/records/car.h"
#include "game/records/race_info.h"
#include "game/world/special_volumes.h"
#include "game/world/track_columns.h"
#include "game/world/track_faces.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "services/key_state.h"

tCollision_object* gDrivable_bodies[kMax_drivable_bodies];
int gDrivable_body_count = 0;

namespace {

using namespace vehicle;

constexpr float kRay_reach = 2.0f;           // metres
constexpr float kHighest_ground = -0.5f;     // ground above the reference point further than this is out of reach
constexpr float kFirst_contact_load = 5.0f;  // x mass
constexpr float kBump_scale = 2.3584906e-5f;
constexpr float kGravity = 10.0f;
constexpr float kMax_down_force = 10.0f;  // x mass
// The least cosine between a wheel's ray and the normal of a face it can
// stand on: only faces the ray runs within about 15 degrees of are passed
// over (a wall beside the wheel, the car leaning up to that much against
// it); a steep ramp still carries the wheel.
constexpr float kLeast_ground_facing = 0.25f;

// The ground one wheel ray found.
struct tWheel_ground {
  float t;                    // metres below the reference point
  tCollision_face* face;      // a track face, or none
  tCollision_object* ground;  // a drivable object, or none
};

const char* FaceMaterialName(const tCollision_face* face) {
  return face && face->material ? face->material->identifier : nullptr;
}

// |trunc(c x 512)| mod 2048, folded at 1024.
int FoldedBumpCoordinate(float c) {
  double x = std::trunc(double(c) * 512.0);
  // A point that is not finite has no place on the pattern: turning it into
  // an int would be undefined.
  if (!std::isfinite(x)) return 0;
  int q = int(std::fmod(std::fabs(x), 2048.0));
  return q > 1024 ? 2048 - q : q;
}

void FindTrackGround(tCar_spec* car, const qv_vector3 w[4], const qv_vector3& ray, tWheel_ground ground[4]) {
  const tCollision_object* body = car->collision_object;
  if (!BodyFaceRangeCurrent(body)) return;
  const tZolt_world* world = ZoltGetWorld();
  const float ray_length = Length(ray);
  int last = std::min<int>(body->face_last, kZolt_face_table_size);
  for (int f = body->face_first; f < last; ++f) {
    tCollision_face* face = const_cast<tCollision_face*>(&world->faces[f]);
    // A face the ray runs nearly along (a wall beside the wheel) is no
    // ground: a reference point within the face test's skin of its plane
    // would find it at any distance, above the wheel as well, and the car
    // would stand on the wall and climb it.
    if (!(std::fabs(Dot(face->normal, ray)) >= kLeast_ground_facing * ray_length)) continue;
    qv_vector3 normal;
    float t[4];
    ZoltPointsCrossFace(4, face, w, &ray, &normal, t);
    for (int i = 0; i < 4; ++i) {
      if (t[i] < ground[i].t) {
        ground[i].t = t[i];
        ground[i].face = face;
        car->wheel_normal[i] = normal;
      }
    }
  }
}

void FindDrivableGround(tCar_spec* car, const qv_vector3 w[4], const qv_vector3& ray, tWheel_ground ground[4]) {
  if (!gDrivable_body_count) return;
  // The box the four rays sweep.
  qv_bounds3 box;
  ZoltCalcPointBounds(w, 4, &box);
  for (int a = 0; a < 3; ++a) {
    if (ray.v[a] < 0)
      box.min.v[a] += ray.v[a];
    else
      box.max.v[a] += ray.v[a];
  }
  for (int b = 0; b < gDrivable_body_count; ++b) {
    tCollision_object* other = gDrivable_bodies[b];
    if (other == car->collision_object) continue;
    qv_bounds3 other_box;
    ZoltTransformBounds(&other_box, &other->local_bounds, &other->matrix);
    if (!ZoltBoundsOverlap(&other_box, &box)) continue;
    const qv_vector3 local_ray = ToFrame(other->matrix, ray);
    for (tCollision_shape* shape = other->shapes; shape; shape = shape->next) {
      for (int i = 0; i < 4; ++i) {
        qv_vector3 start;
        ZoltWorldToLocalPoint(&start, &w[i], &other->matrix);
        qv_vector3 end = Add(start, local_ray), point, normal;
        float t = 100;
        if (ZoltSegmentHitsShape(&start, &end, shape, &point, &t, &normal) > 0 && t < ground[i].t) {
          ground[i].t = t;
          ground[i].face = nullptr;
          ground[i].ground = other;
          car->wheel_normal[i] = ToWorld(other->matrix, Scale(normal, -1));
        }
      }
    }
  }
}

void ChooseWheelMaterials(tCar_spec* car, const tWheel_ground ground[4]) {
  const tSpecial_volume* volume = car->collision_object->special_volume;
  for (int i = 0; i < 4; ++i) {
    const char* name = FaceMaterialName(ground[i].face);
    int row = 0;
    if (name)
      row = volume && volume->material_index ? volume->material_index : MaterialSurfaceRow(ground[i].face->material);
    if (row < 0 || row >= kMaterial_modifier_rows) row = 0;
    car->wheel_material[i] = row;
    if (IsSmashableName(name)) car->wheel_oil[i] = 0;
  }
}

// The wheel's load pushes what it stands on down along the car's down axis.
void PushGroundBody(tCollision_object* other, const qv_vector3& w, const qv_vector3& down, float load) {
  // A body of no mass takes no push, nor a spin about an axis it has no
  // inertia about: divided by 0, the push would give it an infinite speed.
  if (!(other->mass > 0)) return;
  ZoltWakeBody(other);
  const qv_vector3 impulse = Scale(down, load * kMetres_to_world);
  other->velocity = Add(other->velocity, Scale(impulse, 1 / other->mass));
  const qv_vector3 centre = PointToWorld(other->matrix, other->centre_of_mass);
  const qv_vector3 turn = ToFrame(other->matrix, Cross(Sub(w, centre), impulse));
  for (int a = 0; a < 3; ++a)
    if (other->inertia.v[a] > 0) other->angular_velocity.v[a] += turn.v[a] / other->inertia.v[a];
}

void Gravity(tCar_spec* car, tWheel_step* step, const qv_vector3& up_in_car) {
  tCollision_object* body = car->collision_object;
  if (car->driver >= kDriver_opponent && car->grip_anywhere && step->count > 0 &&
      Length(car->contact_normal) > kDegenerate_length) {
    // The weight pulls towards the surface the wheels stand on.
    step->force = Add(step->force, Scale(Unit(car->contact_normal), -kGravity * step->mass));
    return;
  }
  float f = 1;
  if (const tSpecial_volume* volume = body->special_volume)
    f = 1 - (1 - volume->gravity_multiplier) * body->immersion * (car->volume_resist ? 0.6f : 1.0f);
  const float g = kGravity * gGravity_multiplier * f;
  body->step_weight = Vec(0, -g * step->s * kMetres_to_world, 0);
  step->force = Sub(step->force, Scale(up_in_car, step->mass * g));
}

void SelfCentre(tCar_spec* car, const tWheel_step& step) {
  car->curvature = std::clamp(car->curvature, -car->max_curvature, car->max_curvature);
  if (car->control_flags & (kControl_steer_left | kControl_steer_right | kControl_steer_hold)) return;
  if (car->joystick_left > 0 || car->joystick_right > 0) return;
  if (!(car->susp_distance[2] < car->max_travel[1] || car->susp_distance[3] < car->max_travel[1])) return;
  const float wheelbase = car->wheel_pos[0].v[2] - car->wheel_pos[2].v[2];
  float c1 = -step.s * car->curvature;
  const float c2 = -(step.s / wheelbase) * Dot(step.spin, car->contact_normal);
  if (std::fabs(c1) <= std::fabs(c2) && c1 * c2 >= 0) c1 = c2;
  // Both steering commands on stick axes: the stick holds the steering.
  if (KeyMapSlot(kCommand_steer_left) >= kFirst_direction_slot &&
      KeyMapSlot(kCommand_steer_right) >= kFirst_direction_slot)
    return;
  car->curvature += c1;
  if (car->curvature * c1 > 0) car->curvature = 0;
}

// Each smashable face under the wheels is smashed once, with the load of
// every wheel on it.
void SmashGroundUnderWheels(tCar_spec* car, const qv_matrix34& m, const qv_vector3 W[4], tWheel_ground ground[4],
                            const tWheel_step& step) {
  tCollision_object* body = car->collision_object;
  const qv_vector3 up = Row(m, 1);
  for (int i = 0; i < 4; ++i) {
    tCollision_face* face = ground[i].face;
    if (!IsSmashableName(FaceMaterialName(face))) continue;
    float energy = 0;
    qv_vector3 sum = Vec(0, 0, 0);
    int n = 0;
    for (int j = i; j < 4; ++j) {
      if (ground[j].face != face) continue;
      if (j > i) ground[j].face = nullptr;
      energy += step.load[j];
      sum = Add(sum, Sub(W[j], Scale(up, ground[j].t)));
      ++n;
    }
    qv_vector3 point = Scale(sum, kMetres_to_world / float(n));
    qv_vector3 impulse = Scale(up, -energy);
    SmashAtContact(body, face, energy, &point, &body->velocity, &impulse, 0, 0);
  }
  ProcessQueuedSmashes(1);
}

void DownForce(tCar_spec* car, const qv_matrix34& m, const qv_vector3& up_in_car, tWheel_step* step) {
  car->contact_normal = Unit(car->contact_normal);
  const float factor = WheelSurface(car, 0).down_force;
  const float e =
      car->driver >= kDriver_opponent && car->grip_anywhere ? factor : Dot(car->contact_normal, up_in_car) * factor;
  // A down force speed of 0 would be divided by; a negative one turns the
  // down force round.
  if (!(e > 0) || car->downforce_speed == 0) return;
  const float M = step->mass;
  float Fd = std::min(std::fabs(step->velocity.v[2]) * M * kGravity * e / car->downforce_speed, kMax_down_force * M);
  const float front_z = car->wheel_pos[2].v[2], rear_z = car->wheel_pos[0].v[2], cm_z = car->cmpos.v[2];
  const bool fronts_hang =
      !(car->susp_distance[2] < car->max_travel[1]) && !(car->susp_distance[3] < car->max_travel[1]);
  if (car->wheels_on_ground == 4 && fronts_hang) {
    // Nothing within a wheelbase below the front axle: the nose is off the ground.
    const qv_vector3 start = Scale(PointToWorld(m, Vec(0, car->cmpos.v[1], front_z)), kMetres_to_world);
    const qv_vector3 reach = Scale(Row(m, 1), -(rear_z - front_z) * kMetres_to_world);
    qv_vector3 normal;
    float t = 100;
    qv_material* material = nullptr;
    if (gTrack_columns.world_actor)
      ZoltFindFaceAlongLine(&start, &reach, gTrack_columns.world_actor, &normal, &t, &material, nullptr);
    if (t > 1) car->front_lifted = 1;
  } else if (car->front_lifted && !fronts_hang) {
    car->front_lifted = 0;
  }
  if (car->front_lifted) {
    Fd = Fd * (front_z - cm_z) / (front_z - rear_z);
    step->torque.v[0] += (rear_z - cm_z) * Fd;
  }
  step->force.v[1] -= Fd;
}

}  // namespace

bool IsSmashableName(const char* name) { return name && std::strlen(name) == 12 && name[5] == '|'; }

const tMaterial_modifiers& WheelSurface(const tCar_spec* car, int wheel) {
  const int row = car->wheel_material[wheel];
  return gRace_info.material_modifiers[row >= 0 && row < kMaterial_modifier_rows ? row : 0];
}

// A range stamped one generation back holds only while the refilled table
// has not reached its first face, as the car tick and the physics library
// judge it; the non-cars' face list takes the same rule, since the other
// reading (the first face below the fill point) would hand out faces the new
// generation has already written over.
bool BodyFaceRangeCurrent(const tCollision_object* body) {
  const tZolt_world* w = ZoltGetWorld();
  if (body->face_stamp == uint16_t(w->face_generation)) return true;
  return body->face_stamp == uint16_t(w->face_generation - 1) && w->faces_used < body->face_first;
}

float WheelBumpHeight(const qv_vector3& p, float bumpiness, float normal_y) {
  const int qx = FoldedBumpCoordinate(p.v[0]), qz = FoldedBumpCoordinate(p.v[2]);
  int m = qx + qz;
  if (m > 1024) m = 2048 - qx - qz;
  m = std::max(m - 400, 0);
  return float(m) * bumpiness * normal_y * kBump_scale;
}

float WheelSpringForce(float* t, float last, float travel, float spring, float damper, float s, float mass,
                       int into_ground) {
  float N = (travel - *t) * spring - damper * (*t - last) / s;
  // A soft first touch after a jump.
  if (last == travel && !into_ground && N > kFirst_contact_load * mass) {
    N = kFirst_contact_load * mass;
    *t = travel;
  }
  return N < 0 ? 0 : N;
}

void CollideCarWithWorld(tCar_spec* car, float s) {
  tCollision_object* body = car->collision_object;
  const qv_matrix34& m = car->car_master_actor->t.t.mat;
  car->curvature += car->steering_bias;
  tWheel_step step{};
  step.s = s;
  step.mass = body->mass;
  car->contact_normal = Vec(0, 0, 0);
  const qv_vector3 down = Scale(Row(m, 1), -1);
  const qv_vector3 up_in_car = Vec(m.m[0][1], m.m[1][1], m.m[2][1]);
  qv_vector3 W[4], w[4];
  tWheel_ground ground[4];
  for (int i = 0; i < 4; ++i) {
    W[i] = PointToWorld(m, car->wheel_pos[i]);
    w[i] = Scale(W[i], kMetres_to_world);
    ground[i] = {kRay_reach, nullptr, nullptr};
  }
  const qv_vector3 ray = Scale(down, kMetres_to_world);
  FindTrackGround(car, w, ray, ground);
  FindDrivableGround(car, w, ray, ground);
  ChooseWheelMaterials(car, ground);
  for (int i = 0; i < 4; ++i) step.wheel_faces[i] = ground[i].face;
  const qv_vector3 velocity = Scale(body->velocity, kWorld_scale);
  step.velocity = ToFrame(m, velocity);
  step.spin = body->angular_velocity;
  const qv_vector3 cm = car->cmpos;
  for (int i = 0; i < 4; ++i) {
    const int axle = i / 2;
    const float travel = car->max_travel[axle];
    const qv_vector3 n = ToFrame(m, car->wheel_normal[i]);
    float t = ground[i].t;
    const float bumpiness = WheelSurface(car, i).bumpiness;
    if (bumpiness != 0) t += WheelBumpHeight(Add(W[i], Scale(car->wheel_normal[i], t)), bumpiness, n.v[1]);
    const float lift = kWorld_scale * car->wheel_wobble[i ^ 2];
    float N = 0;
    if (t < kHighest_ground || t > travel + lift) {
      t = travel;
    } else {
      car->contact_normal = Add(car->contact_normal, n);
      ++step.count;
      t -= lift;
      const int into_ground = !(Dot(velocity, car->wheel_normal[i]) > -0.01f);
      N = WheelSpringForce(&t, car->susp_distance[i], travel, car->spring_rate[axle], car->damper_rate[axle], s,
                           step.mass, into_ground);
      step.force.v[1] += N;
      step.torque.v[2] += N * (car->wheel_pos[i].v[0] - cm.v[0]);
      step.torque.v[0] -= N * (car->wheel_pos[i].v[2] - cm.v[2]);
    }
    step.load[i] = N;
    car->susp_distance[i] = t;
    ground[i].t = t;
    if (ground[i].ground && N != 0) PushGroundBody(ground[i].ground, w[i], down, N);
  }
  const bool asleep = body->asleep;
  if (asleep && step.count > 0) ZoltSetGroupAsleep(body, 0);
  if (!asleep || step.count > 0) Gravity(car, &step, up_in_car);
  if (car->driver == kDriver_net_player || car->driver == kDriver_local_player) SelfCentre(car, step);
  const float rear_z = car->wheel_pos[0].v[2], front_z = car->wheel_pos[2].v[2];
  step.axle_ratio = (front_z - cm.v[2]) / (rear_z - cm.v[2]);
  if (step.count == 0) {
    car->front_grip_total = car->rear_grip_total = 0;
    StopCarSkidSounds(car);
  } else {
    SmashGroundUnderWheels(car, m, W, ground, step);
    DownForce(car, m, up_in_car, &step);
    step.normal = car->contact_normal;
    SolveTyreForces(car, &step);
  }
  IntegrateCarForces(car, &step);
}
