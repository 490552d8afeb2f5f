// Stand-ins for the pedestrian and traffic dispatch targets of the car tick.
#include "ai/driving_stand_ins.h"

#include "game/records/car.h"
#include "services/game_clock.h"

void PedBodyMoved(void*, int) {}
int PedBodyHalted(void*) { return 1; }
void PedBodyCollided(void*, tCollision_object*) {}
void MoveMyDroneBaby(tCollision_object*) {}
int MyDroneHathHalteth(tCollision_object*) { return 1; }
void MyDroneHathCollideth(tCollision_object*) {}
void HitPedWithCar(tCollision_object*, tCollision_object*, tCollision_face*, float, const qv_vector3*) {}
void NoteContactWithPlayer(tCar_spec* a, tCar_spec* b) {
  if (a->driver == kDriver_local_player) b->last_contact_time = GetGameTime();
  if (b->driver == kDriver_local_player) a->last_contact_time = GetGameTime();
}
