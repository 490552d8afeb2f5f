// Water splashes.
#include "effects/particles/splashes.h"

void MarkOutOfWater(tCollision_object*) {}
