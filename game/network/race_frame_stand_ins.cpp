// Stand-ins for the network game of a race frame.
#include "game/network/race_frame_stand_ins.h"

#include <algorithm>
#include <iterator>

#include "game/data/general_parameters.h"
#include "game/network/net_messages.h"
#include "game/network/network.h"

int32_t gNet_race_running = 0;

void NetHostGameTick() {}
void NetSendRaceOver(int) {}
void NetSendSpecialToAll(int) {}
void NetSendSpecialToPlayer(int, int, int) {}
void UpdateNetHeadupTexts(int) {}
int NetPlayerRank(int) { return 0; }
int32_t* NetPlayerCheckpoints(int) { return nullptr; }
int NetTaggedPlayer() { return -1; }
void NetMakePlayerIt(int) {}
int NetIsDesignatedPlayer() { return 0; }
int NetLocalRaceFinished() { return 0; }

void InitNetPlayerScore(tNet_player* player) {
  const int type = gCurrent_net_game.type;
  player->score = type == 0 ? 100 : type == 3 ? 65535 : 0;
  const int index = std::clamp(gCurrent_net_game.options.starting_credits_index, 0,
                               static_cast<int>(std::size(gNet_starting_credits)) - 1);
  player->credits = gNet_starting_credits[index];
  player->respawn_time = 0;
  player->wasted_notice_sent = 0;
}
