// What the os layer's own files share about the main window.
#pragma once

#include <SDL.h>

// The main window, or NULL when none is open.
SDL_Window* OsMainWindowHandle();
