// The car states of a network race: every 80 ms of race time a client sends
// its own car's state to the host and the host sends every car's, the
// movable objects' and the police cars' to everybody; receivers store them
// for the car tick to apply. Also the race clock the states ride on, car
// recoveries and the acknowledgements of crush states.
#pragma once

#include <cstdint>
#include <span>

#include "game/net/net_items.h"

struct tCar_spec;
struct tNet_received_item;

// States go out at most once per this many ms of race time.
constexpr uint32_t kNet_car_state_period_ms = 80;
// The car state item: its fixed head, then the packed body tree.
constexpr uint32_t kNet_car_state_head_size = 52;
// Flags byte of a car state: the blocks that follow the tree.
enum : uint8_t {
  kNet_state_crush_samples = 1,
  kNet_state_twist = 2,
  kNet_state_split_plane = 4,
  kNet_state_wheel_wobble = 8,
};
// A peer's clock this far ahead of ours (ms) or less leaves ours alone.
constexpr uint32_t kNet_clock_tolerance_ms = 10;

// Whether states go out at race time race_ms: not while race_ms is within
// 80 ms after the last send; a clock that went back sends at once. A yes
// makes race_ms the last send.
bool NetCarStatesDue(uint32_t race_ms);
// The sends of one car tick (physics_ms: the physics clock), only in a
// network game and only when due: the race clock to everybody, then as host
// every car in play, the objects and the police cars, as client our own car,
// its recovery and our crush acknowledgements.
void NetSendCarStates(uint32_t physics_ms);
// Builds car's state into item (at least 255 bytes) as host or client: its
// size, or 0 when it cannot be built (no body). A body tree past the 104 bytes
// a state has for it is fatal error 114 "Net contents too big in car object
// data" (the objects' states: 72 bytes, "in non_car object data").
uint32_t NetBuildCarState(tCar_spec* car, uint32_t player_id, uint32_t physics_ms, std::span<uint8_t> item, bool host);

// Stores a car state item into car (head, tree, crush blocks, wobble) and
// marks it pending for the car tick; false, storing nothing, when the tree or
// a block does not fit the item or the car's room.
bool NetStoreCarState(tCar_spec* car, std::span<const uint8_t> item);

// The crush blocks of car's stored state (samples with twist and split plane)
// applied: for the local car whenever they came, for others only when their
// crush sequence differs from the car's.
void ApplyNetCrushState(tCar_spec* car);

// Handlers of the car state (15), non-car state (16), race clock (17),
// recovery (22), police state (28: nothing) and crush acknowledgement (41) items.
void NetReceiveCarState(const tNet_received_item& item);
void NetReceiveNonCarState(const tNet_received_item& item);
void NetReceiveRaceClock(const tNet_received_item& item);
void NetReceiveRecovery(const tNet_received_item& item);
void NetReceivePoliceState(const tNet_received_item& item);
void NetReceiveCrushAcks(const tNet_received_item& item);

// The send timer back to "never sent" (a race begins).
void ResetNetCarStates();
