// Stand-ins for car operations whose own modules are not built yet.
#include "cars/car_stand_ins.h"

#include "game/records/program_state.h"
#include "game/records/race_info.h"

void WeldCarHalves(tCar_spec*) {}
