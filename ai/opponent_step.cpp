// The opponents' AI step.
#include "ai/opponent_step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "ai/ai_lifecycle.h"
#include "ai/opponent_collisions.h"
#include "ai/opponent_objectives.h"
#include "ai/opponent_paths.h"
#include "ai/opponent_routes.h"
#include "ai/opponents.h"
#include "ai/path_following.h"
#include "ai/pursuit.h"
#include "ai/rematerialise.h"
#include "cars/car_damage.h"
#include "cars/car_physics.h"
#include "cars/car_recovery.h"
#include "cars/crush/repair.h"
#include "cars/powerup_handlers.h"
#include "engine/scene/qv_actor.h"
#include "game/data/general_parameters.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/race_progress.h"
#include "game/roster/race_cars.h"
#include "game/world/special_volumes.h"
#include "physics/zolt/zolt_types.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "services/vector_values.h"
#include "services/world_scale.h"

using vector_values::Dot;

namespace {

// Times here are milliseconds of gAI_clock and go through ClockAfter, which is strict: a car last
// near the player exactly 3000 ms ago still keeps its physics.
constexpr uint32_t kCheat_after_ms = 3000;  // out of sight this long: physics off
constexpr uint32_t kOut_of_world_check_ms = 500;
constexpr uint32_t kGrudge_decay_ms = 5000;
// Serves both halves of the head-on test in ChooseOnEvent, where a dot product of unit vectors is
// compared directly with a cosine.
constexpr float kCos_30 = 0.86602540f;
// Screen texts: "is stuck and % can't get out", "stops for repairs and % is
// back", and the pronouns that fill the %.
constexpr int kStuck_text = 272, kRepaired_text = 273, kHe_text = 256, kShe_text = 257;

using tObjective_routine = void (*)(tOpponent_spec* o, int command);

// Indexed by the objective's number, so the order must match the kObjective_ values.
// ProcessObjective takes its upper bound from this table's size and skips the null entry.
constexpr tObjective_routine kObjective_routines[] = {
    nullptr,               // none
    ProcessCompleteRace,   // complete the race
    ProcessPursueAndTwat,  // pursue and ram
    ProcessRunAway,
    ProcessGetNearPlayer,
    ProcessLevitate,
    ProcessKnackered,
    ProcessFrozen,
    ProcessWaitAtStart,
    ProcessReturnToStart,
};

bool RaceOver() { return gRace_progress.race_over_reason >= 0; }

tCar_spec* PlayerCar() { return GetCarSpec(kVehicle_player, 0); }

// What other cars did to this one counts for one AI step.
void ForgetHits(tCar_spec* car) {
  // ProcessOpponents calls this after the car's own step, so the event rules have already read
  // these fields. Left standing, the same hit would be weighed again at the next step.
  car->hit_flags = 0;
  car->last_hitter = nullptr;
  car->last_car_hit = nullptr;
}

// Gives null for objectives that are not counted, so callers test the pointer before they change
// the count.
int* ObjectiveCounter(int objective) {
  switch (objective) {
    case kObjective_complete_race:
      return &gAI_step.completing_race;
    case kObjective_pursue_and_twat:
      return &gAI_step.pursuing;
    case kObjective_get_near_player:
      return &gAI_step.getting_near;
    default:
      return nullptr;
  }
}

// The objective must be tested too, because NewObjective leaves pursued_car untouched when it
// starts any other objective.
bool Pursues(const tOpponent_spec* o, const tCar_spec* car) {
  return o->objective == kObjective_pursue_and_twat && o->pursued_car == car;
}

// The driver's name, a blank and screen text, its % taken by "he" or "she",
// on the head-up display's message line. The texts are data: they are
// copied, never used as a format.
void SayAboutDriver(const tOpponent_spec* o, int text) {
  char line[256];
  const char* pronoun = GetMiscText(o->car->driver_is_girl ? kShe_text : kHe_text);
  size_t n = 0;
  // Stops one short of the buffer's end, so at most 255 characters are written and the closing
  // zero has room. Longer text is cut.
  const auto put = [&](const char* s) {
    for (; *s && n + 1 < sizeof line; ++s) line[n++] = *s;
  };
  put(o->car->driver_name);
  put(" ");
  for (const char* t = GetMiscText(text); *t && n + 1 < sizeof line; ++t) {
    if (*t == '%')
      put(pronoun);
    else
      line[n++] = *t;
  }
  line[n] = '\0';
  gHeadup_calls.new_queueable_text(kHeadup_key_message, 0, 3000, -4, line);
}

// Puts the route's entry the car is on first: the section nearest the car,
// when it lies further along the route, or alone when it is off the route.
// A nearest section the route has passed leaves the route as it is.
void ReanchorRoute(tOpponent_spec* o) {
  // A section code at or above kSection_code_route is that base plus an index into next_sections,
  // so the subtraction gives the entry being followed, or a negative number for another kind of
  // code.
  const int i = o->current_section - kSection_code_route;
  // Besides codes that are not on the route, this leaves out the last entry, which has nothing
  // further along to skip to.
  if (i < 0 || i >= o->route_length - 1) return;
  qv_vector3 d{}, point{};
  float distance = 0.0f;
  const int nearest = FindNearestPathSection(nullptr, &o->car->pos, &d, &point, &distance);
  if (nearest < 0 || nearest == o->next_sections[i].section) return;
  // Later entries are searched before earlier ones, so a section that occurs on both sides of the
  // car counts as still to come. With the car on entry 1 and the nearest section at entry 4, the
  // route is shifted by 4 and the code restarts at entry 0.
  for (int k = i + 1; k < o->route_length; ++k)
    if (o->next_sections[k].section == nearest) {
      ShiftProjectedRoute(o, k);
      o->current_section = kSection_code_route;
      return;
    }
  for (int k = 0; k < i; ++k)
    if (o->next_sections[k].section == nearest) return;
  const qv_matrix34& m = o->car->car_master_actor->t.t.mat;
  const float ahead = (point.v[0] - o->car->pos.v[0]) * m.m[2][0] + (point.v[1] - o->car->pos.v[1]) * m.m[2][1] +
                      (point.v[2] - o->car->pos.v[2]) * m.m[2][2];
  // The old route is emptied first, so that the added section becomes entry 0, the one the code
  // set below refers to.
  o->route_length = 0;
  AddToProjectedRoute(o, nearest, ahead >= 0.0f ? 1 : 0);
  o->current_section = kSection_code_route;
}

// Stuck where the player cannot see: in low gravity, unmoved since its follow
// task began, or in a struggle.
bool StuckOutOfSight(const tOpponent_spec* o) {
  const tCollision_object* body = o->car->collision_object;
  const tSpecial_volume* volume = body ? body->special_volume : nullptr;
  if (volume && volume->gravity_multiplier < 1.0f) return true;
  if (!(o->follow_flags & kFollow_moving)) return true;
  return o->struggle_start && !IsStruggleOver(o);
}

// SwitchCheating calls this once the car has been away from the player long enough. A police car
// has its physics turned off and the active list rebuilt, and gets no message. Any other opponent
// takes the cheating flag, may be announced as stuck, and has its route matched to where it now
// stands.
void StartToCheat(tOpponent_spec* o) {
  if (IsPoliceCar(o->car)) {
    TurnOpponentPhysicsOff(o);
    RebuildActiveCarList();
    return;
  }
  o->flags |= kOpponent_cheating;
  if (o->objective != kObjective_levitate && o->objective != kObjective_knackered && !o->car->wasted &&
      StuckOutOfSight(o))
    SayAboutDriver(o, kStuck_text);
  // Only these objectives have the route re-anchored. Waiting, frozen, levitating and knackered
  // cars keep theirs as it is.
  switch (o->objective) {
    case kObjective_complete_race:
    case kObjective_pursue_and_twat:
    case kObjective_run_away:
    case kObjective_get_near_player:
    case kObjective_return_to_start:
      ReanchorRoute(o);
      break;
    default:
      break;
  }
}

void SwitchCheating(tOpponent_spec* o) {
  // The full-screen map showing the cars shows this one: it keeps to its physics.
  const bool shown_on_map = gMap_mode == 2 && gRace_progress.cars_on_map;
  // last_near_player is renewed by RefreshPlayerDistance, which must therefore run earlier in the
  // same step. With the last near moment at 10000, the car stays physical up to 13000 and may
  // cheat from 13001. Coming near again ends the cheating at once.
  const bool stay = shown_on_map || !ClockAfter(gAI_clock, o->last_near_player + kCheat_after_ms);
  if (stay) {
    if (o->flags & kOpponent_cheating) {
      o->flags &= ~kOpponent_cheating;
      // Only a police car needs its physics restored here, since StartToCheat turns physics off
      // for police alone.
      if (IsPoliceCar(o->car) && !(o->flags & kOpponent_physics_on)) {
        TurnOpponentPhysicsOn(o);
        RebuildActiveCarList();
      }
    }
    return;
  }
  // The flag test keeps the stuck message and the route search to the moment cheating begins, not
  // every step after it.
  if (!(o->flags & kOpponent_cheating)) StartToCheat(o);
}

// The grudge raised by an event: at least 20, plus the aggressiveness step.
void RaiseGrudge(tOpponent_spec* o, int step) {
  // With a step of 30, a grudge of 10 is first lifted to 20 and becomes 50, while a grudge of 90
  // is held at 100.
  SetOpponentGrudge(o, std::min(100, std::max(OpponentGrudge(o), 20) + step));
}

// A car out of the world: one the player knocked out lately is wasted; one
// that fell goes back on the path out of the player's sight.
void HandleOutOfWorld(tOpponent_spec* o) {
  tCar_spec* car = o->car;
  // A contact up to and including 7000 ms ago counts as recent.
  if (!ClockAfter(gAI_clock, car->last_contact_time + 7000)) {
    TurnOpponentPhysicsOff(o);
    // This flag makes ProcessOpponents pass the car over from the next step on, and stops
    // ProcessThisOpponent from running its objective in this one.
    o->flags |= kOpponent_out_of_race;
    MarkCarWasted(car);
    // Row 3 of the matrix is the position, so this drops the car 1000 units in y.
    car->car_master_actor->t.t.mat.m[3][1] -= 1000.0f;
    return;
  }
  // The route is made before NewObjective, because that call runs the race objective's start
  // command straight away.
  StartRandomRoute(o);
  NewObjective(o, kObjective_complete_race);
}

// The event rules: true when one decided.
bool ChooseOnEvent(tOpponent_spec* o, int grudge, int step) {
  tCar_spec* car = o->car;
  tCar_spec* player = PlayerCar();
  const float a = o->aggressiveness;
  const bool police = IsPoliceCar(o->car);
  const bool pursuing = o->objective == kObjective_pursue_and_twat;
  // The rules below run in order and the first that fires ends the choice. A failed roll here
  // falls through to the later rules.
  if ((car->hit_flags & kHit_huge) && o->player_distance < 10.0f) {
    // With an aggressiveness of 0.5 the chance to flee is 35 percent, or 75 when already pursuing.
    // Bolder drivers flee less often.
    const int chance = police ? 20 : static_cast<int>(std::trunc((pursuing ? 100.0f : 60.0f) - 50.0f * a));
    if (PercentageChance(chance)) {
      NewObjective(o, kObjective_run_away);
      return true;
    }
  }
  // For its first 20 seconds a fleeing car ignores the remaining events. Only another huge hit,
  // tested above, can restart the flight and its timer. Returning false still lets ChooseFallback
  // end it sooner.
  if (o->objective == kObjective_run_away && !ClockAfter(gAI_clock, o->objective_start + 20000)) return false;
  // The witnessed flag is cleared at the end of each police step, so a murder can trigger this
  // rule at one step only.
  if (police && (o->flags & kOpponent_witnessed_murder) && o->player_distance < 20.0f && !Pursues(o, player)) {
    RaiseGrudge(o, step);
    NewObjective(o, kObjective_pursue_and_twat, player);
    return true;
  }
  tCar_spec* hitter = car->last_hitter;
  const bool hit_by_player = hitter && hitter->driver == kDriver_local_player;
  if ((car->hit_flags & kHit_big_bang) && hit_by_player && !Pursues(o, hitter)) {
    RaiseGrudge(o, step);
    NewObjective(o, kObjective_pursue_and_twat, hitter);
    return true;
  }
  if (car->last_car_hit && car->last_car_hit->driver == kDriver_local_player && !Pursues(o, player)) {
    RaiseGrudge(o, step);
    NewObjective(o, kObjective_pursue_and_twat, player);
    return true;
  }
  // What follows could only start the pursuit that is already running, so it stops here and leaves
  // a fresh sighting unspent.
  if (Pursues(o, player)) return false;
  // A lighter hit matters only to a driver with a grudge above 20. Opponents start the race at 10,
  // so at first they shrug such hits off. As the grudge already exceeds 20, the floor in
  // RaiseGrudge is not needed.
  if ((car->hit_flags & kHit_hit) && hit_by_player && (!police || o->player_distance < 20.0f) && grudge > 20) {
    SetOpponentGrudge(o, std::min(100, grudge + step));
    NewObjective(o, kObjective_pursue_and_twat, player);
    return true;
  }
  if ((o->flags & kOpponent_spotted) && !(o->flags & kOpponent_spotting_acted)) {
    // Each sighting gets one roll. CheckOpponentVisibility clears this flag when it next sees the
    // player.
    o->flags |= kOpponent_spotting_acted;
    int chance = 0;
    if (police) {
      const tCollision_object* body = player->collision_object;
      const float speed = body ? std::sqrt(Dot(body->velocity, body->velocity)) * kWorld_scale : 0.0f;
      // At a scaled speed of 30 the chance is 45. Below 17.8788 it is negative: a speed of 10
      // gives -29, which the head-on bonus lifts to 21.
      chance = static_cast<int>(std::trunc((speed - 17.8788f) * 3.728811f));
    } else if (gAI_step.pursuing < std::clamp(gProgram_state.difficulty, 0, 2) + 3) {
      // A grudge of 50 with an aggressiveness of 0.5 gives 50 - 20 + 15, or 45 percent.
      chance = static_cast<int>(std::trunc(static_cast<float>(grudge) - 20.0f + 30.0f * a));
    }
    // Head on: the player ahead of this car and coming at it.
    qv_vector3 to_player = {{-o->player_vector.v[0], -o->player_vector.v[1], -o->player_vector.v[2]}};
    // player_vector runs from the player to this car, hence the negation above.
    const float d = std::sqrt(Dot(to_player, to_player));
    // The test on d guards the division when both cars share a position. The player must lie
    // within 30 degrees of this car's heading, and its own heading within 30 degrees of the
    // opposite one.
    if (d > 0.0f && Dot(to_player, car->direction) / d > kCos_30 && Dot(player->direction, car->direction) < -kCos_30)
      chance += 50;
    if (PercentageChance(chance)) {
      RaiseGrudge(o, step);
      NewObjective(o, kObjective_pursue_and_twat, player);
      return true;
    }
  }
  return false;
}

// Runs when no event decided. A car that has already moved is shared out between racing and
// closing in on the player by how many others do each, while a car that has not moved gets its
// opening objective.
void ChooseFallback(tOpponent_spec* o, int must_choose) {
  const int chasing = gAI_step.pursuing + gAI_step.getting_near;
  // Unless a choice is forced, an objective is kept through its first 10000 ms, and for as long as
  // four or more opponents are chasing.
  if (!must_choose && (chasing >= 4 || gAI_clock - o->objective_start < 10001)) return;
  const bool police = IsPoliceCar(o->car);
  if (o->flags & kOpponent_has_moved) {
    if (police) {
      NewObjective(o, kObjective_return_to_start);
    } else if (chasing < 4 && o->player_distance > 5.0f && o->objective != kObjective_get_near_player &&
               o->objective != kObjective_pursue_and_twat) {
      NewObjective(o, kObjective_get_near_player);
    } else if (gAI_step.completing_race < 2 && o->objective != kObjective_complete_race) {
      NewObjective(o, kObjective_complete_race);
    } else if (PercentageChance(static_cast<int>(std::trunc(o->player_distance)) - 15)) {
      NewObjective(o, kObjective_get_near_player);
    } else {
      NewObjective(o, kObjective_complete_race);
    }
    return;
  }
  if (police) {
    NewObjective(o, kObjective_wait_at_start);
  } else if (o->flags & kOpponent_dared) {
    // With an aggressiveness of 0.5 this adds 40, so the starting grudge of 10 becomes 60.
    const float extra = 20.0f + 40.0f * o->aggressiveness;
    SetOpponentGrudge(o, std::min(100, std::max(OpponentGrudge(o), 20) + static_cast<int>(extra)));
    NewObjective(o, kObjective_pursue_and_twat, PlayerCar());
  } else {
    NewObjective(o, kObjective_complete_race);
  }
}

}  // namespace

