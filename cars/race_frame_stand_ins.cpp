// Stand-ins for the cars of a race frame.
#include "cars/race_frame_stand_ins.h"

void TickCarRecovery(uint32_t) {}
int CarRecoveryRequested() { return 0; }
int NetRecoveryFadeRunning() { return 0; }
int NetRecoveryHidesFrames() { return 0; }
tNon_car_spec* MakeNonCarPhysical(qv_actor*) { return nullptr; }
