// The game's side of the physics library: starting it with its workspace and
// error handler, and the records the game hands it: the services and the two
// callback records handed to every step. The wiring fills their slots with
// the world's functions (track faces, surface friction, special volumes).
#pragma once

#include "physics/zolt/zolt_types.h"

// The game's physics workspace in bytes (room for the 64-bit records).
constexpr size_t kPhysics_workspace_size = 400000;

// The race's gravity multiplier (1.0 normally; the race set-up and power-ups
// change it). The library reads it every sub-step and never writes it.
extern qv_scalar gGravity_multiplier;
// What the game hands the library beyond the callback records: the gravity
// multiplier above and the special-volume functions of the world.
extern tZolt_game_services gGame_services;

// At start-up: installs PhysicsErrorHandler and hands the library the workspace.
void InitPhysics();
// Called by the race set-up right after ZoltResetWorld; nothing to do.
void PreparePhysicsForRace();
// The library's error callback: raises fatal error 1000 + code with the
// game's own text for the code (the library's text is not used). Never returns.
[[noreturn]] void PhysicsErrorHandler(int code, const char* text);
// The game's text for a library error code (never NULL).
const char* PhysicsErrorText(int code);

extern tWorld_callbacks gWorld_callbacks;
extern tPhysics_callbacks gPhysics_callbacks;
