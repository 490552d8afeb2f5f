// The traffic's and the pedestrians' storage spaces.
#include "ai/ai_storage.h"

tStorage_space gTraffic_storage{};
tStorage_space gPed_storage{};

void CreateTrafficAndPedStorage() {
  InitStorageSpace(0, &gTraffic_storage, 200, 50, 200, 128, 10);
  InitStorageSpace(0, &gPed_storage, 50, 10, 50, 300, 50);
}
