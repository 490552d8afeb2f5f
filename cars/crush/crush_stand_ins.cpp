// Stand-ins for the jointed and detached parts (see the header).
#include "cars/crush/crush_stand_ins.h"

tCollision_object* MakePartFlap(tCar_spec*, qv_actor*, float, int* undone) {
  if (undone) *undone = 0;
  return nullptr;
}
void ProcessJointedParts() {}
void NetSendFlapPart(tCar_spec*, qv_actor*) {}
void DetachPart(tCar_spec*, tCollision_object*) {}
void ReattachPart(tCar_spec*, qv_actor*, qv_actor*, tCollision_object*) {}
