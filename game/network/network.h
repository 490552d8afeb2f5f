// The network game's own records and message pools, as far as the datagram
// transport needs them: the network mode, the game and player records and
// their list, and the messages it sends and receives; the default network
// name and the calls the program loop makes of the network game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "game/records/net_mode.h"
#include "platform/net_transport.h"

// ---------------------------------------------------------------- mode
// The mode itself is a record the loaders read (game/records/net_mode.h).
static_assert(eNet_mode_host == kPD_net_mode_host);

// ---------------------------------------------------------------- records
// A found or hosted game; it begins with the host's address.
struct tNet_game_details {
  tPD_net_address host_address;
};
// A player of the list; it begins with the player's address.
struct tNet_player {
  tPD_net_address address;
  uint32_t last_heard_time;  // our clock when a message of this player last arrived
};
// The transport reads the address at the start of each record.
static_assert(std::is_standard_layout_v<tNet_game_details> && offsetof(tNet_game_details, host_address) == 0);
static_assert(std::is_standard_layout_v<tNet_player> && offsetof(tNet_player, address) == 0);

constexpr int kMax_net_players = 6;
extern tNet_player gNet_players[kMax_net_players];
extern int gNumber_of_net_players;
extern int gThis_net_player_index;

// ---------------------------------------------------------------- messages
// Pool capacities in bytes; each slot keeps 4 spare bytes after its message.
constexpr uint32_t kNet_min_message_size = 32;
constexpr uint32_t kNet_mid_message_size = 128;
constexpr uint32_t kNet_max_message_bytes = static_cast<uint32_t>(kNet_max_message_size);
constexpr int kNet_min_message_slots = 20;
constexpr int kNet_mid_message_slots = 10;
constexpr int kNet_max_message_slots = 20;

// A message able to hold bytes bytes, header included: from the smallest pool
// that fits and has a free slot (each pool searched round robin from its
// cursor), else from the heap (at least a small message's size). The header
// gets the magic "XP:v", guarantee number 0 and format word 1; byte 29 is
// cleared so the slot is busy until released. NULL when the heap is exhausted
// or bytes is beyond any message.
tNet_message* NetAllocateMessage(uint32_t bytes);
// Called after every send: a message with a guarantee number is kept for its
// acknowledgement (-1); any other is released, '*' into byte 29 (0).
int NetReleaseSentMessage(tNet_game_details* game, tNet_message* message);
// Frees heap messages from the head of their list while they are released.
void NetFreeFinishedHeapMessages();

// What the transport asks of the game: the message pools and the player list.
extern const tPD_net_game_hooks gNet_transport_hooks;

// Allocates the pools (every slot free) and opens the transport. 0 on success, 1 when the transport could not be
// opened.
int NetInitialise();
// Closes the transport when initialised, and frees the pools and heap messages.
void NetShutdown();

// ---------------------------------------------------------------- players
// The network name option becomes the system's user name cut to 9 characters
// (left as it was when there is none).
void NetObtainDefaultName();

// What start-up, the program loop and race set-up call of the network game
// whose layers are not built yet; outside network games each does nothing,
// which is all this system reaches so far.
constexpr int kNet_status_in_menus = 2;
// What the message layer's service runs of the players' side: the join
// list's poll while searching, our status to everybody once a second, the
// silence checks.
void NetPollJoinList();
void NetSendStatusToAll();
void NetCheckSilences();
// Leaves the current network game.
void NetLeaveGame();
// Our own player's status, sent to the others when it changes.
void NetSetPlayerStatus(int status);
// The network scores at race start.
void ResetNetScores();
