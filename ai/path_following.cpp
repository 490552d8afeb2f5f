// Driving an opponent's car along its path.
#include "ai/path_following.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_lifecycle.h"
#include "ai/opponent_paths.h"
#include "ai/rematerialise.h"
#include "cars/powerup_handlers.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "game/records/car.h"
#include "game/roster/race_cars.h"
#include "physics/zolt/zolt_types.h"
#include "platform/platform.h"
#include "services/world_scale.h"

namespace {

constexpr float kTiny = 1.1920929e-07f;
constexpr float kCruise_speed = 80.0f;  // m/s where nothing slows the car
constexpr float kOff_road_speed = 6.0f;
constexpr float kCorner_acceleration = 14.7f;  // m/s^2 sideways
constexpr uint32_t kFollowing_path = 0x40000;  // control flag while a path is followed
constexpr float kCheat_speed = 6.0f;           // world units per second along the path
constexpr float kOverturned_up_y = 0.5f;       // the car's up axis more than 60 degrees from the vertical

tFlat_point Flat(const qv_vector3& p) { return {p.v[2], p.v[0]}; }
tFlat_point Sub(tFlat_point a, tFlat_point b) { return {a.z - b.z, a.x - b.x}; }
float Dot(tFlat_point a, tFlat_point b) { return a.z * b.z + a.x * b.x; }
float Length(tFlat_point a) { return std::sqrt(Dot(a, a)); }

float Mass(const tCar_spec* car) { return car->collision_object ? car->collision_object->mass : 0.0f; }

qv_vector3 Position(const tCar_spec* car) {
  const qv_matrix34& m = car->car_master_actor->t.t.mat;
  return {{m.m[3][0], m.m[3][1], m.m[3][2]}};
}

tFlat_point StartPoint(const tOpponent_spec* o, int code) {
  qv_vector3 p{};
  GetOpponentsSectionStartNodePoint(o, code, &p);
  return Flat(p);
}

tFlat_point FinishPoint(const tOpponent_spec* o, int code) {
  qv_vector3 p{};
  GetOpponentsSectionFinishNodePoint(o, code, &p);
  return Flat(p);
}

void SetControls(tCar_spec* car, float accelerate, float brake) {
  car->drive_force = accelerate;
  car->brake_force = brake;
}

// The smallest maximum speed of the codes from first up to end (excluded).
float SmallestMaxSpeed(const tOpponent_spec* o, int first, int end) {
  float smallest = 255.0f;
  for (int f = first; f != end && f != -1; f = GetOpponentsNextSection(o, f))
    smallest = std::min(smallest, static_cast<float>(GetOpponentsSectionMaxSpeed(o, f, 1)));
  return smallest;
}

float BrakingDistance(float s, float to, float period_ms) {
  return (s * s - to * to) / 16.0f + s * period_ms / 1000.0f;
}

// Moves the car (physics off) to position, facing along look when given.
void PlaceCar(tCar_spec* car, const qv_vector3& position, const qv_vector3* look) {
  qv_actor* actor = car->car_master_actor;
  actor->t.t.mat.m[3][0] = position.v[0];
  actor->t.t.mat.m[3][1] = position.v[1];
  actor->t.t.mat.m[3][2] = position.v[2];
  if (look && (look->v[0] != 0.0f || look->v[2] != 0.0f)) SetActorLookDirection(actor, look);
  if (tCollision_object* body = car->collision_object) {
    body->matrix = actor->t.t.mat;
    QvMatrix34ApplyPoint(&car->pos, &body->centre_of_mass, &actor->t.t.mat);
  } else {
    car->pos = position;
  }
}

qv_vector3 Towards(const qv_vector3& from, const qv_vector3& to) {
  return {{to.v[0] - from.v[0], to.v[1] - from.v[1], to.v[2] - from.v[2]}};
}

float Distance(const qv_vector3& a, const qv_vector3& b) {
  const qv_vector3 d = Towards(a, b);
  return std::sqrt(d.v[0] * d.v[0] + d.v[1] * d.v[1] + d.v[2] * d.v[2]);
}

// p projected onto the segment s-e (s before it, e past it).
qv_vector3 OntoSegment(const qv_vector3& p, const qv_vector3& s, const qv_vector3& e) {
  const qv_vector3 d = Towards(s, e), r = Towards(s, p);
  const float l2 = d.v[0] * d.v[0] + d.v[1] * d.v[1] + d.v[2] * d.v[2];
  if (l2 <= 0.0f) return s;
  const float t = std::clamp((r.v[0] * d.v[0] + r.v[1] * d.v[1] + r.v[2] * d.v[2]) / l2, 0.0f, 1.0f);
  return {{s.v[0] + t * d.v[0], s.v[1] + t * d.v[1], s.v[2] + t * d.v[2]}};
}

// From where the car stands, by step towards target: true when it got there.
bool StepTowards(tCar_spec* car, const qv_vector3& target, float step) {
  const qv_vector3 at = Position(car);
  const float d = Distance(at, target);
  if (d < step) {
    PlaceCar(car, target, nullptr);
    return true;
  }
  const qv_vector3 way = Towards(at, target);
  const float k = step / d;
  PlaceCar(car, {{at.v[0] + way.v[0] * k, at.v[1] + way.v[1] * k, at.v[2] + way.v[2] * k}}, &way);
  return false;
}

int ProcessCheatyPath(tOpponent_spec* o) {
  tCar_spec* car = o->car;
  const float step = kCheat_speed * static_cast<float>(gAI_period_ms) / 1000.0f;
  const bool cheating = (o->flags & kOpponent_cheating) != 0;
  const bool dematerialised = (o->follow_flags & kFollow_dematerialised) != 0;
  qv_vector3 s{}, e{};
  if (dematerialised != cheating) {
    if (cheating) {
      o->follow_flags |= kFollow_dematerialised;
      GetOpponentsSectionStartNodePoint(o, o->current_section, &s);
      GetOpponentsSectionFinishNodePoint(o, o->current_section, &e);
      o->cheat_entry_point = OntoSegment(Position(car), s, e);
      TurnOpponentPhysicsOff(o);
      o->moving_to_entry = StepTowards(car, o->cheat_entry_point, step) ? 0 : 1;
      return 0;
    }
    if (o->current_section < 0) PDFatalError("No useful section number in ProcessCheatyPath()");
    o->follow_flags &= ~kFollow_dematerialised;
    if (RematerialiseOpponentOnSection(o, o->current_section, 1.0f)) {
      SetControls(car, 0, 0);
      return 0;
    }
    o->follow_flags |= kFollow_dematerialised;
  }
  GetOpponentsSectionStartNodePoint(o, o->current_section, &s);
  GetOpponentsSectionFinishNodePoint(o, o->current_section, &e);
  if (o->moving_to_entry) {
    if (StepTowards(car, o->cheat_entry_point, step)) {
      o->moving_to_entry = 0;
      const qv_vector3 along = Towards(s, e);
      PlaceCar(car, o->cheat_entry_point, &along);
    }
    return 0;
  }
  float remaining = step;
  while (remaining > 0.0f) {
    const float to_end = Distance(Position(car), e);
    if (to_end < remaining) {
      PlaceCar(car, e, nullptr);
      remaining -= to_end;
      const int next = GetOpponentsNextSection(o, o->current_section);
      if (next == -1) {
        SetControls(car, 0, 0);
        return 1;
      }
      o->current_section = static_cast<int16_t>(next);
      GetOpponentsSectionStartNodePoint(o, next, &s);
      GetOpponentsSectionFinishNodePoint(o, next, &e);
    } else {
      StepTowards(car, e, remaining);
      remaining = 0.0f;
    }
  }
  const qv_vector3 look = Towards(Position(car), e);
  PlaceCar(car, Position(car), &look);
  return 0;
}

void StartFollowing(tOpponent_spec* o) {
  const uint32_t now = gAI_clock;
  o->current_section = static_cast<int16_t>(GetOpponentsFirstSection(o));
  o->struggle_start = 0;
  o->follow_flags &= ~(kFollow_moving | kFollow_dematerialised | kFollow_in_corner);
  o->follow_flags |= kFollow_on_run;
  o->stop_check_base = now;
  o->speed_output = 0;
  o->previous_speed_error = 0;
  o->section_entry_time = now;
  o->last_struggle_section = -1;
  if (!(o->flags & (kOpponent_physics_on | kOpponent_cheating))) {
    const tCollision_object* body = o->car->collision_object;
    const float speed =
        body ? std::sqrt(body->velocity.v[0] * body->velocity.v[0] + body->velocity.v[1] * body->velocity.v[1] +
                         body->velocity.v[2] * body->velocity.v[2])
             : 0.0f;
    RematerialiseOpponent(o, speed);
  }
}

// The acceleration the car may ask for: the speed factor, less for a damaged
// engine or transmission.
float AccelerationLimit(const tCar_spec* car, float factor) {
  const int d0 = car->damage_units[0].level, d1 = car->damage_units[1].level;
  if (d0 >= 99 || d1 >= 99) return 0.0f;
  float a = std::max(factor, 1.0f);
  if (d0 >= 98)
    a -= 0.6f;
  else if (d0 > 50)
    a -= static_cast<float>(d0 - 50) * 0.0125f;
  if (d1 >= 98)
    a -= 0.3f;
  else if (d1 > 50)
    a -= static_cast<float>(d1 - 50) * 0.00625f;
  return a;
}

// The way the car's path goes where the car is, a unit direction of the
// plane: the arc's tangent in a corner (the way round it), else along the
// code followed from its start to its finish; {0, 0} when that has no length.
tFlat_point WayAlong(const tOpponent_spec* o, tFlat_point c) {
  if (o->follow_flags & kFollow_in_corner) {
    const tFlat_point r = Sub(c, {o->corner_centre[0], o->corner_centre[1]});
    const float l = Length(r);
    if (l <= kTiny) return {0, 0};
    return o->follow_flags & kFollow_corner_side ? tFlat_point{-r.x / l, r.z / l} : tFlat_point{r.x / l, -r.z / l};
  }
  const tFlat_point d = Sub(FinishPoint(o, o->current_section), StartPoint(o, o->current_section));
  const float l = Length(d);
  return l > kTiny ? tFlat_point{d.z / l, d.x / l} : tFlat_point{0, 0};
}

// How fast (m/s) the car goes along the way it faces, forwards or backwards:
// its headway. A car pinned against a wall makes none, though it slides along
// the wall sideways: it is stuck as a standing car is. (Its speed would count
// the slide, and a pursuer pressed nose first against the outer wall of a
// corner, its quarry behind it, would push on there for the rest of the
// race.) A car rolling backwards is moving, not stopped.
float Headway(const tCar_spec* car) {
  const qv_vector3& v = car->collision_object->velocity;
  const qv_matrix34& m = car->car_master_actor->t.t.mat;
  return std::fabs(v.v[0] * m.m[2][0] + v.v[1] * m.m[2][1] + v.v[2] * m.m[2][2]) * kWorld_scale;
}

// The steering while the car backs out: full lock the way that swings its
// nose towards way as it goes backwards, so that it comes out turned to drive
// on. Backing out straight, a car that met a wall at an angle, or whose way
// lies behind it, drives back into the wall when the struggle ends.
float BackingOutSteering(const tCar_spec* car, tFlat_point way) {
  if (way.z == 0 && way.x == 0) return 0;
  const qv_matrix34& m = car->car_master_actor->t.t.mat;
  const tFlat_point forward = {-m.m[2][2], -m.m[2][0]};
  return forward.x * way.z - way.x * forward.z >= 0 ? car->max_curvature : -car->max_curvature;
}

// Step 6 of one follow step: the struggle, once the car's headway (m/s) is
// at most the stop threshold. Answers -1 to go on, else the result.
int Struggle(tOpponent_spec* o, float headway, tFlat_point way, int may_struggle_unmoved, int pursuit_mode,
             int never_struggle) {
  tCar_spec* car = o->car;
  const uint32_t now = gAI_clock;
  const float m = Mass(car);
  uint32_t n = o->follow_flags & kFollow_struggle_count;
  const auto after = [now](uint32_t t) { return static_cast<int32_t>(now - t) > 0; };
  if (o->struggle_start) {
    if (after(o->struggle_start + 2000 + 750 * n)) {
      o->follow_flags &= ~kFollow_on_run;
      o->section_entry_time = now;
      o->struggle_start = 0;
      o->stop_check_base = now;
      SetControls(car, 0, 0);
      return -1;
    }
    car->curvature = BackingOutSteering(car, way);
    if (after(o->struggle_start + 1250 + 750 * n))
      SetControls(car, 0, m * 15.0f);
    else
      SetControls(car, m * -6.0f, 0);
    return 0;
  }
  if (never_struggle) return -1;
  const float threshold = pursuit_mode ? 0.0666667f : 0.2f;
  // Waiting for its first move keeps a car on the grid from backing into the
  // one behind it. Once it has moved in the race a stop is a stop, though its
  // follow task began with it stopped: a car that is wedged when its objective
  // changes (every 10 s or so) must still back out.
  if (headway <= threshold && after(o->stop_check_base + 2000) &&
      (may_struggle_unmoved || (o->follow_flags & kFollow_moving) || (o->flags & kOpponent_has_moved))) {
    o->struggle_start = now ? now : 1;
    if (!pursuit_mode) {
      if (o->last_struggle_section == o->current_section) {
        if (n >= 3) {
          SetControls(car, 0, 0);
          return 2;
        }
        ++n;
      } else {
        n = 0;
        o->last_struggle_section = o->current_section;
      }
      o->follow_flags = (o->follow_flags & ~kFollow_struggle_count) | n;
    }
  }
  return -1;
}

int FollowStep(tOpponent_spec* o, int may_struggle_unmoved, int pursuit_mode, int never_struggle) {
  tCar_spec* car = o->car;
  const tCollision_object* body = car->collision_object;
  const uint32_t now = gAI_clock;
  const float period = static_cast<float>(gAI_period_ms);
  const float m = Mass(car);
  const qv_vector3 position = Position(car);

  // 2, 3. Has the car come onto its run since the last struggle or corner?
  const uint32_t on_run_for = now - o->section_entry_time;
  if (!pursuit_mode && !(o->follow_flags & kFollow_on_run) && on_run_for > 1000 && on_run_for < 10000) {
    qv_vector3 s{}, e{};
    GetOpponentsSectionStartNodePoint(o, o->current_section, &s);
    GetOpponentsSectionFinishNodePoint(o, o->current_section, &e);
    const qv_vector3 d = Towards(s, e), r = Towards(s, position);
    const qv_vector3 c = {
        {d.v[1] * r.v[2] - d.v[2] * r.v[1], d.v[2] * r.v[0] - d.v[0] * r.v[2], d.v[0] * r.v[1] - d.v[1] * r.v[0]}};
    const float len = std::sqrt(d.v[0] * d.v[0] + d.v[1] * d.v[1] + d.v[2] * d.v[2]);
    const float off =
        len > 0.0f ? std::sqrt(c.v[0] * c.v[0] + c.v[1] * c.v[1] + c.v[2] * c.v[2]) / len : Distance(s, position);
    if (off <= GetOpponentsSectionWidth(o, o->current_section)) o->follow_flags |= kFollow_on_run;
  }
  // In pursuit mode the run is not looked for, so the car is not given up on
  // for missing it either: a direct pursuer (whose answer nobody reads) would
  // otherwise stop steering for good 10 s after its first struggle.
  if (!pursuit_mode && static_cast<int32_t>(now - (o->section_entry_time + 10000)) > 0 &&
      !(o->follow_flags & kFollow_on_run))
    return 2;

  // 4, 5.
  car->control_flags |= kFollowing_path;
  const qv_vector3& v = body->velocity;
  const float speed = std::sqrt(v.v[0] * v.v[0] + v.v[1] * v.v[1] + v.v[2] * v.v[2]) * kWorld_scale;
  if (speed > 0.2f) {
    o->follow_flags |= kFollow_moving;
    o->flags |= kOpponent_has_moved;
  }

  // A car lying still on its roof or its side cannot back out: the struggle's
  // forces act through the tyres, and its sleeping body would ignore them. It
  // is put back on its path, upright, instead. (An upright car that has just
  // landed may sleep a step before its wheels find the ground: it is left be.)
  if (body->asleep && car->wheels_on_ground == 0 && body->matrix.m[1][1] < kOverturned_up_y &&
      (o->flags & kOpponent_physics_on)) {
    TurnOpponentPhysicsOff(o);
    RematerialiseOpponent(o, 0.0f);
    o->struggle_start = 0;
    o->stop_check_base = now;
    return 0;
  }

  // 6.
  const tFlat_point c = Flat(position);
  const tFlat_point vel = {v.v[2] * kWorld_scale, v.v[0] * kWorld_scale};
  const tFlat_point way = WayAlong(o, c);
  if (const int result = Struggle(o, Headway(car), way, may_struggle_unmoved, pursuit_mode, never_struggle);
      result >= 0)
    return result;

  // 7.
  tFlat_point s1, e1;
  float w1 = 0;
  int n1 = FindStraightRun(&s1, &e1, &w1, o->current_section, o);
  const float sp = Length(vel);
  tFlat_point de = Sub(c, e1);

  bool steer_now = false;
  if (o->follow_flags & kFollow_in_corner) {
    // 8.
    if (Length(de) > o->corner_tangent) {
      o->current_section = static_cast<int16_t>(o->after_corner);
      o->follow_flags &= ~kFollow_in_corner;
      n1 = FindStraightRun(&s1, &e1, &w1, o->current_section, o);
      de = Sub(c, e1);
    }
    steer_now = true;
  }
  if (!steer_now) {
    // 9.
    if (!pursuit_mode && GetOpponentsNextSection(o, o->current_section) == -1) {
      SetControls(car, 0, 0);
      return 1;
    }
    // 10.
    tFlat_point s2{}, f{}, centre{};
    float w2 = 0, radius = 0, tangent = 0;
    int side = 0, n2 = -1;
    bool corner = false;
    if (n1 != -1) {
      n2 = FindStraightRun(&s2, &f, &w2, n1, o);
      corner = CalcCornerArc(&centre, &radius, &tangent, &side, s1, e1, f, w1, w2) != 0;
    }
    if (!corner) {
      o->target_speed = kCruise_speed;
      BrakeForMaxSpeed(o->current_section, n1, sp, &o->target_speed, c, o);
    } else {
      // 11.
      o->corner_centre[0] = centre.z;
      o->corner_centre[1] = centre.x;
      o->corner_radius = radius;
      o->corner_tangent = tangent;
      const float vc = std::sqrt(radius * kWorld_scale * kCorner_acceleration);
      const float d = (Length(de) - tangent) * kWorld_scale;
      if (d < sp * period * 0.0005f) {
        o->follow_flags |= kFollow_in_corner;
        if (side)
          o->follow_flags |= kFollow_corner_side;
        else
          o->follow_flags &= ~kFollow_corner_side;
        o->after_corner = n1;
        o->corner_width = std::max(w1, w2);
        // The corner is taken at the speed the car comes in with; a car that
        // comes in standing (put back after a struggle, or stopped by a
        // pursuit's braking) creeps round at the off-road speed, or it would
        // hold a target of 0 for the whole corner and never leave it.
        o->target_speed = std::min(std::max(sp, kOff_road_speed), vc);
      } else {
        // 12.
        o->target_speed = kCruise_speed;
        const float b = sp * sp / 16.0f + sp * period / 1000.0f;
        BrakeForMaxSpeed(o->current_section, n1, sp, &o->target_speed, c, o);
        if (d <= b) {
          const float cs1 = std::min(vc, SmallestMaxSpeed(o, o->current_section, n1));
          if (d < BrakingDistance(sp, cs1, period) && o->target_speed > cs1) o->target_speed = cs1;
          if (n2 != -1) {
            tFlat_point s3, g, centre2;
            float w3 = 0, radius2 = 0, tangent2 = 0;
            int side2 = 0;
            FindStraightRun(&s3, &g, &w3, n2, o);
            if (CalcCornerArc(&centre2, &radius2, &tangent2, &side2, e1, f, g, w2, w3)) {
              const float d2 = d + (Length(Sub(f, e1)) - tangent - tangent2) * kWorld_scale;
              if (d2 <= b) {
                const float vc2 = std::sqrt(radius2 * kWorld_scale * kCorner_acceleration);
                const float cs2 = std::min(vc2, SmallestMaxSpeed(o, n1, n2));
                if (d2 < BrakingDistance(sp, cs2, period) && o->target_speed > cs2) o->target_speed = cs2;
              }
            }
          }
        }
      }
    }
  }

  // 13. Steering.
  const float max_steering = car->max_curvature;
  float offset = 0, heading = 0, feed = 0;
  if (o->follow_flags & kFollow_in_corner) {
    const tFlat_point r = Sub(c, {o->corner_centre[0], o->corner_centre[1]});
    const float radius = o->corner_radius;
    offset = o->corner_width > 0.0f ? (Length(r) - radius) / o->corner_width : 0.0f;
    heading = sp > kTiny && radius > 0.0f ? Dot(vel, r) / (radius * sp) : 0.0f;
    const float k = radius > 0.0f ? 1.0f / (radius * kWorld_scale) : 0.0f;
    if (o->follow_flags & kFollow_corner_side) {
      feed = k;
      heading = -heading;
    } else {
      feed = -k;
      offset = -offset;
    }
  } else {
    const tFlat_point d = Sub(e1, s1), r = Sub(c, s1);
    const float l = Length(d);
    if (l > kTiny) {
      const float t = Dot(r, d) / l;
      if (t <= 0)
        offset = t;
      else if (t > l)
        offset = t - l;
      else
        offset = w1 > 0.0f ? (d.x * r.z - d.z * r.x) / (l * w1) : 0.0f;
      if (sp > kTiny) heading = (vel.x * d.z - d.x * vel.z) / (sp * l);
    }
  }
  float gain = max_steering;
  if (sp >= 12.5f) gain *= 12.5f / sp;
  if (std::fabs(offset) > 1.0f) {
    o->target_speed = kOff_road_speed;
    car->curvature = 0;
    if (sp < 12.0f) {
      const tFlat_point d = Sub(e1, s1), r = Sub(c, s1);
      const float l2 = Dot(d, d);
      const float t = l2 > 0.0f ? std::clamp(Dot(r, d) / l2, 0.0f, 1.0f) : 0.0f;
      const tFlat_point q = Sub(c, {s1.z + t * d.z, s1.x + t * d.x});
      const float ql = Length(q);
      const float h2 = sp > 0.0f && ql > 0.0f ? (q.x * vel.z - vel.x * q.z) / (sp * ql) : 0.0f;
      float steering = -h2 * gain;
      if (Dot(q, vel) > 0.0f) {
        if (o->reverse_steer_timer == 0) {
          o->reverse_steer_timer = now;
          o->reverse_steer = 0;
        } else if (now - o->reverse_steer_timer > 5000) {
          o->reverse_steer_timer = now;
          o->reverse_steer = !o->reverse_steer;
        }
      }
      if (o->reverse_steer) steering = -steering;
      car->curvature = steering;
    }
  } else {
    o->reverse_steer_timer = 0;
    car->curvature = std::clamp(feed + gain * (0.1f * offset - heading), -max_steering, max_steering);
  }

  // 14. Speed control.
  const bool police = (car->car_ID >> 8) == kVehicle_police;
  const float factor = police ? gPolice_speed_factor : gOpponent_speed_factor;
  const float limit = AccelerationLimit(car, factor);
  const float error = o->target_speed * factor - speed;
  float output = o->speed_output + error + 0.1f * (error - o->previous_speed_error) * 1000.0f / std::max(period, 1.0f);
  output = std::clamp(output, -12.0f * limit, 12.0f * limit);
  o->speed_output = output;
  o->previous_speed_error = error;
  const float force = output * m;
  if (force > 0)
    SetControls(car, force, 0);
  else
    SetControls(car, 0, -force);
  return 0;
}

}  // namespace

