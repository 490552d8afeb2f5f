// Stand-ins for the network game of a race frame.
#include "game/network/race_frame_stand_ins.h"

#include "game/network/network.h"

int32_t gNet_race_running = 0;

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
void NetMakePlayerIt(int) {}
int NetIsDesignatedPlayer() { return 0; }
int NetLocalRaceFinished() { return 0; }

uint32_t NetPlayerID(int player) {
  return player >= 0 && player < gNumber_of_net_players ? PDNetAddressID(gNet_players[player].address) : 0;
}
uint32_t NetOwnPlayerID() { return NetPlayerID(gThis_net_player_index); }
tCar_spec* NetFindCarOfPlayerID(uint32_t id) {
  for (int i = 0; i < gNumber_of_net_players; ++i)
    if (NetPlayerID(i) == id) return NetPlayerCar(i);
  return nullptr;
}
