// Stand-ins for the network players' parking of cars off the world.
#include "game/network/net_car_stand_ins.h"

#include "engine/scene/qv_actor.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"

namespace {

constexpr float kPark_distance = 1000.0f;
constexpr float kParked_x = 500.0f;

// Moves the car's actor by d on each axis (any transform keeps its position in row 3).
void MoveCar(tCar_spec* car, float d) {
  qv_actor* actor = car->car_master_actor;
  if (!actor) return;
  float* t = actor->t.t.mat.m[3];
  for (int a = 0; a < 3; ++a) t[a] += d;
  car->pos = qv_vector3{{t[0], t[1], t[2]}};
}

}  // namespace

void ParkCarOffWorld(tCar_spec* car) {
  if (!car->driver_name[0]) return;
  car->disabled = 1;
  if (car->car_master_actor && car->car_master_actor->t.t.mat.m[3][0] < kParked_x) MoveCar(car, kPark_distance);
}

void UnparkCar(tCar_spec* car) {
  car->disabled = 0;
  if (car->car_master_actor && car->car_master_actor->t.t.mat.m[3][0] > kParked_x) MoveCar(car, -kPark_distance);
}

void NetSendWastedNotice(const tCar_spec*, const tCar_spec*) {}
void NetSetCarPlayerStatus(const tCar_spec*, int) {}
