// A network game hosted from the command line under a name of its own: the
// game knows the player by that name, and the single-player driver keeps
// the name the options file has for it.
#include "game/flow/command_line_net_game.h"

#include <gtest/gtest.h>

#include "game/flow/wiring.h"
#include "game/net/network.h"
#include "game/network/net_players.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "os/os.h"
#include "platform/platform.h"
#include "services/helpers.h"
#include "support/test_ports.h"

namespace {

TEST(CommandLineNetGame, ItsNameIsTheNetworkNameAndNotTheDriversName) {
  InstallAllHooks();
  gNet_car_hooks = {nullptr, nullptr};  // no car files here
  PDSetNetworkConfigPath("");
  PDNetSetPortRange(TestPortBase(), kPD_port_range);
  OsClockUseStepped(true);  // the host's wait for a second player passes at once
  StrCopyBounded(gProgram_state.player_names[0], "KRUNCHER");
  StrCopyBounded(gProgram_state.net_name, "BOGWART");
  PDReadCommandLine("-host -name Hoster");

  StartCommandLineNetGame();
  EXPECT_EQ(gNet_mode, eNet_mode_host);
  EXPECT_STREQ(gProgram_state.net_name, "Hoster");
  EXPECT_STREQ(gNet_players[0].name, "Hoster");
  EXPECT_STREQ(gProgram_state.player_names[0], "KRUNCHER");

  NetLeaveGame();
  NetShutdown();
  NetResetPlayers();
  PDResetShellState();
  OsClockUseStepped(false);
  PDNetSetPortRange(0, 0);
}

}  // namespace
