// Contacts between two bodies of the world.
#include "physics/zolt/zolt_local.h"

int CollideBodies(tCollision_object*, tCollision_object*, tCollision_contact*) {
  // Bodies pass through one another until their shapes are tested in pairs.
  return 0;
}
