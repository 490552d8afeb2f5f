// The player's trail and pursuit.
#include "ai/pursuit.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_lifecycle.h"
#include "ai/opponent_collisions.h"
#include "ai/opponent_paths.h"
#include "ai/opponent_routes.h"
#include "ai/opponent_step.h"
#include "ai/opponents.h"
#include "ai/path_following.h"
#include "cars/car_animation.h"
#include "game/records/car.h"
#include "game/roster/race_cars.h"
#include "physics/zolt/zolt_types.h"
#include "platform/platform.h"
#include "services/vector_values.h"
#include "services/world_scale.h"

using namespace vector_values;

namespace {

// UpdateTrail takes at most one sample per this interval, so the newest trail point can lag the
// car by about half a second.
constexpr uint32_t kTrail_record_ms = 500;
constexpr float kCos_30 = 0.86602540f;
constexpr float kLine_raise = 0.15f;
constexpr int kLeast_pursuit_grudge = 15;
constexpr float kSight_when_cheating = 30.0f;
constexpr float kSight = 35.0f;
constexpr float kTrail_reach = 20.0f;                 // the trail is lost farther away than this
constexpr float kStill_quarry = 0.3f / kWorld_scale;  // 0.3 m/s in world units

// A car without a collision object counts as standing still, so it passes the kStill_quarry test
// and gets no lead in PursuitLeadPoint.
qv_vector3 Velocity(const tCar_spec* car) {
  return car->collision_object ? car->collision_object->velocity : qv_vector3{};
}

// The pursuit gives up: the opponent heads for the player instead.
void LoseQuarry(tOpponent_spec* o) { NewObjective(o, kObjective_get_near_player); }

// The trail segment nearest the pursuer, when there is one within reach.
int NearestTrailSegment(const tOpponent_spec* o, qv_vector3* point) {
  qv_vector3 direction;
  float distance = 0.0f;
  const int code = FindNearestPathSection(o->pursued_car, &o->car->pos, &direction, point, &distance);
  return code >= 0 && distance <= kTrail_reach ? code : -1;
}

// The section must be set before the start command, because path following begins from
// current_section.
void FollowTrailFrom(tOpponent_spec* o, int code) {
  o->current_section = static_cast<int16_t>(code);
  o->pursuit_state = ePCS_following_trail;
  ProcessFollowPath(o, ePOC_start, 1, 0, 0);
}

void StartBackingUp(tOpponent_spec* o, uint32_t now) {
  o->backing_up_start = now;
  o->pursuit_state = ePCS_backing_up;
}

// Step 4 of the process command: backing off, or what the pursuer sees of its
// quarry. false when the pursuit ended.
bool LookForQuarry(tOpponent_spec* o) {
  const uint32_t now = gAI_clock;
  const tCar_spec* quarry = o->pursued_car;
  // A reversing manoeuvre is never interrupted. BackUp alone leaves this state, so sight and trail
  // are ignored until then.
  if (o->pursuit_state == ePCS_backing_up) return true;
  // The quarry was touched between 1 and 3 s ago and is barely moving. With contact at 10000, this
  // holds between 11000 and 13000.
  if (ClockAfter(now, o->last_pursuee_contact + 1000) && ClockBefore(now, o->last_pursuee_contact + 3000) &&
      Length(Velocity(quarry)) < kStill_quarry) {
    StartBackingUp(o, now);
    return true;
  }
  // last_far is refreshed whenever the quarry is over 3 units away, so its age is the time spent
  // close. The last term keeps a new reversal at least 10 s after the previous one began.
  if (ClockAfter(now, o->last_far + 7000) && ClockAfter(now, o->last_pursuee_contact + 7000) &&
      ClockAfter(now, o->backing_up_start + 10000)) {
    // Close to the quarry for 7 s without ramming it.
    StartBackingUp(o, now);
    return true;
  }
  if (o->flags & kOpponent_cheating) {
    // A cheating opponent looks on every call, and a failed look clears last_seen instead of
    // letting an older sighting run out its 3 s.
    o->last_seen =
        o->player_distance < kSight_when_cheating && IsLineOfSightClear(&quarry->pos, &o->car->pos) ? now : 0;
  } else if (o->flags & kOpponent_spotted) {
    o->last_seen = now;
    o->next_sight_check = now + 900;
  } else if (ClockAfter(now, o->next_sight_check) && o->player_distance < kSight &&
             IsLineOfSightClear(&quarry->pos, &o->car->pos)) {
    o->last_seen = now;
    o->next_sight_check = now + 900;
  }
  // A sighting stays good for 3 s, so a brief obstruction does not break direct pursuit: seen at
  // 20000, it holds until 23000. The start command is sent only on entering the state.
  if (ClockBefore(now, o->last_seen + 3000)) {
    if (o->pursuit_state != ePCS_following_line_of_sight) {
      o->pursuit_state = ePCS_following_line_of_sight;
      ProcessFollowPath(o, ePOC_start, 0, 1, 0);
    }
    return true;
  }
  if (quarry->trail.point_count < 2) {
    LoseQuarry(o);
    return false;
  }
  // Already on the trail: current_section holds the progress, and a new nearest-segment search
  // would overwrite it.
  if (o->pursuit_state == ePCS_following_trail) return true;
  qv_vector3 point;
  const int code = NearestTrailSegment(o, &point);
  if (code < 0) {
    LoseQuarry(o);
    return false;
  }
  FollowTrailFrom(o, code);
  return true;
}

// Trail segments are numbered upwards from kSection_code_trail. When UpdateTrail drops the oldest
// point, every remaining segment moves down one index, so a pursuer on kSection_code_trail + 4
// must continue on + 3 to stay on the same stretch.
void FollowTrail(tOpponent_spec* o) {
  if (o->pursued_car->trail.shifted) {
    if (o->current_section > kSection_code_trail) {
      --o->current_section;
    } else {
      // The segment being followed was dropped: on from the nearest one in sight.
      qv_vector3 point;
      const int code = NearestTrailSegment(o, &point);
      if (code < 0 || !IsLineOfSightClear(&point, &o->car->pos)) {
        LoseQuarry(o);
        return;
      }
      FollowTrailFrom(o, code);
    }
  }
  const int result = ProcessFollowPath(o, ePOC_process, 1, 0, 0);
  if (result == 1 || result == 2) LoseQuarry(o);
}

// Rebuilds the private segment's two ends on every call, from the pursuer to the lead point, so
// the path keeps up with both cars. The last argument depends on the distance to the quarry
// itself, not to the lead point.
void FollowLineOfSight(tOpponent_spec* o) {
  const tCar_spec* quarry = o->pursued_car;
  o->private_start.position = o->car->pos;
  o->private_target.position = PursuitLeadPoint(o->car->pos, Velocity(o->car), quarry->pos, Velocity(quarry));
  const float d = Length(Sub(quarry->pos, o->car->pos));
  ProcessFollowPath(o, ePOC_process, 1, 1, d < 2.0f ? 1 : 0);
}

// Runs on time since backing_up_start: reverse straight for 2.2 s, brake until 3 s, then return to
// ePCS_what_now so that LookForQuarry picks a new state. Forces scale with mass, so heavy and
// light cars get the same push per unit of mass.
void BackUp(tOpponent_spec* o) {
  tCar_spec* car = o->car;
  const uint32_t now = gAI_clock;
  if (!ClockAfter(now, o->backing_up_start + 2200)) {
    car->curvature = 0;
    car->brake_force = 0;
    car->drive_force = CarMass(car) * -8.0f;
    return;
  }
  car->drive_force = 0;
  car->brake_force = CarMass(car) * 15.0f;
  if (ClockAfter(now, o->backing_up_start + 3000)) {
    car->brake_force = 0;
    o->pursuit_state = ePCS_what_now;
  }
}

void StartPursuit(tOpponent_spec* o) {
  o->pursuit_state = ePCS_what_now;
  o->private_start = {};
  o->private_target = {};
  o->private_start.sections[0] = o->private_target.sections[0] = kSection_code_private;
  o->private_start.section_count = o->private_target.section_count = 1;
  o->private_segment = {};
  o->private_segment.node[0] = kSection_code_private;
  o->private_segment.node[1] = kSection_code_private + 1;
  o->private_segment.max_speed[0] = o->private_segment.max_speed[1] = 255;
  o->private_segment.width = 0.5f;
  o->backing_up_start = o->next_sight_check = o->last_seen = o->last_pursuee_contact = 0;
  // Starting from now keeps the 7 s closeness test from firing as soon as the pursuit begins.
  o->last_far = gAI_clock;
}

}  // namespace

