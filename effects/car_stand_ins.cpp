// Stand-ins for the effects a car's set-up calls.
#include "effects/car_stand_ins.h"

void ResetCarSkids(tCar_spec*) {}

void ChangeCarTexturingLevel(tStorage_space*, int, int) {}
