// Stand-ins for the effects the vehicle model calls.
#include "effects/driving_stand_ins.h"

void EmitWheelDust(tCar_spec*, int, uint32_t) {}
