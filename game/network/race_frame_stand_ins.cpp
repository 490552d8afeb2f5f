// Stand-ins for the network game of a race frame.
#include "game/network/race_frame_stand_ins.h"

int32_t gNet_race_running = 0;
