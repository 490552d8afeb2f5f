// The main menu (the front end's five choices, or the in-race menu's eight)
// and the quit confirmation.
#pragma once

#include <cstdint>

#include "frontend/screens/interface_engine.h"

// How the main menu begins a new game at a race (the program loop's BeginGame).
using tBegin_game_hook = void (*)(int race_index);
void SetBeginGameHook(tBegin_game_hook hook);
void BeginGameAt(int race_index);

// The front-end menu (time_out_ms without a key goes back to the
// introduction) or, with in_race set, the in-race menu. Sets the program
// state: 2 menu, 3 introduction, 4 race, 6 quit; the in-race menu may set the
// abandon flag or ask for the car's recovery.
void RunMainMenu(uint32_t time_out_ms, int in_race);
// Asks whether to quit: 1 quit, 0 stay. With restore set, a cancel puts the
// screen and palette back as they were.
int RunQuitScreen(int restore);

// The quit question: quit (choice 0) or cancel (1) by Left and Right, each
// button with its glow, flash and press animations; its opening picture is
// chosen as it runs.
extern tInterface_spec gQuit_spec;
// The front-end menu (its opening, its still and its five buttons' glows,
// flashes and presses) and the in-race menu (its eight buttons').
extern tInterface_spec gFront_end_spec;
extern tInterface_spec gIn_race_spec;

// -1 when timed out, else the choice.
int MainMenuResult(int choice, int mode, int confirmed, int escaped, int timed_out);
int InRaceMenuResult(int choice, int mode, int confirmed, int escaped, int timed_out);
void InRaceMenuStart();
void QuitScreenStart();
int QuitScreenResult(int choice, int mode, int confirmed, int escaped, int timed_out);

// Set when the race was entered from the start-race screen (the in-race menu
// then cannot abandon it).
extern int gRace_entered_from_start_screen;
// Forgets the flag (for tests); the begin-game hook stays installed.
void ResetMainMenu();
