// What the driving code needs of modules that are not built yet, each doing
// the least the driving relies on. Their owners replace them: the race's
// records (start countdown, race over, the camera's latches and key bits),
// crush (split cars), damage snapshots, recovery and the key commands'
// handlers of other Parts.
#pragma once

#include <cstdint>

struct tCar_spec;

// ---------------------------------------------------------------- race state
// 1 while a network race holds the cars for the start.
int NetStartHolding();

// ---------------------------------------------------------------- the car tick
// Debug toggles of the car animation: physics frozen, opponents stopped.
extern int32_t gPhysics_frozen;
extern int32_t gOpponents_stopped;
