// Stand-ins for the network news of wasted cars and recovery statuses.
#include "game/network/net_car_stand_ins.h"

void NetSetCarPlayerStatus(const tCar_spec*, int) {}
