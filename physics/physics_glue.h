// The game's side of the physics library: starting it with its workspace and
// error handler, the world callbacks that supply track faces and surface
// friction, and the two callback records handed to every step.
#pragma once

#include "physics/zolt/zolt_types.h"

// The game's physics workspace in bytes (room for the 64-bit records).
constexpr size_t kPhysics_workspace_size = 400000;

// The race's gravity multiplier (1.0 normally; the race set-up and power-ups
// change it). The library reads it every sub-step and never writes it.
extern qv_scalar gGravity_multiplier;
// What the game hands the library beyond the callback records: the gravity
// multiplier above and the special-volume functions of the world.
extern const tZolt_game_services gGame_services;

// At start-up: installs PhysicsErrorHandler, hands the library the workspace
// and installs gGame_services.
void InitPhysics();
// Called by the race set-up right after ZoltResetWorld; nothing to do.
void PreparePhysicsForRace();
// The library's error callback: raises fatal error 1000 + code with the
// game's own text for the code (the library's text is not used). Never returns.
[[noreturn]] void PhysicsErrorHandler(int code, const char* text);
// The game's text for a library error code (never NULL).
const char* PhysicsErrorText(int code);
// World slot 3: the track faces touching the query box, from the grid cells
// around it (one cell more on each side) and the track's additional actor,
// at most capacity of them. Returns the count written.
int FindFacesInBox(tFace_query_box* query, tCollision_face* faces, int capacity, tWorld_callbacks* callbacks);
// World slot 6: the friction scalar of the face's surface row (chosen by the
// first character of its material's name: '0' to '9' rows 1 to 10, else 0).
qv_scalar GetFaceFriction(tCollision_face* face);

extern tWorld_callbacks gWorld_callbacks;
extern tPhysics_callbacks gPhysics_callbacks;
