// The opponents' objectives other than pursuit.
#include "ai/opponent_objectives.h"

#include <cmath>

#include "ai/ai_lifecycle.h"
#include "ai/opponent_paths.h"
#include "ai/opponent_routes.h"
#include "ai/opponent_step.h"
#include "ai/opponents.h"
#include "ai/path_following.h"
#include "ai/rematerialise.h"
#include "engine/scene/qv_actor.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/roster/race_cars.h"
#include "physics/zolt/zolt.h"
#include "physics/zolt/zolt_types.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "services/world_scale.h"

namespace {

// Runs one objective at a time for an opponent, each through a function that takes a start,
// process or finish command. The route-based ones plan a route on start; on each process step they
// move to the current route entry, replan or extend when few entries remain, and let
// ProcessFollowPath drive, its result deciding whether to replan or change objective. The others
// set the controls or the car's matrix directly. Progress between steps is kept in the opponent's
// record, and times are on gAI_clock.
constexpr int kLevitating_text = 170;

void SetControls(tCar_spec* car, float accelerate, float brake) {
  car->drive_force = accelerate;
  car->brake_force = brake;
}

// Scaling by mass gives heavy and light cars the same braking force per unit of mass.
void HoldBrake(tOpponent_spec* o) { SetControls(o->car, 0, CarMass(o->car) * 15.0f); }

tCar_spec* PlayerCar() { return GetCarSpec(kVehicle_player, 0); }

void StartFollowing(tOpponent_spec* o) { ProcessFollowPath(o, ePOC_start, 0, 0, 0); }

void StartRacing(tOpponent_spec* o) {
  // Dropping the old entries makes this a fresh plan; ProcessCompleteRace also calls CalcRaceRoute
  // without the reset, while entries remain.
  o->route_length = 0;
  CalcRaceRoute(o);
  StartFollowing(o);
}

void StartRandomDrive(tOpponent_spec* o) {
  StartRouteFromNearestSection(o);
  TopUpRandomRoute(o, -1);
  StartFollowing(o);
}

void StartGettingNear(tOpponent_spec* o) {
  o->route_length = 0;
  CalcGetNearPlayerRoute(o, PlayerCar());
  StartFollowing(o);
}

void StartReturning(tOpponent_spec* o) {
  CalcReturnToStartRoute(o);
  StartFollowing(o);
}

}  // namespace

void ProcessCompleteRace(tOpponent_spec* o, int command) {
  if (command == ePOC_start) {
    StartRacing(o);
    return;
  }
  if (command != ePOC_process) return;
  if (!ShiftToCurrentEntry(o)) StartRacing(o);
  if (o->route_length <= 10 && !o->ran_out_of_race_path) CalcRaceRoute(o);
  // An empty route counts as having run out, so the path follower is not called without entries.
  const int result = o->route_length == 0 ? 1 : ProcessFollowPath(o, ePOC_process, 0, 0, 0);
  if (result == 1) {
    // The race route ran out: head for the player, and choose again at once.
    NewObjective(o, kObjective_get_near_player);
    CompleteObjective(o);
  } else if (result == 2) {
    StartRacing(o);
  }
}

// This only raises a flag; the objective itself is not changed here.
void EndRunAway(tOpponent_spec* o) { o->flags |= kOpponent_must_choose; }

void ProcessRunAway(tOpponent_spec* o, int command) {
  if (command == ePOC_start) {
    // A draw of 45 at clock 10000 sets the end at 55000.
    o->run_away_end = gAI_clock + static_cast<uint32_t>(RandomInt(30, 90)) * 1000;
    StartRandomDrive(o);
    return;
  }
  if (command != ePOC_process) return;
  if (ClockAfter(gAI_clock, o->run_away_end)) {
    EndRunAway(o);
    return;
  }
  if (!ShiftToCurrentEntry(o)) StartRandomDrive(o);
  TopUpRandomRoute(o, -1);
  if (ProcessFollowPath(o, ePOC_process, 0, 0, 0) == 2) StartRandomDrive(o);
}

void ProcessGetNearPlayer(tOpponent_spec* o, int command) {
  if (command == ePOC_start) {
    StartGettingNear(o);
    return;
  }
  if (command != ePOC_process) return;
  // A police car too far from home gives up the chase before any path work, and returns at once so
  // the old objective does not steer after the change.
  if (IsPoliceCar(o->car) && o->home_distance > kPolice_precinct) {
    NewObjective(o, kObjective_return_to_start);
    return;
  }
  if (!ShiftToCurrentEntry(o)) StartGettingNear(o);
  if (o->route_length <= 10) CalcGetNearPlayerRoute(o, PlayerCar());
  switch (ProcessFollowPath(o, ePOC_process, 0, 0, 0)) {
    // Result 1 plans a new approach; result 2 turns the approach into pursuit of the player.
    case 1:
      StartGettingNear(o);
      break;
    case 2:
      NewObjective(o, kObjective_pursue_and_twat, PlayerCar());
      break;
    default:
      break;
  }
}

