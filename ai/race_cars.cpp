// The cars of a race by vehicle kind.
#include "ai/race_cars.h"

#include <array>

#include "game/records/program_state.h"
#include "physics/zolt/zolt.h"

namespace {

struct tCar_list {
  std::array<tCar_spec*, kMax_cars_per_kind> cars{};
  int count = 0;
};

std::array<tCar_list, kVehicle_kind_count> gCar_lists;

bool ListedKind(int kind) { return kind > kVehicle_player && kind < kVehicle_kind_count; }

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

void ClearRaceCars() {
  gCar_lists = {};
  gActive_car_count = 0;
}

tCar_spec* gActive_car_list[kMax_active_cars];
int gActive_car_count = 0;

void RefreshActiveCarList() {
  gActive_car_count = 0;
  for (int kind = kVehicle_player; kind < kVehicle_kind_count; ++kind) {
    for (int i = 0; i < GetCarCount(kind); ++i) {
      tCar_spec* car = GetCarSpec(kind, i);
      if (car && car->collision_object && ZoltGetBodyState(car->collision_object) != kZolt_state_none)
        gActive_car_list[gActive_car_count++] = car;
    }
  }
}
