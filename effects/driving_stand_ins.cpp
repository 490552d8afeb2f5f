// Stand-ins for the effects the vehicle model calls.
#include "effects/driving_stand_ins.h"

float SmashAtContact(tCollision_object*, tCollision_face*, float, const qv_vector3*, const qv_vector3*,
                     const qv_vector3*, int, int) {
  return -1;
}
void ProcessQueuedSmashes(int) {}
void LayWheelSkid(tCar_spec*, int) {}
void EmitWheelDust(tCar_spec*, int, uint32_t) {}
