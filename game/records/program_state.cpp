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
namespace {

// Until a track gives its surface rows, the world's faces have plain friction.
tRace_info FreshRaceInfo() {
  tRace_info info{};
  for (tMaterial_modifiers& row : info.material_modifiers) row.first_value = 1;
  return info;
}

}  // namespace

tRace_info gRace_info = FreshRaceInfo();
eNet_mode gNet_mode = eNet_mode_none;

void ResetGameState() {
  memset(&gProgram_state, 0, sizeof gProgram_state);
  gRace_info = FreshRaceInfo();
  gNet_mode = eNet_mode_none;
}

void EndRaceState(tRace_state* race) { *race = {}; }