// in_use counts the users: later callers share the running trail and must not reset its points. A
// new trail gets two points at once, because one segment needs both.
void StartRecordingTrail(tCar_spec* car) {
  tPursuee_trail& t = car->trail;
  if (t.in_use) {
    ++t.in_use;
    return;
  }
  t.in_use = 1;
  t.shifted = t.deviated = 0;
  t.point_count = 2;
  t.heading_at_last_commit = car->direction;
  t.next_record_time = gAI_clock + kTrail_record_ms;
  t.points[0] = car->pos;
  // Keeps the first two points apart, so the opening segment does not have zero length.
  t.points[0].v[2] += 0.2f;
  t.points[1] = car->pos;
}

// The last point is live and moves with the car; the one before it is the last committed point.
// Committing freezes the live point where the previous sample left it and opens a new one. With 3
// points, points[2] is frozen and points[3] takes the current position.
void UpdateTrail(tCar_spec* car) {
  tPursuee_trail& t = car->trail;
  const uint32_t now = gAI_clock;
  // Cleared before the time check, so a shift is visible only until the next call.
  t.shifted = 0;
  if (!ClockAfter(now, t.next_record_time) || t.point_count < 2) return;
  t.next_record_time = now + kTrail_record_ms;
  // Stays set until a commit, so a turn of over 30 degrees still counts if the car straightens
  // before it has gone 2 units.
  if (kCos_30 > Dot(t.heading_at_last_commit, car->direction)) t.deviated = 1;
  const qv_vector3 last = t.points[t.point_count - 2];
  const qv_vector3 p = car->pos;
  const float gone = Length(Sub(p, last));
  if (gone < 0.3f) return;
  bool commit;
  if (t.deviated) {
    commit = gone > 2.0f;
  } else {
    qv_vector3 side;
    // Without a turn, a point is needed only when the straight line from the last commit is
    // blocked, either in the centre or along a parallel line to each side. On open ground the last
    // segment simply grows.
    CalcHorizontalPerpendicular(&side, &last, &p, 0.5f);
    const qv_vector3 neg = {{-side.v[0], -side.v[1], -side.v[2]}};
    bool clear = true;
    for (const qv_vector3& offset : {side, neg, qv_vector3{}}) {
      const qv_vector3 a = Add(last, offset), b = Add(p, offset);
      clear = clear && IsLineOfSightClear(&a, &b);
    }
    commit = !clear && gone > 1.5f;
  }
  if (commit) {
    if (t.point_count < kMax_trail_points) {
      ++t.point_count;
    } else {
      // The array is full: drop the oldest point and tell followers through shifted that the
      // indices have moved.
      std::copy(t.points + 1, t.points + kMax_trail_points, t.points);
      t.shifted = 1;
    }
    t.heading_at_last_commit = car->direction;
    t.deviated = 0;
  }
  t.points[t.point_count - 1] = p;
}

