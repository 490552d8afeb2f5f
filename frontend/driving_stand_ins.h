// What the driving code shows on the head-up display before the head-up
// display is built; its owner replaces it.
#pragma once

// Queues a head-up text under key for duration_ms in font (-4 or -3);
// returns its slot (none kept yet: -1).
int NewQueueableTextHeadup(int key, int flashes_per_second, int duration_ms, int font, const char* text);
// Shows a head-up text at once (none kept yet: -1).
int NewTextHeadup(int key, int flashes_per_second, int duration_ms, int font, const char* text);

// The head-up map's current mode (0 off, 1 head-up, 2 full screen) and the
// flag that hides it, which the head-up display reads.
extern int gCurrent_map_mode;
extern int gHeadup_map_hidden;
// Moves the head-up map with the camera keys while Shift or Alt is held.
void AdjustHeadupMapByKeys(int shift, int alt);
// The targeted opponent's name shown or hidden; the next opponent targeted.
void ToggleTargetName();
void TargetNextOpponent();
