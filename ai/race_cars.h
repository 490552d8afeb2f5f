// The cars of a race by vehicle kind: the player's car, the network players',
// the opponents' and the police cars. Until the opponents, network and police
// code fill their own lists, cars are entered here by kind.
#pragma once

struct tCar_spec;

enum : int {
  kVehicle_player = 0,
  kVehicle_net_player = 1,
  kVehicle_opponent = 2,
  kVehicle_police = 3,
  kVehicle_kind_count = 4,
};

// Room for the cars of one kind besides the player's.
constexpr int kMax_cars_per_kind = 32;

// The number of cars of kind: kind 0 is always 1 (the player's car); an
// unknown kind has none.
int GetCarCount(int kind);
// Car index of kind (kind 0: the game state's player car); NULL when there is
// no such car.
tCar_spec* GetCarSpec(int kind, int index);
// Adds car to the list of kind (1 to 3): 1, or 0 when the kind is unknown or
// its list is full.
int AddRaceCar(int kind, tCar_spec* car);
// Empties the lists of kinds 1 to 3.
void ClearRaceCars();

// The cars the physics simulates, which the car tick walks: every car of the
// lists above (the player's first) whose body is in the physics world.
constexpr int kMax_active_cars = 1 + 3 * kMax_cars_per_kind;
extern tCar_spec* gActive_car_list[kMax_active_cars];
extern int gActive_car_count;
// Rebuilds the active-car list (a car was parked or brought back, or the
// players changed).
void RefreshActiveCarList();
