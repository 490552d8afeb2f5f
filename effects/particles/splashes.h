// Water splashes: what a body's leaving the water means to them.
#pragma once

struct tCollision_object;

// The body has left the water it was in: it raises no more splashes. No
// splash sources are kept yet, so there is nothing to forget.
void MarkOutOfWater(tCollision_object* body);
