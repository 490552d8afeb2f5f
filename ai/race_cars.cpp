// The cars of a race by vehicle kind.
#include "ai/race_cars.h"

#include <algorithm>
#include <array>

#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "physics/zolt/zolt.h"
#include "services/game_clock.h"

namespace {

// Keeps the cars of a race listed by kind and works out from them which cars the physics
// simulates. Adding a car touches its kind's list alone and removing one leaves its body in the
// world, so RefreshActiveCarList has to run afterwards to bring the active list and the physics
// bodies into line. The player's car is in none of the lists but is read from the game state.
struct tCar_list {
  std::array<tCar_spec*, kMax_cars_per_kind> cars{};
  int count = 0;
};

// Indexed by kind; entry 0 stays empty because ListedKind turns the player's kind away.
std::array<tCar_list, kVehicle_kind_count> gCar_lists;

bool ListedKind(int kind) { return kind > kVehicle_player && kind < kVehicle_kind_count; }

// The car owning body when an opponent, a network player or the local player drives it.
tCar_spec* DrivenCar(tCollision_object* body) {
  // The owner pointer is untyped, and ragdoll bodies store a character there under kinds from 2
  // up, so the kind is tested before the cast.
  if (body->owner_kind != 1 || !body->owner) return nullptr;
  auto* head = static_cast<tPhysical_head*>(body->owner);
  if (head->driver < kDriver_opponent) return nullptr;
  return static_cast<tCar_spec*>(head);
}

bool WithinRange(const tCar_spec* a, const tCar_spec* b, float range) {
  qv_vector3 d;
  QvVector3Sub(&d, &a->pos, &b->pos);
  // Compares squares to spare the root: a range of 10 tests against 100, and a car exactly at the
  // range is outside.
  return QvVector3LengthSquared(&d) < range * range;
}

}  // namespace

int GetCarCount(int kind) {
  if (kind == kVehicle_player) return 1;
  return ListedKind(kind) ? gCar_lists[kind].count : 0;
}

tCar_spec* GetCarSpec(int kind, int index) {
  if (kind == kVehicle_player) return index == 0 ? &gProgram_state.player_car : nullptr;
  if (!ListedKind(kind) || index < 0 || index >= gCar_lists[kind].count) return nullptr;
  return gCar_lists[kind].cars[index];
}

int AddRaceCar(int kind, tCar_spec* car) {
  if (!ListedKind(kind) || !car) return 0;
  tCar_list& list = gCar_lists[kind];
  if (list.count >= kMax_cars_per_kind) return 0;
  list.cars[list.count++] = car;
  return 1;
}

void RemoveRaceCar(const tCar_spec* car) {
  for (int kind = kVehicle_net_player; kind < kVehicle_kind_count; ++kind) {
    tCar_list& list = gCar_lists[kind];
    tCar_spec** end = list.cars.begin() + list.count;
    if (tCar_spec** at = std::find(list.cars.begin(), end, car); at != end) {
      // Closes the gap so that the order is kept: A, B, C without A becomes B, C and an empty
      // slot.
      std::copy(at + 1, end, at);
      list.cars[--list.count] = nullptr;
    }
  }
  for (int i = 0; i < gActive_car_count; ++i)
    if (gActive_car_list[i] == car) {
      std::copy(gActive_car_list + i + 1, gActive_car_list + gActive_car_count, gActive_car_list + i);
      --gActive_car_count;
      break;
    }
}

void ClearRaceCars() {
  gCar_lists = {};
  gActive_car_count = 0;
}

// Each pass takes out the first car, so the count falls until the list is empty.
void ClearRaceCars(int kind) {
  if (!ListedKind(kind)) return;
  while (gCar_lists[kind].count > 0) RemoveRaceCar(gCar_lists[kind].cars[0]);
}

tCar_spec* gActive_car_list[kMax_active_cars];
int gActive_car_count = 0;

void RefreshActiveCarList() {
  // Bodies of driven cars now in the world; those still here at the end
  // belong to cars no longer simulated.
  std::array<tCollision_object*, kZolt_max_bodies> found{};
  int found_count = 0;
  // Stops at the capacity of found, so the array cannot overflow.
  for (tCollision_object* body = ZoltGetFirstBody(); body && found_count < kZolt_max_bodies;
       body = ZoltGetNextBody(body))
    if (const tCar_spec* car = DrivenCar(body)) found[found_count++] = car->collision_object;

  // Lists a car and strikes its body off found by moving the last entry into its place: A, B, C
  // without A leaves C, B. A car without a body is not listed.
  auto include = [&](tCar_spec* car) {
    tCollision_object* body = car->collision_object;
    if (!body) return;
    tCollision_object** end = found.begin() + found_count;
    if (tCollision_object** at = std::find(found.begin(), end, body); at != end) {
      *at = found[--found_count];
    } else {
      ZoltAddBodyMoving(body, nullptr, nullptr, nullptr);
    }
    gActive_car_list[gActive_car_count++] = car;
    car->not_simulated = 0;
  };

  gActive_car_count = 0;
  const bool replay = gGame_clock.replay_playing != 0;
  tCar_spec* player = &gProgram_state.player_car;
  if (!player->disabled || replay) include(player);
  for (int i = 0; i < GetCarCount(kVehicle_net_player); ++i) {
    tCar_spec* car = GetCarSpec(kVehicle_net_player, i);
    // Only a client limits this by distance; otherwise each enabled network car is simulated.
    const bool in_range = gNet_mode != eNet_mode_client || WithinRange(car, player, kNet_car_simulation_range);
    if (!car->disabled && in_range)
      include(car);
    else
      car->not_simulated = 1;
  }
  // Every opponent and police car drives under physics until the opponents
  // keep a physics-off state of their own.
  for (int kind : {kVehicle_opponent, kVehicle_police})
    for (int i = 0; i < GetCarCount(kind); ++i) include(GetCarSpec(kind, i));
  // What no include call struck off belongs to cars no longer listed.
  for (int i = 0; i < found_count; ++i) ZoltRemoveBody(found[i]);
}
