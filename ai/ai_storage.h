// The storage spaces of the traffic's and the pedestrians' assets, made at
// start-up and emptied by the traffic and pedestrian modules.
#pragma once

#include "services/storage_spaces.h"

extern tStorage_space gTraffic_storage;
extern tStorage_space gPed_storage;

// Makes both spaces with their capacities.
void CreateTrafficAndPedStorage();