// Must run before CheckOpponentVisibility and ProcessThisOpponent, which rely on the distance, the
// vector and the last near time set here.
void RefreshPlayerDistance(tOpponent_spec* o) {
  const tCar_spec& player = gProgram_state.player_car;
  for (int i = 0; i < 3; ++i) o->player_vector.v[i] = o->car->pos.v[i] - player.pos.v[i];
  const qv_vector3& v = o->player_vector;
  o->player_distance = std::sqrt(v.v[0] * v.v[0] + v.v[1] * v.v[1] + v.v[2] * v.v[2]);
  if (o->player_distance < gAI_step.out_of_sight_distance) o->last_near_player = gAI_clock;
}

void CheckOpponentVisibility(tOpponent_spec* o) {
  const uint32_t now = gAI_clock;
  if (!ClockAfter(now, o->next_visibility_check)) return;
  // Cleared only when a check is due, so a sighting stays valid until the next one.
  o->flags &= ~kOpponent_spotted;
  const tCar_spec* player = PlayerCar();
  bool may_see;
  if (IsPoliceCar(o->car)) {
    o->next_visibility_check = now + 100 + static_cast<uint32_t>(RandomInt(0, 900));
    // Only a player ahead of the police car: behind it in the car's frame is +z.
    const qv_matrix34& m = o->car->car_master_actor->t.t.mat;
    const qv_vector3 rel = {{player->pos.v[0] - m.m[3][0], player->pos.v[1] - m.m[3][1], player->pos.v[2] - m.m[3][2]}};
    // Row 2 of the matrix is the car's z axis in world space, so a negative dot product puts the
    // player in front.
    const qv_vector3 z_axis = {{m.m[2][0], m.m[2][1], m.m[2][2]}};
    may_see = o->player_distance < 20.0f && Dot(rel, z_axis) < 0.0f;
  } else {
    o->next_visibility_check = now + 4000 + static_cast<uint32_t>(RandomInt(0, 900));
    may_see = o->player_distance < 30.0f;
  }
  // The line of sight is tested last, and only for a player who passed the distance test.
  if (may_see && IsLineOfSightClear(&player->pos, &o->car->pos)) {
    o->flags |= kOpponent_spotted;
    o->flags &= ~kOpponent_spotting_acted;
  }
}

