// The game application: its main routine, start-up and the one normal way out.
#pragma once

// Sets the data directory, refuses a partial installation whose CD is
// missing, initialises the application and ends through QuitGame.
void RunGame(int argc, char** argv);
// Starts what the game needs before its loop: the main window, the random
// numbers, the engine and the game's memory classes, the graphics mode.
void InitialiseApplication(int argc, char** argv);
// Opens the screen and its buffers, ready for drawing the race.
void SetUpRenderWindow();
// The program's loop: presents frames until the game is asked to quit.
void DoProgramLoop();
// Ends the program: the engine ends, then the shell's shutdown (exit code 0).
[[noreturn]] void QuitGame();
// Shows screen text text_index centred on a cleared screen. Unless leave is
// set it waits 3000 ms and then restores the screen (outside a race; in a race
// the screen is left cleared).
void ShowMessageScreen(int text_index, int leave);