int ProcessFollowPath(tOpponent_spec* o, int command, int may_struggle_unmoved, int pursuit_mode, int never_struggle) {
  if (command == 0) {
    StartFollowing(o);
    return 0;
  }
  if (command != 1) QvFatal("Duzezava", 1513, "ProcessFollowPath: command %d", command);
  const bool dematerialised = (o->follow_flags & kFollow_dematerialised) != 0;
  if (dematerialised || dematerialised != ((o->flags & kOpponent_cheating) != 0)) return ProcessCheatyPath(o);
  return FollowStep(o, may_struggle_unmoved, pursuit_mode, never_struggle);
}

int FindStraightRun(tFlat_point* start, tFlat_point* end, float* width, int code, const tOpponent_spec* o) {
  *start = StartPoint(o, code);
  *end = FinishPoint(o, code);
  *width = GetOpponentsSectionWidth(o, code);
  for (int next = GetOpponentsNextSection(o, code); next != -1; next = GetOpponentsNextSection(o, next)) {
    const tFlat_point n = FinishPoint(o, next);
    const tFlat_point dd = Sub(*end, *start), ss = Sub(n, *start);
    const float ls = Length(ss);
    // A next finish on the run's start (a turn back at a dead end) ends the
    // run: its distance from the line would divide by nothing.
    if (Dot(dd, ss) < 0.0f || ls <= 0.0f || std::fabs(ss.x * dd.z - ss.z * dd.x) / ls >= 0.1f) return next;
    *end = n;
    *width = std::min(*width, GetOpponentsSectionWidth(o, next));
  }
  return -1;
}

