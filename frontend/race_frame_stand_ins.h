// What the race loop and the frame render call of the head-up map,
// palette effects and the movie recorder while those modules
// are not built. Their owners replace them.
#pragma once

#include <cstdint>

struct qv_pixelmap;

// The head-up map.
void SetUpHeadupMap();
void DrawMapOverlay();
void DrawMapContents();
// Palette effects.
void TickPalette();
// The movie recorder (unusable here).
void CaptureMovieFrame(qv_pixelmap* screen, uint32_t frame_period);