void CheckOpponentRepairs(tOpponent_spec* o) {
  tCar_spec* car = o->car;
  const uint32_t now = gAI_clock;
  if (IsPoliceCar(o->car) || !ClockAfter(now, o->next_repair_check) || !(o->flags & kOpponent_cheating)) return;
  if (o->objective == kObjective_levitate || o->objective == kObjective_knackered || car->wasted) return;
  // The timer moves on before the contact test below, so a car whose repair is not yet due is
  // looked at again in 3 to 5 seconds, not at every step.
  o->next_repair_check = now + 3000 + static_cast<uint32_t>(RandomInt(0, 2000));
  // Every damage unit but the driver's passes the repair's test, so a repair
  // that is due always happens, damaged or not: deliberately, an opponent the
  // player has left alone long enough comes back whole.
  if (!ClockAfter(now, car->last_contact_time + static_cast<uint32_t>(o->repair_interval))) return;
  ResetCarCrush(car);
  SayAboutDriver(o, kRepaired_text);
  // The drawn number is in minutes: a draw of 2 gives 120000 ms.
  o->repair_interval = RandomInt(gGeneral.opponent_repair_min, gGeneral.opponent_repair_max) * 60000;
}

// The checks run from the most final to the least: knackered, out of the world, wasted, frozen,
// events, then the fallback. Each one that applies returns, so at most one new objective is
// started per call.
void ChooseNewObjective(tOpponent_spec* o, int must_choose) {
  tCar_spec* car = o->car;
  const uint32_t now = gAI_clock;
  if (o->objective == kObjective_knackered || (o->flags & kOpponent_knackered_handled)) return;
  if (ClockAfter(now, o->next_out_of_world_check)) {
    o->next_out_of_world_check = now + kOut_of_world_check_ms;
    if (IsCarOutOfWorld(car)) {
      HandleOutOfWorld(o);
      return;
    }
  }
  if (car->wasted) {
    // Set before the objective changes, and tested at the top, so that a wasted car passes through
    // here once and keeps the objective it gets.
    o->flags |= kOpponent_knackered_handled;
    NewObjective(o, car->levitates ? kObjective_levitate : kObjective_knackered);
    return;
  }
  const float factor = IsPoliceCar(o->car) ? gPolice_speed_factor : gOpponent_speed_factor;
  // Must come before the zero-factor test below, or a car that is already frozen would be frozen
  // anew at each step and lose its note of having pursued the player.
  if (o->objective == kObjective_frozen) {
    if (factor == 0.0f) return;
    if (o->flags & kOpponent_was_pursuing)
      NewObjective(o, kObjective_pursue_and_twat, PlayerCar());
    else
      NewObjective(o, kObjective_get_near_player);
    return;
  }
  // A speed factor of zero freezes the whole group. The flag remembers a pursuit of the player, so
  // that it can resume when the factor is no longer zero.
  if (factor == 0.0f) {
    if (Pursues(o, PlayerCar()))
      o->flags |= kOpponent_was_pursuing;
    else
      o->flags &= ~kOpponent_was_pursuing;
    NewObjective(o, kObjective_frozen);
    return;
  }
  // With an aggressiveness of 0.5 an event raises the grudge by 30.
  const int step = static_cast<int>(std::trunc(10.0f + 40.0f * o->aggressiveness));
  // StartRecord marks each car as hit, so the first step leaves the event rules out and ForgetHits
  // then clears the mark.
  if (!gAI_step.first_frame && ChooseOnEvent(o, OpponentGrudge(o), step)) return;
  ChooseFallback(o, must_choose);
}

