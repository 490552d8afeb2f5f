// A network game started from the command line until the front end's network
// screens exist: "-host" hosts a game and waits for a second player, "-join"
// joins the first game found on the local network; the main menu then starts
// the game's race on the sample track as it does for one player.
#pragma once

#include <cstdint>

// How long the host waits for a second player, and the joiner for a game.
constexpr uint32_t kCommand_line_host_wait_ms = 60000;
constexpr uint32_t kCommand_line_find_game_ms = 30000;

// Hosts or joins as the command line asked (nothing without "-host" or
// "-join", and nothing after the first call). Playing alone goes on, with the
// reason logged, when the network cannot start, no game is found or the join
// is refused.
void StartCommandLineNetGame();
// The main menu's new game: the command line's network game is hosted or
// joined first, as the network start screens would, so that the menu's end
// of any earlier game does not leave it; then the game begins at race_index.
void BeginCommandLineGame(int race_index);
