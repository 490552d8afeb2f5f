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
// The players' ranks and checkpoint words; 0 or NULL where there is none.
int NetPlayerRank(int player);
int32_t* NetPlayerCheckpoints(int player);
// The tagged player of game types 5 and 6 (-1 none), and whether it is us.
int NetTaggedPlayer();
// Makes player the tagged player (the host, after a car-to-car hit).
void NetMakePlayerIt(int player);
int NetIsDesignatedPlayer();
// Our own race is finished while others still race.
int NetLocalRaceFinished();
// A player's game-type start values: score (100 in type 0, 65535 in type 3,
// else 0), credits from the starting-credits table, respawn and wasted notice cleared.
struct tNet_player;
void InitNetPlayerScore(tNet_player* player);
