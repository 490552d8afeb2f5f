// Hosting or joining a network game from the command line.
#include "game/flow/command_line_net_game.h"

#include "game/data/options.h"
#include "game/flow/program_loop.h"
#include "game/net/net_messages.h"
#include "game/net/network.h"
#include "game/network/net_players.h"
#include "game/records/program_state.h"
#include "os/os.h"
#include "platform/platform.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"

namespace {

constexpr uint32_t kService_pause_ms = 10;

tNet_game_details* gFound_game = nullptr;
bool gStarted = false;

// Runs the network service (and keeps the window answering) until done()
// or ms have passed.
void ServiceUntil(bool (*done)(), uint32_t ms) {
  const uint32_t start = OsClockMs();
  while (!done() && OsClockMs() - start < ms) {
    PDPumpMessages();
    NetService(0);
    OsSleepMs(kService_pause_ms);
  }
}

void Host(tNet_options* options) {
  tNet_game_details* game =
      NetHostGame(gNet_game_type, options, 0, gProgram_state.net_name, gProgram_state.player_character);
  if (!game) {
    DiagnosticPrintf("Network: cannot host a game; playing alone");
    return;
  }
  NetDisposeGameDetails(game);  // the game in play is gCurrent_net_game
  NetResumeService();
  ServiceUntil([] { return NetPlayerCount() >= 2; }, kCommand_line_host_wait_ms);
  DiagnosticPrintf("Network: hosting, %d players, game type %d", NetPlayerCount(), gNet_game_type);
}

void Join() {
  gFound_game = nullptr;
  NetStartProducingJoinList([](tNet_game_details* game) {
    if (gFound_game)
      NetDisposeGameDetails(game);
    else
      gFound_game = game;
  });
  ServiceUntil([] { return gFound_game != nullptr; }, kCommand_line_find_game_ms);
  NetEndJoinList();
  if (!gFound_game) {
    DiagnosticPrintf("Network: no game found; playing alone");
    return;
  }
  const tNet_game_details details = *gFound_game;  // a failed join disposes of it
  const int result = NetJoinGame(gFound_game, -1);
  if (result == 0 || result == kNet_join_car_taken) NetDisposeGameDetails(gFound_game);
  gFound_game = nullptr;
  NetResumeService();
  if (result != 0) {
    gNet_mode = eNet_mode_none;
    DiagnosticPrintf("Network: join refused (%d); playing alone", result);
    ShowMessageScreenAndWait(NetJoinFailureText(details, result));
    return;
  }
  // The game joined is the host's type, as the join screen takes it: our
  // options file's type would give the wrong upgrade columns and spectating.
  gNet_game_type = details.type;
  DiagnosticPrintf("Network: joined, %d players, we are player %d, game type %d", NetPlayerCount(),
                   gThis_net_player_index, gNet_game_type);
}

}  // namespace

void StartCommandLineNetGame() {
  const int start = PDState().net_start;
  if (start == kPD_net_start_none || gStarted) return;
  gStarted = true;
  if (NetInitialise() != 0) {
    DiagnosticPrintf("Network: no transport; playing alone");
    return;
  }
  // As the join screen does with the typed name: the command line's name
  // becomes the network name (the single-player drivers keep theirs).
  if (PDState().net_name[0]) StrCopyBounded(gProgram_state.net_name, PDState().net_name);
  tNet_options* options = &gNet_settings[kCurrent_net_settings];
  *options = gNet_settings[gNet_game_type >= 0 && gNet_game_type < kCurrent_net_settings ? gNet_game_type : 0];
  if (start == kPD_net_start_host)
    Host(options);
  else
    Join();
}

void BeginCommandLineGame(int race_index) {
  StartCommandLineNetGame();
  BeginGame(race_index);
}