// Works in two phases: the car is first braked until it is nearly still, then raised by writing
// its height directly. Both phases time themselves from levitation_phase_start.
void ProcessLevitate(tOpponent_spec* o, int command) {
  tCar_spec* car = o->car;
  const uint32_t now = gAI_clock;
  if (command == ePOC_start) {
    o->levitation_settling = 1;
    HoldBrake(o);
    o->levitation_phase_start = now;
    return;
  }
  if (command != ePOC_process) return;
  qv_matrix34& m = car->car_master_actor->t.t.mat;
  if (o->levitation_settling) {
    const tCollision_object* body = car->collision_object;
    const auto length = [](const qv_vector3& v) { return std::sqrt(QvVector3LengthSquared(&v)); };
    // The car must be slow in both movement and spin; the 4000 ms limit ends the wait for one that
    // never settles.
    if ((length(body->velocity) < 1 / (100 * kWorld_scale) && length(body->angular_velocity) < 1.0f) ||
        now - o->levitation_phase_start > 4000) {
      o->levitation_settling = 0;
      o->levitation_phase_start = now;
      // Taken only after settling, so the rise is measured from where the car came to rest.
      o->levitation_base = m.m[3][1];
      if (car->levitates)
        gHeadup_calls.new_queueable_text(kHeadup_key_message, 250, 5000, -4, GetMiscText(kLevitating_text));
      return;
    }
    HoldBrake(o);
    // Makes the damping independent of step length: the spin halves every second, and a 100 ms
    // step divides it by about 1.072.
    const float damping = std::pow(2.0f, static_cast<float>(gAI_period_ms) / 1000.0f);
    for (float& w : car->collision_object->angular_velocity.v) w /= damping;
    return;
  }
  TurnOpponentPhysicsOff(o);
  const float t = static_cast<float>(now - o->levitation_phase_start) / 1000.0f;
  // The curve has no jump in height or speed at 20 s: both forms give 100 there, rising at 10 a
  // second. At 30 s the rise is 200, and just after that the car is out of the race.
  const float rise = t < 20.0f ? t * t * 0.25f : (t - 20.0f) * 10.0f + 100.0f;
  m.m[3][1] = o->levitation_base + rise;
  // The matrix was moved by hand, so the car's position, its centre of mass in the world, has to
  // be worked out again.
  QvMatrix34ApplyPoint(&car->pos, &car->collision_object->centre_of_mass, &m);
  if (rise > 200.0f) o->flags |= kOpponent_out_of_race;
}

// The command is ignored, so whichever one arrives clears the controls.
void ProcessKnackered(tOpponent_spec* o, int) {
  o->car->control_flags = 0;
  SetControls(o->car, 0, 0);
  o->car->curvature = 0;
}

void ProcessFrozen(tOpponent_spec* o, int command) {
  if (command == ePOC_start) {
    RematerialiseOpponent(o, 0.0f);
    HoldBrake(o);
  } else if (command == ePOC_process) {
    HoldBrake(o);
  } else if (command == ePOC_finish) {
    // Releases the brake that the process steps kept applying, so it does not carry over into the
    // next objective.
    o->car->brake_force = 0;
  }
}

void ProcessWaitAtStart(tOpponent_spec* o, int command) {
  if (command == ePOC_start || command == ePOC_process) HoldBrake(o);
}

void ProcessReturnToStart(tOpponent_spec* o, int command) {
  tCar_spec* car = o->car;
  if (command == ePOC_start) {
    o->arrived_home = 0;
    qv_vector3 direction, point;
    float distance = 0.0f;
    o->home_section =
        static_cast<int16_t>(FindNearestPathSection(nullptr, &o->home_position, &direction, &point, &distance));
    StartReturning(o);
    return;
  }
  if (command != ePOC_process) return;
  qv_vector3 home_to_player;
  // The distance is from the player to the home position, not to the car: what matters is whether
  // the car would be seen appearing there.
  QvVector3Sub(&home_to_player, &o->home_position, &PlayerCar()->pos);
  if ((o->flags & kOpponent_cheating) &&
      QvVector3LengthSquared(&home_to_player) > gAI_step.out_of_sight_distance * gAI_step.out_of_sight_distance) {
    // Nobody sees it: back home at once.
    qv_matrix34& m = car->car_master_actor->t.t.mat;
    // Row 3 is the translation, which SetActorLookDirection keeps while it replaces the rotation.
    // The physics body and the car's position are then taken from the finished matrix.
    for (int i = 0; i < 3; ++i) m.m[3][i] = o->home_position.v[i];
    SetActorLookDirection(car->car_master_actor, &o->home_direction);
    ZoltSetBodyAndActorMatrix(car->collision_object, &m);
    QvMatrix34ApplyPoint(&car->pos, &car->collision_object->centre_of_mass, &m);
    TurnOpponentPhysicsOff(o);
    RematerialiseOpponent(o, 0.0f);
    // Repeated so that physics ends up off whatever RematerialiseOpponent did to it.
    TurnOpponentPhysicsOff(o);
    RebuildActiveCarList();
    NewObjective(o, kObjective_wait_at_start);
    return;
  }
  // Once set, this holds until the objective starts again, so a car pushed away from home stays
  // braked instead of setting out anew.
  if (o->arrived_home) {
    HoldBrake(o);
    return;
  }
  if (o->home_distance < 10.0f) {
    o->arrived_home = 1;
    HoldBrake(o);
    return;
  }
  if (!ShiftToCurrentEntry(o)) StartReturning(o);
  if (o->route_length <= 10) {
    CalcReturnToStartRoute(o);  // planned afresh from the section the car is on
    o->current_section = kSection_code_route;
  }
  const int result = ProcessFollowPath(o, ePOC_process, 0, 0, 0);
  // Neither result counts as arrival; home_distance alone decides that, so both just plan the way
  // home again.
  if (result == 1 || result == 2) StartReturning(o);
}
