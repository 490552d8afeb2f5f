// The stand-in for the splashes a car's set-up calls.
#include "effects/car_stand_ins.h"

void MarkOutOfWater(tCollision_object*) {}
