// The pictures of a race's set-up: the grid images of its cars, the
// interface cursors and the 41 race pop-up images.
#pragma once

struct qv_pixelmap;
struct tRace_info;

constexpr int kCursor_frames = 4;
constexpr int kCursor_giblet_frames = 18;
constexpr int kRace_popup_count = 41;

// The two four-frame cursor sets (the hand, then the pressed hand) and the giblet frames.
extern qv_pixelmap* gCursor_sets[2][kCursor_frames];
extern qv_pixelmap* gCursor_giblets[kCursor_giblet_frames];
extern qv_pixelmap* gRace_popup_images[kRace_popup_count];

// For every grid row with an opponent whose car has no grid image, loads the
// car's first grid image name (fatal error 57); then the player's car takes
// its image for the player's character (entry 1 or 2), NULL allowed.
void LoadGridImages(tRace_info* info);
void LoadGridImage(tRace_info* info, int row);

// Loads the cursor sets not yet loaded (four frames each from INTRFACE;
// fewer is fatal error 22) and the 18 giblet frames (fatal error 23).
void LoadInterfaceCursors();
// Forgets the two cursor sets.
void ResetInterfaceCursors();
// Frees the two cursor sets and the giblet frames, keeping the services
// alive between the groups.
void FreeInterfaceCursors();
// Forgets the cursors, the giblets and the pop-up images (for tests).
void ResetRaceImages();
// Loads each pop-up image its mode allows (every game, network games only or
// single-player games only); the others are NULL.
void LoadRacePopupImages();
// Frees the pop-up images.
void FreeRacePopupImages();
// The name of pop-up image i and whether a game of the network mode loads it.
const char* RacePopupName(int i);
bool RacePopupWanted(int i, bool network_game);
