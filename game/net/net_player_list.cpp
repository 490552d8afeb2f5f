// The lookups of the player list.
#include "game/net/net_player_list.h"

#include <algorithm>

#include "platform/net_transport.h"

// Answers lookups over gNet_players by index, id or car, and gives an empty answer (0, -1, NULL or
// "") when nothing matches. The list lookups bound themselves with ListedCount. NetPlayerCount
// alone also looks at the network mode; the others go by the records and their count.
uint32_t gNet_own_player_id = 0;

namespace {

int ListedCount() { return std::clamp(gNumber_of_net_players, 0, kMax_net_players); }

}  // namespace

int NetPlayerCount() { return gNet_mode != eNet_mode_none ? ListedCount() : 0; }

uint32_t NetPlayerID(int player) { return player >= 0 && player < ListedCount() ? gNet_players[player].id : 0; }

// Id 0 means not set yet; our own list entry's id then stands in.
uint32_t NetOwnPlayerID() { return gNet_own_player_id ? gNet_own_player_id : NetPlayerID(gThis_net_player_index); }

tNet_player* NetFindPlayerOfID(uint32_t id) {
  for (int i = 0; i < ListedCount(); ++i)
    if (gNet_players[i].id == id) return &gNet_players[i];
  return nullptr;
}

int NetFindPlayerOfCar(const tCar_spec* car) {
  // A NULL car must match nobody, or entries without a car would match.
  for (int i = 0; car && i < ListedCount(); ++i)
    if (gNet_players[i].car == car) return i;
  return -1;
}

tCar_spec* NetPlayerCar(int player) {
  return player >= 0 && player < ListedCount() ? gNet_players[player].car : nullptr;
}

bool NetItemFromHost(const tNet_received_item& item) {
  return item.sender && PDNetSameNode(*item.sender, gCurrent_net_game.host_address);
}

tCar_spec* NetFindCarOfPlayerID(uint32_t id) {
  const tNet_player* player = NetFindPlayerOfID(id);
  return player ? player->car : nullptr;
}

const char* NetPlayerName(int player) { return player >= 0 && player < ListedCount() ? gNet_players[player].name : ""; }
