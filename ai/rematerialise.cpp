// Putting opponents back on the road with their physics on.
#include "ai/rematerialise.h"

#include <cmath>

#include "ai/ai_lifecycle.h"
#include "ai/opponent_paths.h"
#include "ai/opponent_routes.h"
#include "ai/opponent_step.h"
#include "ai/opponents.h"
#include "cars/car_animation.h"
#include "engine/scene/qv_actor.h"
#include "game/records/car.h"
#include "game/roster/race_cars.h"
#include "game/world/special_volumes.h"
#include "physics/zolt/zolt.h"
#include "services/world_scale.h"

namespace {

constexpr float kRadians_to_angle = 10430.378350470453f;
constexpr int kLast_nudge = 22;

qv_matrix34& Matrix(tCar_spec* car) { return car->car_master_actor->t.t.mat; }

qv_vector3 Row(const qv_matrix34& m, int r) { return {{m.m[r][0], m.m[r][1], m.m[r][2]}}; }

float Dot(const qv_vector3& a, const qv_vector3& b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]; }

qv_vector3 Unit(const qv_vector3& v, const qv_vector3& fallback) {
  const float l = std::sqrt(Dot(v, v));
  if (l <= 2.3841858e-7f) return fallback;
  return {{v.v[0] / l, v.v[1] / l, v.v[2] / l}};
}

qv_angle Angle(float radians) {
  const float units = std::round(radians * kRadians_to_angle);
  return static_cast<qv_angle>(static_cast<int32_t>(std::fmod(units, 65536.0f)));
}

void ZeroControls(tCar_spec* car) {
  car->drive_force = car->brake_force = 0;
  car->curvature = 0;
  car->steering_rate = 0;
}

// Where the ground lies below (fraction of 100 m down from 1 m above the car,
// negative for a floor above it), with its normal; |result| > 1: nothing.
float FindGround(const qv_vector3& at, qv_vector3* normal) {
  const qv_vector3 down = {{0.0f, -100.0f, 0.0f}};
  float fd = 100.0f;
  qv_material* material = nullptr;
  const qv_vector3 from = {{at.v[0], at.v[1] + 1.0f, at.v[2]}};
  FindWorldFaceAlongScaledLine(&from, &down, normal, &fd, &material);
  const qv_vector3 high = {{at.v[0], at.v[1] + 101.0f, at.v[2]}};
  float up = 100.0f;
  qv_vector3 up_normal{};
  FindWorldFaceAlongScaledLine(&high, &down, &up_normal, &up, &material);
  if (up > 1.0f) return fd;
  // A floor above: short lines down from ever higher until one meets it.
  const qv_vector3 short_down = {{0.0f, -5.01f, 0.0f}};
  for (int n = 1; n <= 20; ++n) {
    const qv_vector3 start = {{at.v[0], at.v[1] + 1.0f + 5.0f * static_cast<float>(n), at.v[2]}};
    float f = 100.0f;
    qv_vector3 floor_normal{};
    FindWorldFaceAlongScaledLine(&start, &short_down, &floor_normal, &f, &material);
    if (f <= 1.0f) {
      const float fu = 0.05f * (static_cast<float>(n) - f);
      if (fu < fd) {
        *normal = floor_normal;
        return -fu;
      }
      break;
    }
  }
  return fd;
}

