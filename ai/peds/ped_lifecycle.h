// The pedestrians' start-up, race reset and shutdown, and what the rest of
// the game reads of them.
#pragma once

#include "engine/math/qv_math.h"

struct qv_material;
struct qv_pixelmap;

extern qv_material* gPed_smear_material;    // blood trails
extern qv_pixelmap* gPed_bolt_shade_table;  // electro-bolts
extern int gPed_kill_count;
// Pedestrians removed from play (no ground where they stood, or flung out of
// range while physical): they can no longer be killed, so they are left out
// of the count a race of killing every pedestrian has to reach.
extern int gGone_ped_count;

// Start-up: the bone library with the pedestrians' callbacks, the giblets
// folder, PEDS\SETTINGS.TXT ("Can't open ped settings file" when missing),
// the face caches, GIBSLICK, PEDSMEAR (looked up: without it no blood
// trails are laid) and the bolts' shade table.
void ReadPedSettings();
// Race set-up: empties the caches and the process records and clears the
// counts and every power-up mode of the pedestrians.
void ClearPedsForRace();
// Shutdown: the pedestrians, the bone library's data and the pedestrians' storage.
void ReleasePeds();

int GetPedCount();
int GetPedKillCount();
// The pedestrians still in play: the kill count that ends a race by the
// death of every pedestrian.
int GetPedsLeftToKill();
void PedsAtRaceGo();
// 1 and the position of pedestrian index while it is alive, else 0.
int GetLivePedPosition(int index, qv_vector3* out);
