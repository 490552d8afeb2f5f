// The opponents' and police cars' race set-up.
#include "ai/opponents.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_lifecycle.h"
#include "ai/opponent_paths.h"
#include "ai/rematerialise.h"
#include "effects/skid_marks.h"
#include "engine/scene/qv_actor.h"
#include "game/data/general_parameters.h"
#include "game/data/opponents.h"
#include "game/data/render_options.h"
#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/roster/race_cars.h"
#include "services/random.h"

tAI_step_state gAI_step;

namespace {

int gDare_index = -1;

// Long enough that only the race start releases the opponents.
constexpr uint32_t kHeld_for_the_start = 268435455;

// The race's rank value as the strength formulas take it.
float RaceRank(const tRace_info* race) {
  return race->rank_required < 10 ? 0.5f : static_cast<float>(race->rank_required);
}

void ZeroControls(tCar_spec* car) {
  car->drive_force = car->brake_force = 0;
  car->curvature = 0;
}

// What an opponent's and a police car's record start a race with: its car
// (numbered car_ID), its repair and out-of-world timers, its first sight of
// the player after first_sight ms and a little more, a choice to make, its
// physics on, its car's collisions forgotten and its controls zeroed, held
// until the race start releases it; the car joins the race's car list.
void StartRecord(tOpponent_spec* o, tCar_spec* car, int car_ID, uint32_t now, uint32_t first_sight) {
  o->car = car;
  car->car_ID = static_cast<uint16_t>(car_ID);
  o->next_repair_check = 0;
  o->repair_interval = RandomInt(gGeneral.opponent_repair_min, gGeneral.opponent_repair_max) * 60000;
  o->next_visibility_check = now + first_sight + static_cast<uint32_t>(RandomInt(0, 900));
  o->next_out_of_world_check = now + 500;
  o->objective_start = now;
  o->flags = kOpponent_must_choose | kOpponent_physics_on;
  o->players_section_when_last_calced_full_path = -1;
  o->current_section = -1;
  o->last_struggle_section = -1;
  car->last_hitter = nullptr;
  car->last_car_hit = nullptr;
  car->last_collision_time = 0;
  car->last_contact_time = now;
  car->hit_flags |= kHit_hit;
  car->trail.in_use = 0;
  if (gRace_car_count < kMax_race_car_list) gRace_car_list[gRace_car_count++] = car;
  ZeroControls(car);
  o->hold_until = now + kHeld_for_the_start;
}

}  // namespace

tOpponent* OpponentDefinition(const tOpponent_spec* o) {
  return o->index >= 0 && o->index < gOpponent_count ? &gOpponents[o->index] : nullptr;
}

void InitOpponents(tRace_info* race) {
  const uint32_t now = gAI_clock;
  const int difficulty = std::clamp(gProgram_state.difficulty, 0, 2);
  gAI_step.next_grudge_decay = now + 10000;
  gAI_step.grudge_decay_step = 3 - difficulty;
  gAI_step.first_frame = 1;
  gAI_step.released = 0;
  gAI_step.jump_started = 0;
  gAI_step.frame_count = 0;

  tCar_spec* player = &gProgram_state.player_car;
  gRace_car_list[0] = player;
  gRace_car_count = 1;

  const float rank = RaceRank(race);
  const float scale = gGeneral.opponent_strength_factor;
  const float level = static_cast<float>(difficulty * 10) - 3.0f * std::trunc((101.0f - rank) * -0.1f);
  gAI_step.big_bang = static_cast<int>(std::trunc(70.0f - level * scale));
  gAI_step.out_of_sight_distance = std::max(45.0f, GetYon() + 10.0f);
  player->trail.in_use = 0;

  // The rows with a car, the player's passed over.
  int rows = 0;
  for (int r = 0; r < race->opponent_count && r < kMax_race_opponents; ++r)
    if (race->opponents[r].index >= 0 && race->opponents[r].car) ++rows;
  if (gNet_mode != eNet_mode_none) rows = 0;
  static_assert(kMax_race_opponents <= kMax_opponent_specs, "every grid row must find an opponent record");

  gOpponent_spec_count = 0;
  for (int r = 0; r < race->opponent_count && r < kMax_race_opponents && gOpponent_spec_count < rows; ++r) {
    const tRace_opponent_row& row = race->opponents[r];
    if (row.index < 0 || !row.car) continue;
    const int i = gOpponent_spec_count++;
    tOpponent_spec& o = gOpponent_specs[i];
    o = tOpponent_spec{};
    o.index = row.index;
    tOpponent* definition = OpponentDefinition(&o);
    const float strength = definition ? static_cast<float>(definition->strength_rating) : 1.0f;
    o.aggressiveness =
        (static_cast<float>(difficulty) * 0.5f + (strength - 1.0f) * 0.25f + (99.0f - rank) / 98.0f) / 3.0f * scale;
    if (definition) definition->grudge = 10;
    StartRecord(&o, row.car, kVehicle_opponent * 256 + i, now, 2000);
  }

  if (gDare_index >= 0)
    for (int i = 0; i < gOpponent_spec_count; ++i)
      if (gOpponent_specs[i].index == gDare_index) gOpponent_specs[i].flags |= kOpponent_dared;
  gDare_index = -1;
  RefreshActiveCarList();
  RebuildActiveCarList();  // at once, though the race is not yet running
}