bool IsLineOfSightClear(const qv_vector3* a, const qv_vector3* b) {
  qv_vector3 start = *a;
  start.v[1] += kLine_raise;
  qv_vector3 vector = Sub(*b, *a);
  // The start is raised too, so the line ends at twice kLine_raise above b: between two points at
  // height 0 it runs from 0.15 to 0.30.
  vector.v[1] += kLine_raise;
  qv_vector3 normal;
  float t = 0.0f;
  qv_material* material = nullptr;
  FindWorldFaceAlongLine(&start, &vector, &normal, &t, &material);
  // t is a fraction of the vector, so a face beyond 1 lies past b and does not block the view.
  return t > 1.0f;
}

// Aims ahead by half the time needed to close the gap at the relative speed. At distance 20 and
// relative speed 10, t is 1, so the target is one second of quarry travel ahead. Below a relative
// speed of 1 there is no lead, which also avoids dividing by almost zero.
qv_vector3 PursuitLeadPoint(const qv_vector3& from, const qv_vector3& v_from, const qv_vector3& to,
                            const qv_vector3& v_to) {
  const float d = Length(Sub(to, from));
  const float r = Length(Sub(v_to, v_from));
  const float t = r < 1.0f ? 0.0f : d / r * 0.5f;
  return {{to.v[0] + v_to.v[0] * t, to.v[1] + v_to.v[1] * t, to.v[2] + v_to.v[2] * t}};
}

void ProcessPursueAndTwat(tOpponent_spec* o, int command) {
  if (command == ePOC_start) {
    StartPursuit(o);
    return;
  }
  if (command != ePOC_process) return;
  if (!o->pursued_car) {
    LoseQuarry(o);
    return;
  }
  const uint32_t now = gAI_clock;
  if (IsPoliceCar(o->car) && o->home_distance > kPolice_precinct) {
    NewObjective(o, kObjective_return_to_start);
    return;
  }
  // The floor of 3 keeps the private segment from shrinking to nothing when the cars touch.
  o->private_segment.length = std::max(o->player_distance, 3.0f);
  if (o->player_distance > 3.0f) o->last_far = now;
  if (OpponentGrudge(o) < kLeast_pursuit_grudge) {
    // The grudge has faded: the pursuit is over.
    CompleteObjective(o);
    return;
  }
  // False means the objective has already been replaced, so no pursuit state may run after it.
  if (!LookForQuarry(o)) return;
  switch (o->pursuit_state) {
    // LookForQuarry returns true only with one of the other three states set, so arriving here
    // means that rule was broken.
    case ePCS_what_now:
      PDEnterDebugger("ProcessPursueAndTwat: no pursuit state");
      break;
    case ePCS_following_trail:
      FollowTrail(o);
      break;
    case ePCS_following_line_of_sight:
      FollowLineOfSight(o);
      break;
    case ePCS_backing_up:
      BackUp(o);
      break;
    default:
      break;
  }
}
