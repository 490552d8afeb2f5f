// What start-up, race set-up and shutdown call of the world effects whose
// modules are not built yet: flash sprites, smoke, shadows, depth tables and
// the sky model, debris, skid marks, sparks and the shade-table snapshots.
// Each does what the race flow relies on of it, which so far is nothing
// beyond the camera yon.
#pragma once

// Start-up.
void SetUpFlashSprites();
void InitialiseSmokeAndBlends();
void InitDebrisPieces();

// Race start.
void ClearSmashRepairs();
void ResetExplosions();
void ClearSparks();

// Shutdown of a race.
void RemoveAllDebris();