int CalcCornerArc(tFlat_point* centre, float* radius, float* tangent, int* side, tFlat_point a, tFlat_point b,
                  tFlat_point c, float w1, float w2) {
  const tFlat_point u = Sub(a, b), p = Sub(c, b);
  const float lu = Length(u), lp = Length(p);
  if (lu <= 0.0f || lp <= 0.0f) return 0;
  const float j = p.z * u.z + p.x * u.x, k = p.z * u.x - u.z * p.x;
  const float q0 = std::sqrt(j * j + k * k);
  float sine = 0.0f, cosine = 1.0f;
  if (q0 > 2.3841858e-7f) {
    sine = k / q0;
    cosine = j / q0;
  }
  *side = sine > 0.0f ? 1 : 0;
  sine = std::fabs(sine);
  if (sine < 0.001f) return 0;
  const float m = cosine * w2 + w1;
  const float o = sine / (cosine + 1.0f);
  const float pp = m / sine;
  // The radicand is 2 w1 w2 / (cos + 1), never below 0 for widths of 0 or more
  // but for rounding, which would make the tangent no number: it is held at 0.
  const float q = std::sqrt(std::max((o * o * w2 + 2.0f * pp * o - w2) * w2, 0.0f));
  float r = q + o * w2 + pp;
  if (9.0f * r * r > lu * lu) r = lu / 3.0f;
  if (9.0f * r * r > lp * lp) r = lp / 3.0f;
  *tangent = r;
  *radius = o * r;
  const tFlat_point ph = {p.z / lp, p.x / lp};
  const tFlat_point nh = *side ? tFlat_point{-ph.x, ph.z} : tFlat_point{ph.x, -ph.z};
  *centre = {b.z + r * ph.z + *radius * nh.z, b.x + r * ph.x + *radius * nh.x};
  return 1;
}

void BrakeForMaxSpeed(int first, int end, float s, float* target, tFlat_point car, const tOpponent_spec* o) {
  const float period = static_cast<float>(gAI_period_ms);
  for (int f = first; f != end && f != -1; f = GetOpponentsNextSection(o, f)) {
    const float distance = Length(Sub(car, FinishPoint(o, f)));
    const float mx = static_cast<float>(GetOpponentsSectionMaxSpeed(o, f, 1));
    if (distance < BrakingDistance(s, mx, period) && *target > mx) *target = mx;
  }
}

bool IsStruggleOver(const tOpponent_spec* o) {
  const uint32_t n = o->follow_flags & kFollow_struggle_count;
  return static_cast<int32_t>(gAI_clock - (o->struggle_start + 2000 + 750 * n)) > 0;
}
