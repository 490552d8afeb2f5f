// What the race loop, the race rules and the camera call of the network game
// while its players, messages and referee are not built: there are no other
// players, nothing is sent or received. Their owner replaces them.
#pragma once

#include <cstdint>
#include <span>

struct tCar_spec;

// The host's race-running word (2 while the race loop runs).
extern int32_t gNet_race_running;

void NetHostGameTick();
void NetSendRaceOver(int reason);
void NetSendSpecialToAll(int code);
void NetSendSpecialToPlayer(int player, int code, int value);
void UpdateNetHeadupTexts(int displayed_credits);
// The players: their count, cars, names, ranks and checkpoint words; -1 or
// NULL where there is none.
int NetPlayerCount();
int NetFindPlayerOfCar(const tCar_spec* car);
tCar_spec* NetPlayerCar(int player);
const char* NetPlayerName(int player);
int NetPlayerRank(int player);
int32_t* NetPlayerCheckpoints(int player);
// The tagged player of game types 5 and 6 (-1 none), and whether it is us.
int NetTaggedPlayer();
// Makes player the tagged player (the host, after a car-to-car hit).
void NetMakePlayerIt(int player);
int NetIsDesignatedPlayer();
// Our own race is finished while others still race.
int NetLocalRaceFinished();
// Our own player id, and the id of player i of the list (0 when there is none).
uint32_t NetOwnPlayerID();
uint32_t NetPlayerID(int player);
// The car of the player with this id; NULL for an unknown or departed player.
tCar_spec* NetFindCarOfPlayerID(uint32_t id);
