// The stand-in for the splashes a car's set-up calls, whose module is not
// built yet; it goes when that module lands.
#pragma once

struct tCollision_object;

// The body has left the water it was in: no splashes are kept yet.
void MarkOutOfWater(tCollision_object* body);
