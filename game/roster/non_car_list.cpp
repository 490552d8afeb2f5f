// The list of active physical non-car objects.
#include "game/roster/non_car_list.h"

// Keeps borrowed pointers packed in the slots below the count, in the order they were added, with
// no check for duplicates.
tNon_car_spec* gActive_non_car_list[kMax_active_non_cars];
int gActive_non_car_count = 0;

int AddActiveNonCar(tNon_car_spec* object) {
  if (!object || gActive_non_car_count >= kMax_active_non_cars) return 0;
  gActive_non_car_list[gActive_non_car_count++] = object;
  return 1;
}

int RemoveActiveNonCar(const tNon_car_spec* object) {
  for (int i = 0; i < gActive_non_car_count; ++i) {
    if (gActive_non_car_list[i] != object) continue;
    // Shifts the later entries down so their order survives: removing B from A, B, C leaves A, C
    // and a null third slot.
    for (int k = i; k + 1 < gActive_non_car_count; ++k) gActive_non_car_list[k] = gActive_non_car_list[k + 1];
    gActive_non_car_list[--gActive_non_car_count] = nullptr;
    return 1;
  }
  return 0;
}

void ClearActiveNonCars() {
  for (tNon_car_spec*& object : gActive_non_car_list) object = nullptr;
  gActive_non_car_count = 0;
}
