// The network game's rules: the seven game types, the host's per-frame
// referee (respawns, scores, eliminations, the winner and championship
// points), the tagged player of the tag games, wasted notices, special events,
// the race-over and tally items, the pause wait and the players' ranking.
#pragma once

#include <array>
#include <cstdint>

#include "game/data/options.h"
#include "game/net/net_items.h"
#include "game/net/net_messages.h"

struct tCar_spec;
struct tNet_player;

// Wasted-notice culprits that are no player.
constexpr int32_t kNet_culprit_self = -1;
constexpr int32_t kNet_culprit_not_player = -2;

constexpr int32_t kNet_out_score = 1000000;  // +-: the player is out
constexpr uint32_t kNet_respawn_delay = 5000;
constexpr uint32_t kNet_wasted_announce_delay = 500;
constexpr uint32_t kNet_tag_hold_ms = 500;
constexpr uint32_t kNet_respawn_announce_ms = 2000;  // after our car is put back on the track
constexpr uint32_t kNet_reset_stamp_ahead_ms = 100;  // a respawned car's reset stamp: the physics clock + this
// Championship points by a place (0 first) or by the number of others still in.
constexpr std::array<int32_t, 6> kNet_championship_points = {10, 6, 4, 3, 2, 1};

// The rules' own state, reset at race start.
struct tNet_scoring {
  int tagged = -1;           // index of the tagged player; -1 none
  int previous_tagged = -1;  // host: who may not take the tag straight back
  uint32_t tag_change_time = 0;
  int32_t points_target = 0;  // the score that wins a type-2 game
  int start_announced = 0;
  uint32_t respawn_announce_time = 0;  // 0: none due
  // The last wasted notice shown, for the four-part text of a mutual wasting.
  uint32_t last_notice_time = 0;
  uint32_t last_victim_id = 0;
  uint32_t last_culprit_id = 0;
  int last_notice_valid = 0;
  uint32_t we_wasted_time = 0;  // when our car wasted somebody / was wasted
  uint32_t we_were_wasted_time = 0;
  int tallies_changed = 0;  // the screens that show tallies read and clear it
  int pause_showing = 0;
  int pause_armed = 1;      // cleared by the unpause
  int local_race_over = 0;  // we are out while the others race on
};
extern tNet_scoring gNet_scoring;

// The network game's race-running word: 1 once a game begins, 2 while the
// host's race loop runs, 0 when it has ended.
extern int32_t gNet_race_running;

// The credits a player starts the game's races with, and has again when its
// car is put back: the starting-credits table by the game's option.
int NetStartingCredits();
// The score, credits and respawn of a player at the start of a race: score
// 100 in type 0, 65535 in type 3, else 0; credits from the starting-credits
// table by the game's option.
void InitNetPlayerScore(tNet_player* player);
// Every player's score, the tag and the announcements (race start); the
// type-2 target from the game's option set.
void ResetNetScores();

// Host, every race frame: the referee, then the scores to everybody.
void NetHostGameTick();
// Host: the per-frame rules of the game type.
void NetRefereeFrame();
// Host: the game ends with player index the winner.
void NetGameWon(int index);
// Host, after a player left the game: in the game types whose last player in
// wins, the players that remain are counted again (one still in wins; none
// ends the game for all) while our race runs.
void NetRefereeDeparture();

// Tagging (types 5 and 6). NetMakePlayerIt: a contact passes the tag to the
// player, unless it changed hands within 500 ms or would go straight back.
void NetMakePlayerIt(int player);
void NetSetItPlayer(int player);
void NetChooseNewIt(int excluded);
// The tagged player, and whether it is us.
int NetTaggedPlayer();
int NetIsDesignatedPlayer();
// Our own race is finished (we are out) while others still race.
int NetLocalRaceFinished();

// The sends of the rules' items: guaranteed special events; race over to every
// other player (clearing the all-ready wait); a wasted notice for the victim's
// car, culprit rammer (NULL: the car wasted itself, a car of no player:
// not a player).
void NetSendSpecialToAll(int code, std::array<int32_t, 4> values = {});
void NetSendSpecialToPlayer(uint32_t player_id, int code, std::array<int32_t, 4> values = {});
void NetSendSpecialToHost(int code, std::array<int32_t, 4> values = {});
void NetSendRaceOver(int reason);
void NetSendWastedNotice(const tCar_spec* victim, const tCar_spec* rammer);

// Handlers of items 9, 23, 24, 26 and 29 (in the message layer's table).
void NetReceiveRaceOver(const tNet_received_item& item);
void NetReceiveScoresItem(const tNet_received_item& item);
void NetReceiveScores(int32_t value);
void NetReceiveWastedNotice(const tNet_received_item& item);
void NetHandleSpecial(const tNet_received_item& item);
void NetReceiveTallies(const tNet_received_item& item);

// Ranks the players into their scoreboard positions (racing players by their
// score, those out by the order they went out, absent ones last); with
// rank_only 0 also draws the scoreboard.
void RankNetPlayers(int rank_only);

// The player's score word, for the race's checkpoint rules; NULL when none.
int32_t* NetPlayerCheckpoints(int player);
// The player's scoreboard position.
int NetPlayerRank(int player);
