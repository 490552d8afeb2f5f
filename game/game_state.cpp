// The one game-state record and the race information beside it.
#include "game/game_state.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

// Screens copy the game state aside whole and put it back.
static_assert(std::is_trivially_copyable_v<tProgram_state>);
static_assert(std::is_trivially_copyable_v<tRace_info>);
// The car code treats a physical non-car object as a car through this shared header.
static_assert(offsetof(tNon_car_spec, disabled) == offsetof(tCar_spec, disabled));
static_assert(offsetof(tNon_car_spec, collision_object) == offsetof(tCar_spec, collision_object));
static_assert(offsetof(tNon_car_spec, driver) == offsetof(tCar_spec, driver));
static_assert(offsetof(tNon_car_spec, actor) == offsetof(tCar_spec, car_master_actor));
static_assert(offsetof(tNon_car_spec, car_ID) == offsetof(tCar_spec, car_ID));

tProgram_state gProgram_state;
tRace_info gRace_info;

void ResetGameState() {
  memset(&gProgram_state, 0, sizeof gProgram_state);
  memset(&gRace_info, 0, sizeof gRace_info);
}
