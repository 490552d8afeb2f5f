// Stand-ins for car operations whose own modules are not built yet.
#include "cars/car_stand_ins.h"

#include "game/records/program_state.h"
#include "game/records/race_info.h"

void ResetCarCrush(tCar_spec* car) { car->pristine = 1; }

void WeldCarHalves(tCar_spec*) {}

void CrushCarRandomly(tCar_spec* car, float) { car->pristine = 0; }
void ResetPlayerCarCrush() { ResetCarCrush(&gProgram_state.player_car); }
