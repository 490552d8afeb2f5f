// What the os layer's own files share about the main window.
#pragma once

#include <SDL.h>

// The main window, or NULL when none is open.
SDL_Window* OsMainWindowHandle();

// Starts the video system, or counts one more use of it while it runs; each
// true answer is ended by one SDL_QuitSubSystem(SDL_INIT_VIDEO). The
// connection to a named display fails now and then at once, and the video
// library then falls back to drawing off screen, where no one sees a window:
// such a start is tried again a few times before the fallback is accepted.
bool OsStartVideo();

// Whether a quit signal (TERM or INT) has come since the program began
// watching for them, taken by a poll or not.
bool OsQuitSignalReceived();
