// The opponents' AI step.
#include "ai/opponent_step.h"

#include <cmath>
#include <iterator>

#include "ai/ai_lifecycle.h"
#include "ai/opponent_paths.h"
#include "ai/opponent_routes.h"
#include "ai/opponents.h"
#include "ai/rematerialise.h"
#include "cars/car_physics.h"
#include "cars/car_recovery.h"
#include "engine/scene/qv_actor.h"
#include "game/records/car.h"
#include "game/records/program_state.h"
#include "game/records/race_progress.h"
#include "game/roster/race_cars.h"
#include "physics/zolt/zolt_types.h"

namespace {

constexpr uint32_t kCheat_after_ms = 3000;  // out of sight this long: physics off
constexpr uint32_t kOut_of_world_check_ms = 500;

using tObjective_routine = void (*)(tOpponent_spec* o, int command);

// The routine of each objective type; the others are not built yet and do nothing.
constexpr tObjective_routine kObjective_routines[] = {
    nullptr,              // none
    ProcessCompleteRace,  // complete the race
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

bool After(uint32_t now, uint32_t t) { return static_cast<int32_t>(now - t) > 0; }

bool RaceOver() { return gRace_progress.race_over_reason >= 0; }

// Puts the route's entry the car is on first: the section nearest the car,
// when it lies further along the route, or alone when it is off the route.
void ReanchorRoute(tOpponent_spec* o) {
  const int i = o->current_section - kSection_code_route;
  if (i < 0 || i >= o->route_length - 1) return;
  qv_vector3 d{}, point{};
  float distance = 0.0f;
  const int nearest = FindNearestPathSection(nullptr, &o->car->pos, &d, &point, &distance);
  if (nearest < 0 || nearest == o->next_sections[i].section) return;
  for (int k = i + 1; k < o->route_length; ++k)
    if (o->next_sections[k].section == nearest) {
      ShiftProjectedRoute(o, k);
      o->current_section = kSection_code_route;
      return;
    }
  const qv_matrix34& m = o->car->car_master_actor->t.t.mat;
  const float ahead = (point.v[0] - o->car->pos.v[0]) * m.m[2][0] + (point.v[1] - o->car->pos.v[1]) * m.m[2][1] +
                      (point.v[2] - o->car->pos.v[2]) * m.m[2][2];
  o->route_length = 0;
  AddToProjectedRoute(o, nearest, ahead >= 0.0f ? 1 : 0);
  o->current_section = kSection_code_route;
}

void SwitchCheating(tOpponent_spec* o) {
  const bool stay = !After(gAI_clock, o->last_near_player + kCheat_after_ms);
  const bool police = (o->car->car_ID >> 8) == kVehicle_police;
  if (stay) {
    if (o->flags & kOpponent_cheating) {
      o->flags &= ~kOpponent_cheating;
      if (police && !(o->flags & kOpponent_physics_on)) {
        TurnOpponentPhysicsOn(o);
        RebuildActiveCarList();
      }
    }
    return;
  }
  if (o->flags & kOpponent_cheating) return;
  if (police) {
    TurnOpponentPhysicsOff(o);
    RebuildActiveCarList();
    return;
  }
  o->flags |= kOpponent_cheating;
  if (o->objective == kObjective_complete_race) ReanchorRoute(o);
}

// The objective to pursue: for now the race, and a car fallen out of the
// world goes back out of sight on the path.
void ChooseNewObjective(tOpponent_spec* o, int must_choose) {
  const uint32_t now = gAI_clock;
  if (After(now, o->next_out_of_world_check)) {
    o->next_out_of_world_check = now + kOut_of_world_check_ms;
    if ((o->flags & kOpponent_physics_on) && IsCarOutOfWorld(o->car)) {
      StartRandomRoute(o);
      NewObjective(o, kObjective_complete_race);
      return;
    }
  }
  if (must_choose || o->objective == kObjective_none) NewObjective(o, kObjective_complete_race);
}

}  // namespace

void RefreshPlayerDistance(tOpponent_spec* o) {
  const tCar_spec& player = gProgram_state.player_car;
  for (int i = 0; i < 3; ++i) o->player_vector.v[i] = o->car->pos.v[i] - player.pos.v[i];
  const qv_vector3& v = o->player_vector;
  o->player_distance = std::sqrt(v.v[0] * v.v[0] + v.v[1] * v.v[1] + v.v[2] * v.v[2]);
  if (o->player_distance < gAI_step.out_of_sight_distance) o->last_near_player = gAI_clock;
}

void NewObjective(tOpponent_spec* o, int type) {
  if (o->objective != kObjective_none) ProcessObjective(o, ePOC_finish);
  o->objective = type;
  o->objective_start = gAI_clock;
  ProcessObjective(o, ePOC_start);
}

void ProcessObjective(tOpponent_spec* o, int command) {
  if (o->objective < 0 || o->objective >= static_cast<int>(std::size(kObjective_routines))) return;
  if (tObjective_routine routine = kObjective_routines[o->objective]) routine(o, command);
}

void ProcessThisOpponent(tOpponent_spec* o) {
  tCar_spec* car = o->car;
  SwitchCheating(o);
  ChooseNewObjective(o, (o->flags & kOpponent_must_choose) != 0);
  o->flags &= ~kOpponent_must_choose;
  if (gRace_progress.start_countdown > 0 || RaceOver()) car->brake_force = car->collision_object->mass * 10.0f;
  if (!(o->flags & kOpponent_out_of_race) && !gOpponents_stopped && !RaceOver() && After(gAI_clock, o->hold_until))
    ProcessObjective(o, ePOC_process);
  if (o->flags & kOpponent_cheating) {
    const qv_matrix34& m = car->car_master_actor->t.t.mat;
    car->stored_position = {{m.m[3][0], m.m[3][1], m.m[3][2]}};
  }
}

void ProcessOpponents(uint32_t) {
  if (gOpponent_spec_count + gPolice_spec_count == 0) return;
  if (gPath_network.node_count == 0 || gPath_network.section_count == 0) return;
  ++gAI_step.frame_count;
  bool clear_holds = false;
  if (!gAI_step.released && gRace_progress.start_countdown <= 0) {
    gAI_step.released = 1;
    clear_holds = !gAI_step.jump_started;
  }
  for (int i = 0; i < gOpponent_spec_count; ++i) {
    tOpponent_spec& o = gOpponent_specs[i];
    if (!o.car || (o.flags & kOpponent_out_of_race)) continue;
    if (clear_holds) o.hold_until = 0;
    RefreshPlayerDistance(&o);
    ProcessThisOpponent(&o);
  }
  for (int i = 0; i < gPolice_spec_count; ++i) {
    tOpponent_spec& o = gPolice_specs[i];
    if (!o.car || (o.flags & kOpponent_out_of_race)) continue;
    if (clear_holds) o.hold_until = 0;
    qv_vector3 home;
    QvVector3Sub(&home, &o.car->pos, &o.home_position);
    o.home_distance = std::sqrt(QvVector3LengthSquared(&home));
    RefreshPlayerDistance(&o);
    ProcessThisOpponent(&o);
    o.flags &= ~kOpponent_witnessed_murder;
  }
  RebuildActiveCarList();
  gAI_step.first_frame = 0;
}
