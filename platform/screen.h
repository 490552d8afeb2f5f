// The screen: the "D3D" screen pixelmap, the back screen the 3D view is drawn
// into, the 256-colour menu buffer, and presenting them.
#pragma once

#include <cstdint>

struct qv_pixelmap;

extern qv_pixelmap* gFront_screen;
extern qv_pixelmap* gReal_back_screen;
extern qv_pixelmap* gBack_screen;       // the real back screen (race) or the menu buffer
extern qv_pixelmap* gOffscreen_buffer;  // the menu picture, 8-bit, the screen's size
extern qv_pixelmap* gRender_screen;     // the 3D view a full present copies; the back screen until set
extern qv_pixelmap* gCurrent_palette;   // the screen's 256 entries (PDSetPalette), or NULL
extern int gScreen_depth;
extern int gScreen_pixel_type;

// Switches the other subsystems read for a screen on a 3D card, all on.
struct tCard_settings {
  int track_and_shadows;
  int texture_filtering, antialiasing, perspective;
  int round_texture_sizes, dim_and_round;
  int sky_and_view;
  int depth_effects;
  const char* texture_hints_name[2];
  int render_window_layout;
  int line_effects;
  int cursor_and_replay_keys;
};
extern tCard_settings gCard_settings;

// Puts the screen state (the globals above and the race-mode and
// present-guard flags) back as the program starts, so that tests do not depend
// on one another; frees nothing.
void ResetScreenState();

// Opens the screen device and makes both buffers; a missing screen or back
// screen is an engine failure (fatal through the game's handler).
void PDAllocateScreenAndBack();
void PDSelectRealBackScreen();
void PDSelectOffscreenBackScreen();
int PDIsRaceMode();
void PDFlipBackScreen();
void PDCopyOffscreenToBack(int full);
// Composes the back screen (menu picture doubled, or the 3D view when full)
// and, unless full, flips it to the screen. In race mode while no race runs
// (gGame_clock.race_running) the menu buffer is cleared first.
void PDPresentBackScreen(int full);
// A picture of the real back screen's type laid over the menu picture at x, y
// of the back screen each time the menu picture is composed (a 3D view shown
// in a menu screen); NULL takes it away. The caller keeps it alive until then.
void PDSetMenuOverlay(qv_pixelmap* picture, int x, int y);
// The screen keeps its own 256 entries (gCurrent_palette shows them): these
// copy a palette's entries in, all or first..first + count - 1 cut to the
// 256, and in menu mode show the menu picture again through them at once.
void PDSetPalette(qv_pixelmap* palette);
void PDSetPaletteRange(qv_pixelmap* palette, int first, int count);
// Forgets the screen's entries and gCurrent_palette (tests, whose engine ends
// between them).
void ResetScreenPalette();
// Helpers that nothing calls: a rectangle copy that does nothing when source
// and destination are the same pixelmap, and lines drawn on a pixelmap or on
// the current back screen.
void PDCopyRectangle(qv_pixelmap* dst, int dx, int dy, qv_pixelmap* src, int sx, int sy, int width, int height);
void PDDrawLine(qv_pixelmap* pixelmap, int x1, int y1, int x2, int y2, uint32_t colour);
void PDDrawBackScreenLine(int x1, int y1, int x2, int y2, uint32_t colour);
// Locks the real back screen for direct access; one without pixels is fatal.
void* LockBackScreen();
void UnlockBackScreen();
// 1 from LockBackScreen to UnlockBackScreen.
int BackScreenLocked();
// Writes the back screen to the first free DATA\DUMPnnnn.BMP (0000 to 9999):
// the 8-bit form with the current palette, else the 24-bit form of the real
// back screen. 1 when a file was written, 0 when all exist or it failed.
int DumpScreen();
// Test hook: when the environment variable ROADMANGLER_SCREENSHOT names a
// file, writes the screen (the last frame presented) there as a 24-bit BMP;
// only the first call of a run writes (a bounded race writes its last frame
// before the screens are cleared). A file that cannot be written is fatal
// error 107 ("Can't open '%'").
void PDScreenshotHook();