// One placement of the car from m (world units): upright at its heading,
// settled on the ground, moving at speed; true when the physics finds no way
// out for its body, which touches neither a world face nor another body (the
// collision normal answers the same for both: a car put into another car is
// placed again).
bool Place(tOpponent_spec* o, const qv_matrix34& from, qv_angle heading, float speed) {
  tCar_spec* car = o->car;
  tCollision_object* body = car->collision_object;
  qv_matrix34 m;
  QvMatrix34RotateY(&m, heading);
  qv_vector3 at = {{from.m[3][0] * kWorld_scale, from.m[3][1] * kWorld_scale, from.m[3][2] * kWorld_scale}};
  qv_vector3 normal = {{0.0f, 1.0f, 0.0f}};
  const float fd = FindGround(at, &normal);
  if (std::fabs(fd) <= 1.0f) {
    at.v[1] -= 100.0f * fd - 2.0f;
    const float tilt_x = std::asin(std::fmax(-1.0f, std::fmin(1.0f, Dot(Row(m, 2), normal))));
    const float tilt_z = std::asin(std::fmax(-1.0f, std::fmin(1.0f, Dot(Row(m, 0), normal))));
    QvMatrix34PreRotateX(&m, Angle(tilt_x));
    QvMatrix34PreRotateZ(&m, Angle(-tilt_z));
  }
  for (int a = 0; a < 3; ++a) m.m[3][a] = at.v[a] / kWorld_scale;
  const qv_vector3 forward = {{-m.m[2][0], -m.m[2][1], -m.m[2][2]}};
  car->direction = forward;
  Matrix(car) = m;
  const qv_vector3 v = Unit(forward, {{1.0f, 0.0f, 0.0f}});
  body->velocity = {{v.v[0] * speed, v.v[1] * speed, v.v[2] * speed}};
  body->angular_velocity = {};
  car->curvature = 0;
  ZoltSetBodyAndActorMatrix(body, &m);
  car->saved_matrix = m;
  QvMatrix34ApplyPoint(&car->pos, &body->centre_of_mass, &m);
  for (float& d : car->susp_distance) d = car->ride_height;
  car->steering_rate = 0;
  car->joystick_accel = car->joystick_brake = 0;
  // As a car reset does: awake, with its faces gathered anew. A body put back
  // while asleep would hang where it was put, its wheels short of the ground.
  ZoltSetTreeAsleep(body, 0);
  body->face_stamp = static_cast<uint16_t>(ZoltGetWorld()->face_generation - 2);
  body->world_touch = 0;
  qv_vector3 away{};
  return FindCarCollisionNormal(car, &away) != 0;
}

}  // namespace

qv_vector3 PlacementNudge(int a, const qv_vector3& along) {
  if (a > 20) return {{0.0f, 2.0f * static_cast<float>(a - 20), 0.0f}};
  const float k = static_cast<float>(a / 4);
  qv_vector3 offset;
  if (a % 4 < 2) {
    offset = {{along.v[0] * 0.5f * k, along.v[1] * 0.5f * k, along.v[2] * 0.5f * k}};
  } else {
    qv_vector3 side{};
    const qv_vector3 origin{};
    CalcHorizontalPerpendicular(&side, &origin, &along, 1.0f);
    offset = {{side.v[0] * 0.1f * k, side.v[1] * 0.1f * k, side.v[2] * 0.1f * k}};
  }
  if (a % 2) offset = {{-offset.v[0], -offset.v[1], -offset.v[2]}};
  return offset;
}

int MassageOpponentPosition(tOpponent_spec* o, float speed) {
  tCar_spec* car = o->car;
  const qv_vector3 r3 = Row(Matrix(car), 2);
  const qv_angle heading =
      static_cast<qv_angle>(16380 - static_cast<int32_t>(std::atan2(r3.v[2], r3.v[0]) * kRadians_to_angle));
  if (o->flags & kOpponent_physics_on) return 1;
  const qv_matrix34 start = Matrix(car);
  // As though it overlapped something in the last pass: the first pass then
  // looks for edges through the bodies it overlaps, such as another car it is
  // put back on, and parts them.
  car->collision_object->flags |= kZolt_body_touched_world_before;
  TurnOpponentPhysicsOn(o);
  RebuildActiveCarList();
  const qv_vector3 along = Unit({{-r3.v[0], -r3.v[1], -r3.v[2]}}, {{1.0f, 0.0f, 0.0f}});
  bool placed = false;
  for (int a = 0;; ++a) {
    qv_matrix34 from = start;
    if (a > 0) {
      const qv_vector3 nudge = PlacementNudge(a - 1, along);
      for (int i = 0; i < 3; ++i) from.m[3][i] += nudge.v[i];
    }
    if (Place(o, from, heading, speed)) {
      placed = true;
      break;
    }
    Matrix(car) = start;
    if (a > kLast_nudge) break;
  }
  if (placed) {
    CheckBodyUnderSpecialFace(car->collision_object);
  } else {
    ZoltSetBodyAndActorMatrix(car->collision_object, &start);
    ZeroControls(car);
    TurnOpponentPhysicsOff(o);
    RebuildActiveCarList();
    StartRandomRoute(o);
  }
  return 1;
}

