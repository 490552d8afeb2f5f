// The opponents' and police cars' race set-up.
#include "ai/opponents.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_lifecycle.h"
#include "ai/opponent_paths.h"
#include "game/data/general_parameters.h"
#include "game/data/opponents.h"
#include "game/data/render_options.h"
#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/roster/race_cars.h"
#include "platform/platform.h"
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
  if (rows > kMax_opponent_specs) PDFatalError("More than 30 opponents in the race");

  gOpponent_spec_count = 0;
  for (int r = 0; r < race->opponent_count && r < kMax_race_opponents && gOpponent_spec_count < rows; ++r) {
    const tRace_opponent_row& row = race->opponents[r];
    if (row.index < 0 || !row.car) continue;
    const int i = gOpponent_spec_count++;
    tOpponent_spec& o = gOpponent_specs[i];
    o = tOpponent_spec{};
    o.car = row.car;
    o.car->car_ID = static_cast<uint16_t>(kVehicle_opponent * 256 + i);
    o.index = row.index;
    o.next_repair_check = 0;
    o.repair_interval = RandomInt(gGeneral.opponent_repair_min, gGeneral.opponent_repair_max) * 60000;
    o.next_visibility_check = now + 2000 + static_cast<uint32_t>(RandomInt(0, 900));
    o.next_out_of_world_check = now + 500;
    o.objective_start = now;
    o.flags = kOpponent_must_choose | kOpponent_physics_on;
    o.players_section_when_last_calced_full_path = -1;
    o.current_section = -1;
    o.last_struggle_section = -1;
    o.car->last_hit_by = nullptr;
    o.car->last_collision_car = nullptr;
    o.car->last_hit_time = 0;
    o.car->last_contact_time = now;
    o.car->trail.in_use = 0;
    tOpponent* definition = OpponentDefinition(&o);
    const float strength = definition ? static_cast<float>(definition->strength_rating) : 1.0f;
    o.aggressiveness =
        (static_cast<float>(difficulty) * 0.5f + (strength - 1.0f) * 0.25f + (99.0f - rank) / 98.0f) / 3.0f * scale;
    if (definition) definition->grudge = 10;
    if (gRace_car_count < kMax_race_car_list) gRace_car_list[gRace_car_count++] = o.car;
    ZeroControls(o.car);
    o.hold_until = now + kHeld_for_the_start;
  }

  if (gDare_index >= 0)
    for (int i = 0; i < gOpponent_spec_count; ++i)
      if (gOpponent_specs[i].index == gDare_index) gOpponent_specs[i].flags |= kOpponent_dared;
  gDare_index = -1;
  RefreshActiveCarList();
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
  // No police car takes part in a race: the race set-up clears the police
  // start points after the cars are loaded, so there is nobody to set up.
  gPolice_spec_count = 0;
}

void DisposeCopCars() {
  for (int i = 0; i < gPolice_spec_count; ++i) gPolice_specs[i] = tOpponent_spec{};
  gPolice_spec_count = 0;
}
