// Stand-ins for the flaps, twisting and jointed parts (see the header).
#include "cars/crush/crush_stand_ins.h"

void PushFlapAtImpact(tCar_spec*, qv_actor*, const qv_vector3*, float, int, int32_t) {}
void OpenFlap(qv_actor*, tCar_spec*, float) {}
void CloseFlap(qv_actor*, tCar_spec*) {}
void SwingCarFlaps(tPhysical_head*) {}
int TwistCarFromImpact(tCar_spec*, const tCrush_impact*) { return 0; }
tCollision_object* MakePartFlap(tCar_spec*, qv_actor*, float, int* undone) {
  if (undone) *undone = 0;
  return nullptr;
}
void ProcessJointedParts() {}
void NetSendFlapPart(tCar_spec*, qv_actor*) {}
