// The head-up display's slots and pictures, as far as start-up and race
// set-up use them.
#pragma once

// Clears the head-up slots and loads the head-up pictures.
void LoadHUDImages();
// Removes the head-up pictures from the texture registry and frees them.
void FreeHUDImages();
// Frees every slot and resets the message queue and the award sums.
void ClearAllHeadups();
// A head-up text in the slot of key (duration -1: no time-out); the slot, or
// -1 when none was taken.
int NewQueueableTextHeadup(int key, int flashes_per_second, int duration_ms, int font, const char* text);
