// The top-level program loop: the introduction, the main menu and the race
// sequence (start-race screen, race set-up, grid, the race); a new game; and
// freeing what a begun game holds. One race runs per program start: the race
// sequence ends the program.
#pragma once

#include <cstdint>

constexpr uint32_t kMain_menu_time_out_ms = 30000;

// The front end's screens the loop runs (tests put scripted ones in their place).
struct tLoop_screens {
  // Sets the program state (2 menu, 3 time-out, 4 race, 6 quit) or the abandon flag.
  void (*main_menu)(uint32_t time_out_ms, int in_race);
  // Each answers 3 to go on, 0 when refused or cancelled.
  int (*start_race)();
  int (*grid)();
  int (*net_start_sync)();
};
// Installs screens (NULL: the front end's); returns the ones replaced.
const tLoop_screens* SetLoopScreens(const tLoop_screens* screens);

// Runs the loop from the introduction; returns only when the state becomes 6
// (the race sequence ends the program before).
void RunTopLevelLoop();
// Starts a new game at race race_index: the race pop-up images, the player's
// starting upgrades, rank, credits and owned car.
void BeginGame(int race_index);
// Leaves a network game and frees what a begun game holds.
void EndCurrentGame();
// Ends the race for every module of the lifetime table: frees the track and
// what points into it, and clears the race's records.
void FreeCurrentTrack();
// A network race after the first (one race runs per program start, so it is
// not reached): with the network service held, the funk slots of the cars
// freed and each player's chosen car loaded (NetLoadRaceCar).
void LoadNetRaceCars();
// With the network service held, disposes of each network player's car
// (DisposeCar; the player keeps its record for the next race's car), frees
// its car in the car-choice table and empties the space the cars were loaded
// into (nothing calls it: the player list disposes of a car as its player
// leaves).
void DisposeNetRaceCars();
