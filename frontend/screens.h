// The front end's screens that the program loop runs: the introduction, the
// main menu, the start-race, grid and network start screens and the loading
// screen. Until the interface screens exist each answers as a player who
// confirms at once would: a new game at the first race with the first
// character, the race started, the grid accepted.
#pragma once

#include <cstdint>

// How the main menu begins a new game at a race (the program loop's BeginGame).
using tBegin_game_hook = void (*)(int race_index);
void SetBeginGameHook(tBegin_game_hook hook);

// The main menu (sets the program state: 2 menu, 3 time-out, 4 race, 6 quit)
// or, with in_race set, the in-race menu (may set the abandon flag).
void RunMainMenu(uint32_t time_out_ms, int in_race);
// Each answers 3 to go on, 0 when cancelled.
int RunStartRaceScreen();
int RunGridScreen();
int RunNetStartSync();

// The network games' car choices (the car-choice table of game/network):
// every opponent's car becomes free, the cars of the options' exclusion not
// allowed (none yet); and a random free car, cars of every availability
// counting twice (-1 when none is free).
struct tNet_options;
void ExcludeCarsForNetGame(const tNet_options* options);
int PickRandomNetCar();
