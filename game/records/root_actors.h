// The top of the game's scene tree, made at start-up: the root, the parent of
// actors kept outside the track's grid and the parent of line actors.
#pragma once

struct qv_actor;

extern qv_actor* gRoot_actor;
extern qv_actor* gMoving_actors_root;
extern qv_actor* gUnrendered_actors_root;

// Makes the three actors (fatal error 3 when one cannot be made).
void CreateRootActors();
// Frees them (for tests).
void DisposeRootActors();