void NewObjective(tOpponent_spec* o, int type, tCar_spec* pursued) {
  // The finish command must go out before the objective changes, because ProcessObjective picks
  // the routine by the current value.
  if (o->objective != kObjective_none) ProcessObjective(o, ePOC_finish);
  o->objective = type;
  o->objective_start = gAI_clock;
  if (type == kObjective_pursue_and_twat) o->pursued_car = pursued;
  if (int* counter = ObjectiveCounter(type)) ++*counter;
  // Sent last, so that the start command finds the start time and the pursued car already set.
  ProcessObjective(o, ePOC_start);
}

void CompleteObjective(tOpponent_spec* o) {
  // The finished objective stays current until the next step's choice. The flag makes
  // ChooseFallback skip its age and chaser limits.
  o->flags |= kOpponent_must_choose;
  if (int* counter = ObjectiveCounter(o->objective)) --*counter;
}

void ProcessObjective(tOpponent_spec* o, int command) {
  if (o->objective < 0 || o->objective >= static_cast<int>(std::size(kObjective_routines))) return;
  if (tObjective_routine routine = kObjective_routines[o->objective]) routine(o, command);
}

void ProcessThisOpponent(tOpponent_spec* o) {
  tCar_spec* car = o->car;
  SwitchCheating(o);
  CheckOpponentRepairs(o);
  ChooseNewObjective(o, (o->flags & kOpponent_must_choose) != 0);
  // Cleared before the objective runs, so that a CompleteObjective called from the routine below
  // survives to the next step.
  o->flags &= ~kOpponent_must_choose;
  if (gRace_progress.start_countdown > 0 || RaceOver()) car->brake_force = car->collision_object->mass * 10.0f;
  // Only the driving waits for the hold. The choice of objective above is made even for a held
  // car.
  if (!(o->flags & kOpponent_out_of_race) && !gOpponents_stopped && !RaceOver() && ClockAfter(gAI_clock, o->hold_until))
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
  // Happens once per race. DelayOpponentStarts sets released itself, so after a jump start this is
  // not entered and the shorter holds stand.
  if (!gAI_step.released && gRace_progress.start_countdown <= 0) {
    gAI_step.released = 1;
    clear_holds = !gAI_step.jump_started;
  }
  tCar_spec* player = PlayerCar();
  if (player->trail.in_use)
    UpdateTrail(player);
  else
    StartRecordingTrail(player);

  // Recounted from scratch because NewObjective adds to the new objective's count without taking
  // off the old one. Police cars are not recounted, though their new objectives do raise the
  // counts until the next step.
  gAI_step.completing_race = gAI_step.pursuing = gAI_step.getting_near = 0;
  for (int i = 0; i < gOpponent_spec_count; ++i) {
    const tOpponent_spec& o = gOpponent_specs[i];
    if (o.car && !(o.flags & kOpponent_out_of_race))
      if (int* counter = ObjectiveCounter(o.objective)) ++*counter;
  }

  for (int i = 0; i < gOpponent_spec_count; ++i) {
    tOpponent_spec& o = gOpponent_specs[i];
    if (!o.car || (o.flags & kOpponent_out_of_race)) continue;
    // StartRecord set the hold far into the future, so without this the opponents would not set
    // off at the normal start.
    if (clear_holds) o.hold_until = 0;
    RefreshPlayerDistance(&o);
    CheckOpponentVisibility(&o);
    ProcessThisOpponent(&o);
    ForgetHits(o.car);
  }
  for (int i = 0; i < gPolice_spec_count; ++i) {
    tOpponent_spec& o = gPolice_specs[i];
    if (!o.car || (o.flags & kOpponent_out_of_race)) continue;
    if (clear_holds) o.hold_until = 0;
    qv_vector3 home;
    QvVector3Sub(&home, &o.car->pos, &o.home_position);
    // Measured before the police car's step, so its objective routines can use the current
    // distance from home.
    o.home_distance = std::sqrt(QvVector3LengthSquared(&home));
    RefreshPlayerDistance(&o);
    CheckOpponentVisibility(&o);
    ProcessThisOpponent(&o);
    ForgetHits(o.car);
    o.flags &= ~kOpponent_witnessed_murder;
  }
  // The decay step is 3 less the difficulty, so every 5 seconds a grudge loses 3 points at
  // difficulty 0 and 1 at difficulty 2. Opponents out of the race fade too.
  if (ClockAfter(gAI_clock, gAI_step.next_grudge_decay)) {
    gAI_step.next_grudge_decay = gAI_clock + kGrudge_decay_ms;
    for (int i = 0; i < gOpponent_spec_count; ++i)
      SetOpponentGrudge(&gOpponent_specs[i], OpponentGrudge(&gOpponent_specs[i]) - gAI_step.grudge_decay_step);
  }
  RebuildActiveCarList();
  // Reached only by a full step, so the early returns above leave the first step still to come.
  gAI_step.first_frame = 0;
}

