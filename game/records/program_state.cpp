// The one game-state record, the race information beside it and the network mode.
#include "game/records/program_state.h"

#include <cstring>
#include <type_traits>

#include "game/records/net_mode.h"
#include "game/records/race_info.h"

// Screens copy the game state aside whole and put it back.
static_assert(std::is_trivially_copyable_v<tProgram_state>);
static_assert(std::is_trivially_copyable_v<tRace_info>);

tCar_spec* gCurrent_loading_car = nullptr;
tProgram_state gProgram_state;
tRace_info gRace_info;
eNet_mode gNet_mode = eNet_mode_none;

void ResetGameState() {
  memset(&gProgram_state, 0, sizeof gProgram_state);
  memset(&gRace_info, 0, sizeof gRace_info);
  gNet_mode = eNet_mode_none;
}

void EndRaceState(tRace_state* race) { *race = {}; }
