// The program loop's screens, answering at once until the interface screens exist.
#include "frontend/screens.h"

#include <algorithm>

#include "game/data/opponents.h"
#include "game/data/races.h"
#include "game/drawing/drawing_2d.h"
#include "game/net/net_messages.h"
#include "game/network/net_players.h"
#include "game/network/net_race_start.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "os/os.h"
#include "services/game_clock.h"
#include "services/key_state.h"
#include "services/random.h"

namespace {

constexpr int kGo_on = 3;
constexpr uint32_t kGrid_wait_ms = 10000;

tBegin_game_hook gBegin_game = nullptr;

}  // namespace

void SetBeginGameHook(tBegin_game_hook hook) { gBegin_game = hook; }

void RunMainMenu(uint32_t, int in_race) {
  // The in-race menu carries on with the race.
  if (in_race) return;
  // A new game with the first character at the first race.
  gProgram_state.player_character = 0;
  if (gBegin_game) gBegin_game(0);
  gProgram_state.program_state = kProgram_race_requested;
}

int RunStartRaceScreen() {
  LoadRaceInfo(gProgram_state.current_race, &gRace_info);
  DisposeRaceInfo(&gRace_info);
  return kGo_on;
}

int RunGridScreen() {
  // The grid: the opponents by ascending grid value, the player put in 70 %
  // of the way from the back of those at least as good as the player's rank.
  tRace_info& info = gRace_info;
  const int count = info.opponent_count;
  if (count >= kMax_race_opponents) return kGo_on;
  std::stable_sort(info.opponents, info.opponents + count,
                   [](const tRace_opponent_row& a, const tRace_opponent_row& b) { return a.value < b.value; });
  int below = 0;
  for (int i = 0; i < count; ++i)
    if (info.opponents[i].value < gProgram_state.rank) below = i + 1;
  const int at = count - (count - below) * 70 / 100;
  for (int i = count; i > at; --i) info.opponents[i] = info.opponents[i - 1];
  info.opponents[at] = {.index = -1, .value = gProgram_state.rank, .grid_number = 0, .car = &gProgram_state.player_car};
  info.opponent_count = count + 1;
  return kGo_on;
}

int RunNetStartSync() {
  // The host arranges and sends the grid at once; a client asks for the race
  // state and waits (serving the network) until the grid has come.
  if (gNet_mode == eNet_mode_host) {
    NetArrangeGrid();
    NetSendStartGrid();
  } else if (gNet_mode == eNet_mode_client) {
    if (tNet_message* request = NetBuildMessage(kNet_item_race_state_request, 0))
      NetSendGuaranteedToHost(&gCurrent_net_game, request, nullptr);
    const uint32_t start = OsClockMs();
    while (!gNet_race_start.grid_received && OsClockMs() - start < kGrid_wait_ms) {
      NetService(0);
      OsSleepMs(1);
    }
  }
  return kGo_on;
}

void ExcludeCarsForNetGame(const tNet_options*) {
  for (int i = 0; i < gOpponent_count && i < kNet_max_car_choices; ++i) gNet_car_choices[i] = {};
}

int PickRandomNetCar() {
  int weights = 0;
  const int cars = std::min(gOpponent_count, kNet_max_car_choices);
  const auto weight = [](int i) { return gNet_car_choices[i].state ? 0 : gOpponents[i].availability == 3 ? 2 : 1; };
  for (int i = 0; i < cars; ++i) weights += weight(i);
  if (weights == 0) return -1;
  int pick = RandomInt(0, weights - 1);
  for (int i = 0; i < cars; ++i)
    if ((pick -= weight(i)) < 0) return i;
  return -1;
}