int RematerialiseOpponentOnSection(tOpponent_spec* o, int code, float speed) {
  if (o->flags & kOpponent_physics_on) return 1;
  qv_vector3 s{}, e{};
  GetOpponentsSectionStartNodePoint(o, code, &s);
  GetOpponentsSectionFinishNodePoint(o, code, &e);
  const qv_vector3 d = {{e.v[0] - s.v[0], e.v[1] - s.v[1], e.v[2] - s.v[2]}};
  const float l2 = Dot(d, d);
  if (l2 > 0.0f) {
    qv_matrix34& m = Matrix(o->car);
    const qv_vector3 r = {{m.m[3][0] - s.v[0], m.m[3][1] - s.v[1], m.m[3][2] - s.v[2]}};
    const float t = std::fmax(0.0f, std::fmin(1.0f, Dot(r, d) / l2));
    for (int i = 0; i < 3; ++i) m.m[3][i] = s.v[i] + t * d.v[i];
    SetActorLookDirection(o->car->car_master_actor, &d);
  }
  return MassageOpponentPosition(o, speed);
}

int RematerialiseOpponent(tOpponent_spec* o, float speed) {
  if (o->flags & kOpponent_physics_on) return 1;
  tCar_spec* car = o->car;
  qv_vector3 direction{}, point{};
  float distance = 0.0f;
  const int s = FindNearestPathSection(nullptr, &car->pos, &direction, &point, &distance);
  if (s >= 0) {
    qv_matrix34& m = Matrix(car);
    for (int i = 0; i < 3; ++i) m.m[3][i] = point.v[i];
    SetActorLookDirection(car->car_master_actor, &direction);
  }
  MassageOpponentPosition(o, speed);
  car->drive_force = car->brake_force = 0;
  const float mass = car->collision_object->mass;
  if (s >= 0) {
    const qv_vector3& end = gPath_network.nodes[gPath_network.sections[s].node[1]].position;
    const qv_vector3 to_end = {{end.v[0] - point.v[0], end.v[1] - point.v[1], end.v[2] - point.v[2]}};
    if (Dot(to_end, to_end) < 25.0f)
      car->brake_force = mass * 15.0f;
    else
      car->drive_force = mass * 0.5f;
  }
  return 0;
}

void StartRandomRoute(tOpponent_spec* o) {
  tCar_spec* car = o->car;
  qv_vector3 d{}, point{};
  float distance = 0.0f;
  const int s = FindNearestPathSection(nullptr, &car->pos, &d, &point, &distance);
  if (s < 0) return;
  o->last_near_player = 0;
  ZeroControls(car);
  TurnOpponentPhysicsOff(o);
  o->route_length = 0;
  AddToProjectedRoute(o, s, Dot(car->direction, d) < 0.0f ? 1 : 0);
  TopUpRandomRoute(o, -1);
  // Node by node along the route until one is out of the player's sight; on
  // a network the player sees all of, the farthest node met in one pass.
  const int limit = gPath_network.node_count;
  int best_entry = 0;
  float best_distance = -1.0f;
  int entry = 1;
  for (int walked = 0; walked <= limit; ++walked, ++entry) {
    if (entry >= o->route_length) {
      ShiftProjectedRoute(o, o->route_length - 1);
      best_entry = 0;
      best_distance = -1.0f;
      TopUpRandomRoute(o, -1);
      entry = 1;
      if (o->route_length < 2) break;
    }
    const tNext_section& e = o->next_sections[entry];
    const int node = gPath_network.sections[e.section].node[e.direction ? 1 : 0];
    qv_matrix34& m = Matrix(car);
    for (int i = 0; i < 3; ++i) m.m[3][i] = gPath_network.nodes[node].position.v[i];
    QvMatrix34ApplyPoint(&car->pos, &car->collision_object->centre_of_mass, &m);
    RefreshPlayerDistance(o);
    if (o->player_distance > gAI_step.out_of_sight_distance) {
      best_entry = entry;
      best_distance = o->player_distance;
      break;
    }
    if (o->player_distance > best_distance) {
      best_distance = o->player_distance;
      best_entry = entry;
    }
  }
  const tNext_section& e = o->next_sections[best_entry];
  const int node = gPath_network.sections[e.section].node[e.direction ? 1 : 0];
  qv_matrix34& m = Matrix(car);
  for (int i = 0; i < 3; ++i) m.m[3][i] = gPath_network.nodes[node].position.v[i];
  QvMatrix34ApplyPoint(&car->pos, &car->collision_object->centre_of_mass, &m);
  ZoltSetBodyAndActorMatrix(car->collision_object, &m);
  car->stored_position = car->pos;
  RefreshPlayerDistance(o);
}
