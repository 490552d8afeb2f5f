// What the car tick's dispatchers hand the traffic cars before those are
// built; their owner replaces them.
#pragma once

struct tCar_spec;
struct tCollision_object;

// A traffic car's body moved, came to rest (1 lets it rest) or was hit.
void MoveMyDroneBaby(tCollision_object* body);
int MyDroneHathHalteth(tCollision_object* body);
void MyDroneHathCollideth(tCollision_object* body);

// Two cars touched: when one is the player's car the other's last_contact_time
// takes the game time.
void NoteContactWithPlayer(tCar_spec* a, tCar_spec* b);
