// Stand-ins for twisting and the jointed and detached parts (see the header).
#include "cars/crush/crush_stand_ins.h"

int TwistCarFromImpact(tCar_spec*, const tCrush_impact*) { return 0; }
tCollision_object* MakePartFlap(tCar_spec*, qv_actor*, float, int* undone) {
  if (undone) *undone = 0;
  return nullptr;
}
void ProcessJointedParts() {}
void NetSendFlapPart(tCar_spec*, qv_actor*) {}
void ReattachPart(tCar_spec*, qv_actor*, qv_actor*, tCollision_object*) {}
void CompactCrushPartLists(tCar_crush*) {}
