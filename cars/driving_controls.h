// The player's driving each frame of live play: random steering and
// transmission faults of a damaged car, the control method that turns the
// steer keys (or the stick) into path curvature, and the trail of safe
// positions that car recovery goes back to.
#pragma once

#include <cstdint>

#include "services/world_scale.h"

struct tCar_spec;

// A control routine: steering (and for some a simple drive force) from the
// car's control word over seconds.
using tControl_routine = void (*)(tCar_spec* car, float seconds);
struct tControl_method {
  tControl_routine routine;  // NULL ends the table
  const char* name;          // shown when the method changes
};
constexpr int kControl_method_count = 5;
// The five methods in order, then a NULL entry.
extern const tControl_method gControl_methods[kControl_method_count + 1];
// The method in use (3, "0.5 Accelerated", at start; kept for the program's life).
extern int gControl_method;
// The lift-off flying mode (set by ToggleLiftOff and the typed code), and
// whether it may be toggled (set only by the typed code).
extern int32_t gFlight_mode;
extern int32_t gLift_off_available;
// Milliseconds towards the next recovery trail entry (never reset between races).
extern uint32_t gRecovery_trail_timer;

void OriginalControls(tCar_spec* car, float seconds);
void AcceleratedSteeringControls(tCar_spec* car, float seconds);
void Accelerated075Controls(tCar_spec* car, float seconds);
// The initial method, and the only one that reads the analogue steering.
void Accelerated05Controls(tCar_spec* car, float seconds);
void NewControls(tCar_spec* car, float seconds);
// The next method (after the last, the first), its name shown for 500 ms. No
// key reaches it.
void CycleControlMethod();

// The percentage chance per frame of period_ms that a fault starts in a unit
// at level (0 at 40 and below): steering trunc(period x (level - 40) x
// 0.0045), transmission the same with 0.006.
int SteeringFaultChance(uint32_t period_ms, int level);
int TransmissionFaultChance(uint32_t period_ms, int level);
// The faults of a damaged steering unit (forced steer bits) and transmission
// (neutral held) at game time now.
void ApplyDrivingFaults(tCar_spec* car, uint32_t period_ms, uint32_t now);
// Squared distance (world units) a new trail entry keeps from every entry.
constexpr float kTrail_spacing_squared = (20 / kWorld_scale) * (20 / kWorld_scale);
// Every 5000 ms (retried every 1000 ms when refused) the car's matrix goes to
// the front of its recovery trail while it stands safely on four wheels.
void UpdateRecoveryTrail(tCar_spec* car, uint32_t period_ms);
// Once per frame of live play, after the keys were read and before the car tick.
void DrivePlayerCar(uint32_t period_ms);
