// What the race loop and the frame render call of the head-up map and
// palette effects while those modules are not built. Their owners replace them.
#pragma once

// The head-up map.
void SetUpHeadupMap();
void DrawMapOverlay();
void DrawMapContents();
// Palette effects.
void TickPalette();
