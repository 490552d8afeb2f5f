// The car tick's dispatch targets for the traffic cars' bodies: stand-ins
// until the traffic is built.
#include "ai/driving_stand_ins.h"

#include "game/records/car.h"
#include "services/game_clock.h"

void MoveMyDroneBaby(tCollision_object*) {}
int MyDroneHathHalteth(tCollision_object*) { return 1; }
void MyDroneHathCollideth(tCollision_object*) {}
void NoteContactWithPlayer(tCar_spec* a, tCar_spec* b) {
  if (a->driver == kDriver_local_player) b->last_contact_time = GetGameTime();
  if (b->driver == kDriver_local_player) a->last_contact_time = GetGameTime();
}