void DelayOpponentStarts(int seconds) {
  const uint32_t now = gAI_clock;
  auto delay = [&](tOpponent_spec& o) {
    const int drawn = RandomInt(1000, 2500);
    const uint32_t wait = static_cast<uint32_t>(std::min(drawn, std::max(seconds, 0) * 1000));
    if (o.car) ZeroControls(o.car);
    o.hold_until = now + wait;
  };
  for (int i = 0; i < gOpponent_spec_count; ++i) delay(gOpponent_specs[i]);
  for (int i = 0; i < gPolice_spec_count; ++i) delay(gPolice_specs[i]);
  gAI_step.released = 1;
  gAI_step.jump_started = 1;
}

void SetDareOpponent(int index, int flag) {
  if (flag) gDare_index = index;
}

void InitCops() {
  // A police record per start point whose car is listed as a police car (the
  // police cars are loaded with the race's cars); no race calls this, and the
  // race set-up clears the police start points after the cars are loaded.
  const uint32_t now = gAI_clock;
  const int difficulty = std::clamp(gProgram_state.difficulty, 0, 2);
  const float scale = gGeneral.opponent_strength_factor;
  gPolice_spec_count = std::min(gPolice_spec_count, static_cast<int>(gPath_network.police_start_count));
  for (int i = 0; i < gPolice_spec_count; ++i) {
    tOpponent_spec& o = gPolice_specs[i];
    tCar_spec* car = o.car;
    o = tOpponent_spec{};
    o.index = kPolice_index;
    o.aggressiveness =
        (static_cast<float>(difficulty) * 0.5f + (99.0f - RaceRank(&gRace_info)) / 98.0f + 2.25f) / 3.0f * scale;
    o.home_position = gPath_network.police_start_points[i];
    o.home_direction = gPath_network.police_start_directions[i];
    StartRecord(&o, car, kVehicle_police * 256 + i, now, 5000);
  }
  for (int i = 0; i < gPolice_spec_count; ++i) {
    tOpponent_spec& o = gPolice_specs[i];
    qv_matrix34& m = o.car->car_master_actor->t.t.mat;
    for (int k = 0; k < 3; ++k) m.m[3][k] = o.home_position.v[k];
    SetActorLookDirection(o.car->car_master_actor, &o.home_direction);
    TurnOpponentPhysicsOff(&o);
    RematerialiseOpponent(&o, 0.0f);
    ResetCarSkids(o.car);
  }
}

void DisposeCopCars() {
  // Only the records: no race here loads police cars (the start points are
  // cleared once the race's cars are loaded), and a car listed as a police
  // car stays its lister's to dispose of.
  for (int i = 0; i < gPolice_spec_count; ++i) gPolice_specs[i] = tOpponent_spec{};
  gPolice_spec_count = 0;
}
