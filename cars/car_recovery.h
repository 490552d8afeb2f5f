// Car recovery and repair: the player's per-frame controls (horn, the
// out-of-world countdown, the repair key), putting a car back on the road
// from its trail of safe positions, and what both cost.
#pragma once

#include <cstdint>

struct tCar_spec;

// A second press of the repair key within this much game time of the last
// repair frame repairs until the car is whole.
constexpr uint32_t kAuto_repair_press_ms = 1200;
// The countdown after which a car out of the world is recovered.
constexpr int32_t kOut_of_world_countdown_ms = 3000;
// How close (squared, world units) the car must stand to its newest trail
// entry, on four wheels, for recovery to take the older entry.
constexpr float kTrail_near_squared = 8.301597f;

// Per race frame outside the replay (from the key commands): the horn, the
// out-of-world countdown, the network recovery fade, the repair key and an
// outstanding recovery request. Returns 0.
int PollCarControls();
// The recovery key (and the in-race menu): ignored while the race is over,
// the car is wasted, a network start holds the cars, a recovery is pending
// or a network fade runs. Single player recovers at the next poll; network
// games set (or cancel) a deadline by game type.
void RequestCarRecovery();
// Per race frame with the race's ms: the network deadline's countdown text
// and its expiry, and other players' cars whose deadline passed vanish.
void TickCarRecovery(uint32_t race_ms);
// A network game parks the local player's car and fades; otherwise RecoverCar.
void RecoverOrParkCar(tCar_spec* car);
// Puts the car back on the road at a trail entry, lifted clear and nudged out
// of the world's faces (at most three placements); it stays at the last
// placement when none frees it.
void RecoverCar(tCar_spec* car);
// 1 when no ground is found under the car (nor with it moved slightly along
// x or z); 0 with a wheel down, in flight mode or in the replay.
int IsCarOutOfWorld(tCar_spec* car);

// What the race loop and the car tick ask: a recovery is requested this
// frame; a network recovery fade runs; its first 500 ms, whose frames are
// drawn but not presented; the fade holds the player's car asleep.
int CarRecoveryRequested();
int NetRecoveryFadeRunning();
int NetRecoveryHidesFrames();
int RecoveryHoldsCar();

// The damage units follow the crush repair: each loses the fraction
// amount / total of its level (none when total is 0). Returns the cost, each
// unit's repaired points times price, rounded.
int RepairDamageUnits(tCar_spec* car, float amount, float total, float price);
// Sells upgrade levels of the car at random (trade-in per level) while the
// credits fall short of price, then spends the price (never below 0).
void PayWithUpgradeSales(tCar_spec* car, int price);

// 1 while the player's car sounds its horn (its control word's horn bit).
int IsHornPressed();
// The horn's own hook: the horn does nothing beyond what the people near the
// car make of it, so this is empty, and nothing calls it.
void HornHook();

// Clears the recovery and repair state (race start, tests).
void ResetCarRecovery();
