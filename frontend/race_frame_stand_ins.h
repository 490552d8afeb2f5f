// What the race loop, the race rules and the frame render call of the
// head-up display, the map, view transitions, palette effects and the movie
// recorder while those modules are not built. The credit awards move the
// credits as the race relies on; nothing is drawn. Their owners replace them.
#pragma once

#include <cstdint>

struct qv_pixelmap;

// Head-up texts and images by key; ChangeHeadupText ignores a negative slot.
int NewImageHeadup(int key, int flashes_per_second, int duration_ms, int image);
void NewAnnouncementHeadup(int n);
void ClearHeadupByKey(int key);
void ChangeHeadupText(int slot, const char* text);
// Credits += amount (its head-up text is not shown yet).
void AwardCredits(int amount);
// Credits -= amount, never below 0: the shortfall (negative), else 0.
int SpendCredits(int amount);
// The head-up drawing of a frame.
void ProcessHeadups(uint32_t t);
void DimHeadupBackdrops();
void DrawDamageIndicators(uint32_t t);
void DrawSpeedometer(uint32_t t);
void DrawSteeringImages();
void DrawPowerupIcons(uint32_t t);
// View transitions: none runs yet.
void ProcessViewTransition();
int ViewTransitionInProgress();
// The head-up map.
void SetUpHeadupMap();
void DrawMapOverlay();
void DrawMapContents();
// Palette effects.
void TickPalette();
// The movie recorder (unusable here).
void CaptureMovieFrame(qv_pixelmap* screen, uint32_t frame_period);
