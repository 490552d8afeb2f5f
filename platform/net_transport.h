// The datagram transport of network games: one non-blocking UDP socket, the
// networks to look for games on (NETWORK.INI), the discovery of hosted games,
// and sending and receiving the game's messages. The message layer above owns
// every message buffer and the player records; it lends them through the
// hooks below.
//
// Each game binds the first free UDP port of a small range that starts at the
// socket number. "Broadcasting" to a network sends to every port of that range:
// on the local network (number 0) at 127.0.0.1 and at the broadcast address of
// each of the machine's interfaces, on another network at the IPv4 broadcast
// address that its number spells (C0A801FF is 192.168.1.255). A game's own
// address is the machine's address on its network (loopback on a machine
// with none), and a game on this machine is known by that address whichever
// of the machine's addresses it answers from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/net_wire.h"

// The game's records. Each begins with its tPD_net_address (the game checks
// that where it defines them), which is all the transport reads or writes.
struct tNet_game_details;
struct tNet_player;

// What the transport takes from the message layer.
struct tPD_net_game_hooks {
  // A message able to hold bytes bytes, or NULL.
  tNet_message* (*allocate_message)(uint32_t bytes);
  // Takes a message back after sending; 0 released, -1 kept for acknowledgement.
  int (*release_sent_message)(tNet_game_details* game, tNet_message* message);
  // The network mode; 2 while this machine hosts a game.
  int (*network_mode)();
  // The player list: its length, the local player's own index, entry i.
  int (*player_count)();
  int (*own_player_index)();
  tNet_player* (*player)(int index);
};
constexpr int kPD_net_mode_host = 2;
// Installs the hooks (copied); NULL removes them. Without hooks nothing can be
// received or sent.
void PDNetSetGameHooks(const tPD_net_game_hooks* hooks);
// The hooks in force, or NULL.
const tPD_net_game_hooks* PDNetGetGameHooks();

// The address a record begins with.
inline tPD_net_address* PDNetGameAddress(tNet_game_details* game) { return reinterpret_cast<tPD_net_address*>(game); }
inline tPD_net_address* PDNetPlayerAddress(tNet_player* player) { return reinterpret_cast<tPD_net_address*>(player); }

// ---------------------------------------------------------------- configuration
constexpr uint16_t kPD_default_socket = 0x2FFE;
constexpr int kPD_max_networks = 16;
struct tPD_net_config {
  uint16_t socket_number;
  bool socket_configured;               // IPXSocket was read
  uint32_t networks[kPD_max_networks];  // the local network first
  int network_count;
};
// Reads NETWORK.INI at path (section [Network]): IPXSocket in hex, cut to its
// low 16 bits (default 2FFE, also when the value does not read) and Network1 to
// Network15 in hex, each added after local_network in key order unless equal
// to it. A NULL path reads nothing.
tPD_net_config PDNetReadConfig(const char* path, uint32_t local_network);
// Reads one hex number as "%x" does (blanks, an optional 0x, digits up to the
// first other character); false when there is no digit or it exceeds 32 bits.
bool PDNetReadHex(const char* text, uint32_t* value);

// Ports the game binds and broadcasts to: count ports from base; base 0 (the
// default) starts at the socket number. For tests and test programs.
constexpr int kPD_port_range = 8;
void PDNetSetPortRange(uint16_t base, int count);

// ---------------------------------------------------------------- the transport
// Opens the socket: reads the network configuration (the path of the shell),
// binds the first free port of the range and finds the local address.
// Returns 0, or -1 when no socket could be set up.
int PDNetInitialise();
// Closes the socket when open; returns 0.
int PDNetShutdown();
// Bytes the platform needs in front of a message: none.
int PDNetGetHeaderSize();

// The join list: hosts that answered the discovery request, at most 16, each
// forgotten 10000 ms after its last answer. Allocation failure is fatal.
constexpr int kPD_max_join_games = 16;
constexpr uint32_t kPD_join_expiry_ms = 10000;
constexpr uint32_t kPD_request_interval_ms = 3000;
void PDNetStartProducingJoinList();
void PDNetEndJoinList();
// Index 0 first drops expired hosts and, at most once every 3000 ms, sends the
// request to every network. Every call takes the waiting datagrams, adding or
// refreshing the hosts that replied. Returns 1 with the host's address copied
// into the game record when there is an entry at index, else 0.
int PDNetGetNextJoinGame(tNet_game_details* game, int index);

// Hands back the local address as the hosted game's address; returns 1.
int PDNetHostGame(tNet_game_details* game, const tPD_net_address** address);
// Nothing to do over datagrams: each only logs its name.
int PDNetJoinGame(tNet_game_details* game, const char* player_name);  // 0
void PDNetLeaveGame(tNet_game_details* game);
void PDNetHostFinishGame(tNet_game_details* game);
void PDNetDisposeGameDetails(tNet_game_details* game);
void PDNetDisposePlayer(tNet_player* player);
int PDNetInitClient(tNet_game_details* game);  // 0

// Ids: the game id of the record's host address; the local player's id.
uint32_t PDNetExtractGameID(tNet_game_details* game);
uint32_t PDNetExtractPlayerID();
// The local address (valid once initialised).
const tPD_net_address& PDNetLocalAddress();
// Copies the 14 bytes of address into the player record.
void PDNetSetPlayerSystemInfo(tNet_player* player, const tPD_net_address* address);
// The host name (at most 15 characters) cut to size - 1 characters, with each
// of _ = ( ) { } [ ] < > ! $ % ^ & * / : @ ~ ; ' # , ? \ | ` " made '-'.
// Without a host name the buffer is left as it was. Returns 0.
int PDNetObtainSystemUserName(char* buffer, int size);
// The user name made of computer_name as above.
void PDNetMakeUserName(const char* computer_name, char* buffer, int size);

// Sending: the message's header length in bytes, then the message goes back
// to the message layer (guarantee number kept), also after an error. Each
// returns 0, or 1 on a send error.
int PDNetSendMessageToAddress(tNet_game_details* game, tNet_message* message, const tPD_net_address* address);
// To every player of the list but the local one, in order; stops at the first error.
int PDNetSendMessageToAllPlayers(tNet_game_details* game, tNet_message* message);
// To the player whose address gives the id (nobody when none does).
int PDNetSendMessageToPlayer(tNet_game_details* game, tNet_message* message, uint32_t player_id);

// The next game message received, or NULL when none is waiting. Datagrams
// before it that are not game messages are passed over in the same call (up
// to 256 a call): discovery requests are answered while hosting; our own
// datagrams and bad ones are dropped (bad ones counted, and logged at most once a second), so a message's header length
// always arrived whole. *sender (when given) points at a copy of the sender's address. The caller releases the message.
// A receive error other than nothing waiting is fatal.
tNet_message* PDNetGetNextMessage(tNet_game_details* game, const tPD_net_address** sender);

// Datagrams dropped as bad since initialisation.
uint32_t PDNetDroppedCount();