void ShowOpponentDebugText(int slot) {
  const tCar_spec* viewed = gGame_flags.viewed_car;
  const tOpponent_spec* o = viewed && viewed->driver == kDriver_opponent ? GetOpponentSpecForCar(viewed) : nullptr;
  if (!o) {
    gHeadup_calls.change_text(slot, "");
    return;
  }
  const int code = o->current_section;
  const int i = code - kSection_code_route;
  const bool entry = i >= 0 && i < o->route_length;
  // Without a valid route entry the raw code stands in for the section number.
  const int section = entry ? o->next_sections[i].section : code;
  const bool trail = code >= kSection_code_trail && code < kSection_code_route;
  // Codes below the route range have no stored direction and show as 1.
  const bool forwards = code < kSection_code_route || (entry && o->next_sections[i].direction);
  char text[128];
  snprintf(text, sizeof text, "%s: obj: %d nsect: %d sect: %d(%d%s)%s%s", viewed->name, o->objective, o->route_length,
           code, section, trail ? "T" : "", forwards ? "1" : "0", o->flags & kOpponent_cheating ? "*" : "");
  gHeadup_calls.change_text(slot, text);
}

// The key holds the kind in its high byte and the record's index in the low one, so the fourth
// police car has kVehicle_police * 256 + 3.
bool IsPoliceCar(const tCar_spec* car) { return (car->car_ID >> 8) == kVehicle_police; }

float CarMass(const tCar_spec* car) { return car->collision_object ? car->collision_object->mass : 0.0f; }
