// What the driving code needs of modules that are not built yet, each doing
// the least the driving relies on. Their owners replace them: the race's
// records (start countdown, race over, the camera's latches and key bits),
// crush (split cars), the collision Part's wheel effects and skid sounds, damage
// snapshots, recovery and the key commands' handlers of other Parts.
#pragma once

#include <cstdint>

struct tCar_spec;

// ---------------------------------------------------------------- race state
// 1 while a network race holds the cars for the start.
int NetStartHolding();

// ---------------------------------------------------------------- cars
// A skidding wheel's ground point is marked for its skid mark.
void SetWheelContactPoint(tCar_spec* car, int wheel);
// Tyre sound and smoke for a wheel over its grip by overload on surface row.
void WheelSurfaceEffects(tCar_spec* car, int wheel, float overload, int row);
// Stops the car's tyre sound when it holds one of the two skid-sound slots.
void StopCarSkidSounds(tCar_spec* car);

// ---------------------------------------------------------------- key command handlers
// 1 while a front-end text field is being typed.
int FrontEndTextTyping();

// ---------------------------------------------------------------- the car tick
// Debug toggles of the car animation: physics frozen, opponents stopped.
extern int32_t gPhysics_frozen;
extern int32_t gOpponents_stopped;
