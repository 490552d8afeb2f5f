// The physical non-car objects active in the race (driver 4), which the
// world's sound generators follow.
#pragma once

struct tNon_car_spec;

constexpr int kMax_active_non_cars = 50;

extern tNon_car_spec* gActive_non_car_list[kMax_active_non_cars];
extern int gActive_non_car_count;

// Adds object to the active list: 1, or 0 when the list is full.
int AddActiveNonCar(tNon_car_spec* object);
// Takes object out of the list, closing it up: 1, or 0 when it was not in it.
int RemoveActiveNonCar(const tNon_car_spec* object);
// Empties the list.
void ClearActiveNonCars();
