// What the driving code uses of the head-up map and the opponent names
// before they are built; their owner replaces them.
#pragma once

// The head-up map's current mode (0 off, 1 head-up, 2 full screen) and the
// flag that hides it, which the head-up display reads.
extern int gCurrent_map_mode;
extern int gHeadup_map_hidden;
// Moves the head-up map with the camera keys while Shift or Alt is held.
void AdjustHeadupMapByKeys(int shift, int alt);
// The targeted opponent's name shown or hidden; the next opponent targeted.
void ToggleTargetName();
void TargetNextOpponent();
