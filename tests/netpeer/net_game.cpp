// A network game's players in a small program, for the flood test: the game's
// own hosting, joining and service over the real transport, without the race.
//   net_game host|join PORT_BASE PORT_COUNT STOP_FILE MAX_MS
// The host hosts and serves until the joiner has come and gone (or MAX_MS);
// once STOP_FILE exists it prints its state ("host: state ..."), which the
// script compares with the state printed when the joiner came. The joiner
// finds and joins the game, serves until STOP_FILE exists, prints whether it
// is still in the game and leaves. Each exits 0 when its side went as expected.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/data/opponents.h"
#include "game/flow/wiring.h"
#include "game/net/net_messages.h"
#include "game/net/network.h"
#include "game/network/net_players.h"
#include "game/records/program_state.h"
#include "os/os.h"
#include "platform/platform.h"
#include "services/helpers.h"

namespace {

constexpr int kCars = 4;
tOpponent gCars[kCars];
tNet_game_details* gFound = nullptr;
OsFileInfo gInfo;

// The host's view of the game: every player's id, name, status and chosen
// car, and the car-choice table.
std::string State() {
  std::string state = std::to_string(NetPlayerCount());
  for (int i = 0; i < NetPlayerCount(); ++i) {
    const tNet_player& p = gNet_players[i];
    char entry[80];
    snprintf(entry, sizeof entry, " %08x/%s/%d/%d", p.id, p.name, p.status, p.car_index);
    state += entry;
  }
  state += " cars";
  for (int i = 0; i < kCars; ++i) state += " " + std::to_string(gNet_car_choices[i].state);
  return state;
}

bool Serve(uint32_t deadline) {
  NetService(0);
  OsSleepMs(1);
  return static_cast<int32_t>(deadline - OsClockMs()) > 0;
}

int Host(const char* stop_file, uint32_t deadline) {
  tNet_options options{};
  options.open_game = 1;
  tNet_game_details* game = NetHostGame(0, &options, 0, "FLOODHOST", 0);
  if (!game) return 1;
  NetDisposeGameDetails(game);
  NetResumeService();
  printf("host %08x: hosting\n", NetOwnPlayerID());
  bool joined = false;
  bool reported = false;
  while (Serve(deadline)) {
    if (!joined && NetPlayerCount() == 2) {
      joined = true;
      printf("host: joined state %s\n", State().c_str());
    }
    if (joined && !reported && OsStat(stop_file, &gInfo)) {
      reported = true;
      printf("host: state %s\n", State().c_str());
      printf("host: joiner last heard %u ms ago; %u datagrams dropped by the transport\n",
             OsClockMs() - gNet_players[1].last_heard_time, PDNetDroppedCount());
    }
    if (reported && NetPlayerCount() == 1) {
      printf("host: the joiner left\n");
      return 0;
    }
  }
  printf("host: out of time (%d players)\n", NetPlayerCount());
  return 1;
}

int Join(const char* stop_file, uint32_t deadline) {
  NetStartProducingJoinList([](tNet_game_details* game) {
    if (gFound)
      NetDisposeGameDetails(game);
    else
      gFound = game;
  });
  while (!gFound && Serve(deadline)) {}
  NetEndJoinList();
  if (!gFound) return 1;
  const int result = NetJoinGame(gFound, -1);
  if (result != 0) {
    printf("join: refused %d\n", result);
    return 1;
  }
  NetDisposeGameDetails(gFound);
  NetResumeService();
  printf("join %08x: joined, %d players\n", NetOwnPlayerID(), NetPlayerCount());
  while (!OsStat(stop_file, &gInfo) && Serve(deadline)) {}
  const bool still_in = NetPlayerCount() == 2 && !NetHostEndedGame() && gNet_mode == eNet_mode_client;
  printf("join: %s the game (%d players)\n", still_in ? "still in" : "no longer in", NetPlayerCount());
  NetLeaveGame();
  return still_in ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 || (strcmp(argv[1], "host") != 0 && strcmp(argv[1], "join") != 0)) {
    fprintf(stderr, "usage: net_game host|join PORT_BASE PORT_COUNT STOP_FILE MAX_MS\n");
    return 2;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);  // the script watches the lines as they come
  PDNetSetPortRange(static_cast<uint16_t>(atoi(argv[2])), atoi(argv[3]));
  InstallAllHooks();
  gNet_car_hooks = {};  // players without cars: no race is loaded
  gOpponents = gCars;
  gOpponent_count = kCars;
  StrCopyBounded(gProgram_state.player_names[0], argv[1]);
  if (NetInitialise() != 0) {
    fprintf(stderr, "net_game: the transport did not open\n");
    return 1;
  }
  const uint32_t deadline = OsClockMs() + static_cast<uint32_t>(atoi(argv[5]));
  const int result = strcmp(argv[1], "host") == 0 ? Host(argv[4], deadline) : Join(argv[4], deadline);
  fflush(stdout);
  NetResetPlayers();
  NetShutdown();
  gOpponents = nullptr;
  gOpponent_count = 0;
  return result;
}
