// The game application: its main routine, start-up in its fixed order, the
// services of the wait loops, the shutdown of a race's subsystems and the one
// normal way out.
#pragma once

// The lifetime flags: the engine has begun (set before its error handler is
// installed), the hybrid renderer has begun, start-up has finished.
extern int gEngine_begun;
extern int gHybrid_begun;
extern int gApplication_initialised;
// The options have been read: quitting writes them again (not before, so
// that an early quit keeps the file as it was).
extern int gOptions_loaded;

// Sets the data directory, refuses a partial installation whose CD is
// missing, initialises the application, runs the program loop and ends
// through QuitGame.
void RunGame(int argc, char** argv);
// Initialises the whole application in its fixed order, from the main
// window to the pedestrians; argc and argv go to the graphics-mode choice.
void InitialiseApplication(int argc, char** argv);
// Ends the program: the closing pictures (a key skips the one shown), the
// options saved, the network ended, the race's cars and track freed, the
// engine ended, then the shell's shutdown (exit code 0). Callable from anywhere.
[[noreturn]] void QuitGame();
// Everything QuitGame does before the shell's shutdown (for tests).
void QuitGameSteps();
// The front end's wait-loop service: input, window events, key commands,
// sound and network.
void ServiceWhileIdle();
// The race loop's service, twice a frame: input (no poll reset), window
// events, network, typed codes.
void ServiceInRace();
// Shuts a race's subsystems down when its set-up is abandoned: debris, the
// replay recording, power-ups, the race fonts, shade-table snapshots, car
// sounds, opponents and pedestrians.
void ShutdownGame();
// Shows screen text text_index centred on a cleared screen. Unless leave is
// set it waits 3000 ms and then restores the screen (outside a race; in a race
// the screen is left cleared).
void ShowMessageScreen(int text_index, int leave);
// The same for any text (logged, and with ROADMANGLER_SCREEN_SHOTS kept as
// the next screen shot); the fatal errors' message screen.
void ShowMessageText(const char* text, int leave);
