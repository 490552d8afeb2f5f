// Stand-ins for the pedestrian and traffic dispatch targets of the car tick.
#include "ai/driving_stand_ins.h"

void PedBodyMoved(void*, int) {}
int PedBodyHalted(void*) { return 1; }
void PedBodyCollided(void*, tCollision_object*) {}
void MoveMyDroneBaby(tCollision_object*) {}
int MyDroneHathHalteth(tCollision_object*) { return 1; }
void MyDroneHathCollideth(tCollision_object*) {}
