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
// Takes car out of its kind's list and the active-car list (a network
// player's car about to be freed).
void RemoveRaceCar(const tCar_spec* car);
// Empties the lists of kinds 1 to 3.
void ClearRaceCars();
// Takes every car of kind out of its list and the active-car list.
void ClearRaceCars(int kind);

// The cars the physics simulates, which the car tick walks (the player's
// first); each has its body in the physics world and not_simulated 0.
constexpr int kMax_active_cars = 1 + 3 * kMax_cars_per_kind;
extern tCar_spec* gActive_car_list[kMax_active_cars];
extern int gActive_car_count;
// Network players' cars nearer than this to the player's car are simulated on
// a joined machine.
constexpr float kNet_car_simulation_range = 10.0f;
// Rebuilds the active-car list (a car was parked or brought back, or the
// players changed) and brings the physics world into line with it: the
// player's car unless parked (outside the replay); other network players'
// cars unless parked (when joined, only those within range); every opponent
// and police car. A listed car's body not yet in the world enters it moving;
// a body of a driven car (opponent, network or local player) in the world
// but no longer listed leaves it. Cars left out get not_simulated 1.
void RefreshActiveCarList();
