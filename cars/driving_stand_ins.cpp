// Stand-ins for the modules the driving code calls before they are built.
#include "cars/driving_stand_ins.h"

#include "game/records/car.h"
#include "game/records/program_state.h"

int NetStartHolding() { return 0; }

int32_t gPhysics_frozen = 0;
int32_t gOpponents_stopped = 0;
