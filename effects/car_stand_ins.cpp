// Stand-ins for the effects a car's set-up calls.
#include "effects/car_stand_ins.h"

void BurnDamagedCar(tCar_spec*, int, int) {}
void BurnWastedCar(tCar_spec*, int, int) {}
void DouseCarFlames(tCar_spec*) {}
void StopCarFlames(tCar_spec*) {}
void ClearCarScorching(tCar_spec*) {}
void MarkOutOfWater(tCollision_object*) {}
