// Stand-ins for the effects a car's set-up calls.
#include "effects/car_stand_ins.h"

void StartExplosion(const tExplosion_list*, qv_actor*, const qv_bounds3*, const qv_vector3*) {}
void BurnDamagedCar(tCar_spec*, int, int) {}
void BurnWastedCar(tCar_spec*, int, int) {}
void DouseCarFlames(tCar_spec*) {}
void SmashAllCarParts(tCar_spec*) {}
void ResetCarSmashLevels(tCar_spec*) {}
void RepairPartSmashLevels(tCar_spec*, tCrush_data*) {}
void ResetPartSmashLevels(tCar_spec*, tCrush_data*) {}
void StopCarFlames(tCar_spec*) {}
void ClearCarScorching(tCar_spec*) {}
void SmashNonCarObject(tNon_car_spec*, tCollision_object*, const qv_vector3*, const qv_vector3*) {}
void CreateCollisionSparks(const qv_vector3*, const qv_vector3*, const qv_vector3*, float, tCar_spec*) {}
void CreateCarCrashSparks(const qv_vector3*, const qv_vector3*, const qv_vector3*, tCar_spec*, tCar_spec*) {}
void AddSmokePuff(const qv_vector3*, const qv_vector3*, float, float, int) {}
void MarkOutOfWater(tCollision_object*) {}
