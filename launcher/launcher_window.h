// The launcher's dialog on the screen: its controls laid out at two pixels a
// dialog unit, drawn with the engine's pixelmap drawing into a 16-bit picture
// shown in the program's window, and the window's keys, clicks and close
// control handed to the dialog.
#pragma once

#include "engine/pixelmap/qv_pixelmap.h"
#include "launcher/launcher_dialog.h"
#include "os/os.h"

constexpr int kDialog_width = 464;  // 232 x 213 dialog units
constexpr int kDialog_height = 426;

// The enabled control of the dialog at (x, y) of its picture, or 0 for none.
int LauncherControlAt(const tLauncher_dialog* dialog, int x, int y);
// Draws the whole dialog into pm (RGB 5-6-5, at least kDialog_width x kDialog_height).
void LauncherDrawDialog(const tLauncher_dialog* dialog, qv_pixelmap* pm);

// Opens the dialog's window (begins the engine for its drawing); false when
// there is no display to show it on.
bool LauncherCreateWindow();
void LauncherCloseWindow();
// One event of the window, the pointer at (x, y) of the dialog's picture: a
// key or a mouse button interrupts, a left click uses the control under the
// pointer, the close control (or the system's quit) closes the dialog.
void LauncherWndProc(tLauncher_dialog* dialog, const OsEvent& event, int x, int y);
// LauncherRun's pump: takes the window's events into the dialog, brings the
// window forward when another start of the launcher asks, closes the window
// once the dialog is gone and draws it when it changed. False when there is no
// window (any more).
bool LauncherPumpWindow(tLauncher_dialog* dialog, void* arg);
