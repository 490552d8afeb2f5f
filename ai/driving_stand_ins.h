// What the car tick's dispatchers hand the pedestrians' bone library and the
// traffic cars before those are built; their owners replace them.
#pragma once

struct tCollision_object;

// A pedestrian bone body (owner) moved, came to rest (1 lets it rest) or was hit.
void PedBodyMoved(void* owner, int value);
int PedBodyHalted(void* owner);
void PedBodyCollided(void* owner, tCollision_object* other);
// The same for a traffic car's body.
void MoveMyDroneBaby(tCollision_object* body);
int MyDroneHathHalteth(tCollision_object* body);
void MyDroneHathCollideth(tCollision_object* body);
