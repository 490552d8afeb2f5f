// The network game's player list as every module reads it: who is listed,
// our own id, and the player of a car or of an id.
#pragma once

#include <cstdint>

#include "game/net/net_messages.h"
#include "game/net/network.h"

struct tCar_spec;

// ---------------------------------------------------------------- the list
// The list in force: gNet_players[0 .. gNumber_of_net_players - 1] (the host
// first once the host sent it), ours at gThis_net_player_index.
// The host test: this machine hosts the game.
inline bool NetIsHost() { return gNet_mode == eNet_mode_host; }
// Whether item came from the host of the game we joined or are joining.
bool NetItemFromHost(const tNet_received_item& item);
// The number of listed players (0 outside network games).
int NetPlayerCount();
// Our own player id (0 before we have one; set on hosting or joining), the id of list entry i (0 for none).
uint32_t NetOwnPlayerID();
uint32_t NetPlayerID(int player);
// The record of the player with this id, or NULL.
tNet_player* NetFindPlayerOfID(uint32_t id);
// The list index of the player driving car, or -1.
int NetFindPlayerOfCar(const tCar_spec* car);
// The car of list entry i / of the player with this id; NULL for none.
tCar_spec* NetPlayerCar(int player);
tCar_spec* NetFindCarOfPlayerID(uint32_t id);
// The name of list entry i ("" for none).
const char* NetPlayerName(int player);

extern uint32_t gNet_own_player_id;
