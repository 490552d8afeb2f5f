// The cars of a race by vehicle kind, the one way every module enumerates
// them: the player's car, the network players', the opponents' and the
// police cars, with the opponents' and police cars' AI records; the race's
// car list and the set of cars the physics simulates this step.
#pragma once

#include <cstdint>

#include "game/records/opponent_spec.h"

struct tCar_spec;

enum : int {
  kVehicle_player = 0,
  kVehicle_net_player = 1,
  kVehicle_opponent = 2,
  kVehicle_police = 3,
  kVehicle_kind_count = 4,  // kinds with cars of their own (drones and non-cars have none here)
};

// Room for the network players' cars besides the player's.
constexpr int kMax_net_cars = 32;
constexpr int kMax_race_car_list = 50;

// The opponents' and police cars' AI records of the race, in set-up order.
extern tOpponent_spec gOpponent_specs[kMax_opponent_specs];
extern int gOpponent_spec_count;
extern tOpponent_spec gPolice_specs[kMax_police_specs];
extern int gPolice_spec_count;

// The race's cars in set-up order, the player's first (cycling the viewed car
// walks it).
extern tCar_spec* gRace_car_list[kMax_race_car_list];
extern int gRace_car_count;

// The number of cars of kind: 0 -> 1; 1 -> the other network players' cars;
// 2 -> the opponents; 3 -> the police; drones (4), non-car objects (5) and
// any other kind -> 0.
int GetCarCount(int kind);
// Car index of kind: 0 -> the player's car (index ignored); 1 -> network
// player index's car; 2 -> opponent index's; 3 -> police car index's. Drones
// (4) answer NULL after the debugger hook, as does any other kind or an index
// out of range.
tCar_spec* GetCarSpec(int kind, int index);
// The driver's name: 0 -> the player's name for the chosen character (the
// network name in a network game); 1 and 2 -> network player index's or
// opponent index's car's driver, "???" without a car; 3 -> "Faceless Cop";
// 4 -> "Innocent Civilian"; NULL for other kinds.
const char* GetDriverName(int kind, int index);
// The AI record of an opponent's or police car (by its car_ID's kind, then by
// the car), or NULL.
tOpponent_spec* GetOpponentSpecForCar(const tCar_spec* car);
// The car of the race opponent whose definition index is index, or NULL.
tCar_spec* GetCarForOpponentIndex(int index);

// Adds car to the cars of kind (1 to 3): 1, or 0 when the kind is unknown or
// its table is full. An opponent or police car gets a fresh record with its
// physics on.
// The car of a car_ID (below 256 the player's own car, else vehicle kind
// id >> 8 and index id & 255); NULL when there is none.
tCar_spec* CarFromReplayID(uint32_t car_ID);
int AddRaceCar(int kind, tCar_spec* car);
// Takes car out of its kind's table and the active-car list (a network
// player's car about to be freed).
void RemoveRaceCar(const tCar_spec* car);
// Empties the tables of kinds 1 to 3, the race's car list and the active list.
void ClearRaceCars();
// Takes every car of kind out of its table and the active-car list.
void ClearRaceCars(int kind);

// The cars the physics simulates, which the car tick walks (the player's
// first); each has its body in the physics world and not_simulated 0.
constexpr int kMax_active_cars = 1 + kMax_net_cars + kMax_opponent_specs + kMax_police_specs;
extern tCar_spec* gActive_car_list[kMax_active_cars];
extern int gActive_car_count;
// Network players' cars nearer than this to the player's car (or the viewed
// car) are simulated on a joined machine.
constexpr float kNet_car_simulation_range = 10.0f;

// An opponent's or police car's body enters the world at the next rebuild.
void TurnOpponentPhysicsOn(tOpponent_spec* o);
// The car's controls and its body's velocities are zeroed; its body leaves
// the world at the next rebuild.
void TurnOpponentPhysicsOff(tOpponent_spec* o);
// Marks the set for rebuilding and, while a race is running, rebuilds it (a
// car was parked or brought back, or the players changed).
void RefreshActiveCarList();
// Rebuilds the set when marked: the player's car unless parked (outside the
// replay); other network players' cars unless parked (when joined, only
// those within range of the player's or the viewed car); every opponent and
// police car with its physics on (all during the replay). A listed car's
// body not yet in the world enters it moving; a body of a driven car
// (opponent, network or local player) in the world but no longer listed
// leaves it. Cars left out get not_simulated 1.
void RebuildActiveCarList();
