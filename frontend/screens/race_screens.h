// The screens before a race: the start-race screen with its information
// pages, the race list and the car chooser; the grid, where the player moves
// up or down among the cars of lower rank; and the network start.
#pragma once

#include "frontend/screens/interface_engine.h"

struct tRace_info;

// Each answers 3 to go on, 0 when cancelled (the network start always 3).
int RunStartRaceScreen();
int RunGridScreen();
int RunNetStartSync();
// 1 when a race was chosen (its index stored in *race), 0 when cancelled.
int RunRaceListScreen(int* race, int network, int race_order);
// 1 when a car was chosen (its index in *car).
int RunCarChooser(int network, int* car, int game);

// The screens' interface records, each with its animations: its opening, still and
// closing ones, and its choices' glows, flashes and presses. The network
// start has one for the host before the first race (leave or start), one
// for the host later (leave) and one for a client (leave).
extern tInterface_spec gStart_race_spec;
extern tInterface_spec gRace_list_spec;
extern tInterface_spec gCar_chooser_spec;
extern tInterface_spec gGrid_spec;
extern tInterface_spec gNet_host_start_spec;
extern tInterface_spec gNet_host_again_spec;
extern tInterface_spec gNet_client_start_spec;

// The start-race screen's routines: choice 1 steps the information page
// (the race's picture, its information picture, the rivals' portraits),
// shows the page's animation in the panel and answers 0; others confirm.
int StartRaceConfirm(int* choice, int* mode);
int StartRaceInfoPage();
int EnterInfoArrows(int* choice, int* mode);

// The grid: the opponents' rows sorted by grid value and the player put in
// count - trunc((count - n) x 70 / 100) places from the front, n the rows
// whose value is below the player's rank. Answers the player's place, -1
// when the grid is full.
int PlacePlayerOnGrid(tRace_info* info, int rank);
// The player swaps with the row ahead (only when that row's grid value is
// at least the player's rank) or behind. 1 when it moved.
int MoveUpTheGrid(int* choice, int* mode);
int MoveDownTheGrid(int* choice, int* mode);
int GridCountdownOver(int* choice, int* mode);
// The player's place on the grid, -1 none.
int PlayerGridPlace(const tRace_info* info);

// 1 while a network race's start holds the cars.
int NetStartHolding();
// The network start screen marks every other player not heard from for
// longer than the network's silence limit silent.
void MarkSilentNetStartPlayers();
// The network start screen's drawing, each pass: the start routine's steps
// again and our status ready; the players of the game, each with its car's
// icon, its name (lit when ready) and its status (screen text 77 + status);
// the buttons. When we host and every one of more than one player is ready,
// and a race of this game has run before or the game is full, it sends the
// start grid and the race starts with no button pressed.
void DrawNetStartPlayers(int choice, int mode);

// Forgets the pages, the list's race, the chooser's cars and the network
// start's hold (for tests).
void ResetRaceScreens();
