// The drivetrain of the cars that have one (the network players' and the
// local player's): the engine turning the throttle into torque and a drive
// force at the rear wheels, the brakes that ramp up while held, reverse mode,
// and the automatic gearbox shifting between 3000 and 6000 revs.
#pragma once

struct tCar_spec;

// Revs at which the gearbox shifts up and down.
constexpr float kShift_up_revs = 6000.0f;
constexpr float kShift_down_revs = 3000.0f;

// Before the vehicle model, at every physics sub-step of seconds: sets
// drive_force, engine_torque and brake_force, may change revs and gear, and
// exchanges accelerate and brake (bits and analogue values) when the car
// enters or leaves reverse mode.
void UpdateEngineAndBrakes(tCar_spec* car, float seconds);
// After the vehicle model (whose drive_force is then what the rear tyres
// delivered): target_revs, revs, gear and gear_hold. countdown_running keeps
// a car in neutral from engaging a gear.
void StepGearbox(tCar_spec* car, float seconds, int countdown_running);
