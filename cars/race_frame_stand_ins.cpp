// Stand-ins for the cars of a race frame.
#include "cars/race_frame_stand_ins.h"

tNon_car_spec* MakeNonCarPhysical(qv_actor*) { return nullptr; }
