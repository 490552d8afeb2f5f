// The car tick's dispatch targets: pedestrian bodies go to the bone library;
// the traffic cars' are stand-ins until the traffic is built.
#include "ai/driving_stand_ins.h"

#include "ai/quilm/quilm.h"
#include "game/records/car.h"
#include "services/game_clock.h"

void PedBodyMoved(void* owner, int value) { QuilmBodyMoved(static_cast<tQuilm_char_instance*>(owner), value); }
int PedBodyHalted(void* owner) { return QuilmBodyHalted(static_cast<tQuilm_char_instance*>(owner)); }
void PedBodyCollided(void* owner, tCollision_object*) {
  QuilmBodyCollided(static_cast<tQuilm_char_instance*>(owner), 0);
}
void MoveMyDroneBaby(tCollision_object*) {}
int MyDroneHathHalteth(tCollision_object*) { return 1; }
void MyDroneHathCollideth(tCollision_object*) {}
void HitPedWithCar(tCollision_object*, tCollision_object*, tCollision_face*, float, const qv_vector3*) {}
void NoteContactWithPlayer(tCar_spec* a, tCar_spec* b) {
  if (a->driver == kDriver_local_player) b->last_contact_time = GetGameTime();
  if (b->driver == kDriver_local_player) a->last_contact_time = GetGameTime();
}
