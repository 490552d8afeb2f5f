// Stand-ins for the network game of a race frame.
#include "game/network/race_frame_stand_ins.h"

int32_t gNet_race_running = 0;

void NetReceiveMessages() {}
void NetFlushContents() {}
uint8_t* NetGetBroadcastContents(uint8_t, uint8_t) { return nullptr; }
void NetHostGameTick() {}
void NetSendRaceOver(int) {}
void NetSendSpecialToAll(int) {}
void NetSendSpecialToPlayer(int, int, int) {}
void UpdateNetHeadupTexts(int) {}
int NetPlayerCount() { return 0; }
int NetFindPlayerOfCar(const tCar_spec*) { return -1; }
tCar_spec* NetPlayerCar(int) { return nullptr; }
const char* NetPlayerName(int) { return ""; }
int NetPlayerRank(int) { return 0; }
int32_t* NetPlayerCheckpoints(int) { return nullptr; }
int NetTaggedPlayer() { return -1; }
int NetIsDesignatedPlayer() { return 0; }
int NetLocalRaceFinished() { return 0; }
