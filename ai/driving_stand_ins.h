// What the car tick's dispatchers hand the pedestrians' bone library and the
// traffic cars before those are built; their owners replace them.
#pragma once

#include "engine/math/qv_math.h"

struct tCollision_object;

// A pedestrian bone body (owner, its bone-library instance) moved, came to
// rest (1 lets it rest) or was hit: handed to the bone library.
void PedBodyMoved(void* owner, int value);
int PedBodyHalted(void* owner);
void PedBodyCollided(void* owner, tCollision_object* other);
// The same for a traffic car's body.
void MoveMyDroneBaby(tCollision_object* body);
int MyDroneHathHalteth(tCollision_object* body);
void MyDroneHathCollideth(tCollision_object* body);

struct tCar_spec;
struct tCollision_face;
// A pedestrian bone body hit by a contact (other body or world face, the
// contact's magnitude, the world point): nothing yet.
void HitPedWithCar(tCollision_object* bone, tCollision_object* other, tCollision_face* face, float magnitude,
                   const qv_vector3* point);
// Two cars touched: when one is the player's car the other's last_contact_time
// takes the game time.
void NoteContactWithPlayer(tCar_spec* a, tCar_spec* b);
