// The network game's messages: item framing and sizes, batching small items
// into pending messages, plain and guaranteed sends with acknowledgements and
// resends, the receive loop with its checks and the dispatch of items to their
// handlers, the periodic service and text items.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "game/net/net_items.h"
#include "game/net/network.h"
#include "platform/net_wire.h"

// ---------------------------------------------------------------- items
// Each item: byte 0 its size (these two bytes included), byte 1 its type, then
// its data, little-endian. Types 0..41 exist; above that nothing is handled.
constexpr size_t kNet_text_field_size = 128;  // a text of up to 127 characters and its end
constexpr uint32_t kNet_max_batched_item_size = 255;

// The size of an item of type, its two head bytes included; for the types
// whose size the caller chooses (15, 16, 40, 41) it is size; type 25 is sized
// by size 0, 1 or 2 (24, 36, 60 bytes).
uint32_t NetContentsSize(int type, uint32_t size);
// Whether items of type belong to a running race (dropped outside one when first in a message).
bool NetIsRaceOnlyItem(int type);

// ---------------------------------------------------------------- transport
// The datagram calls the message layer makes; the platform's by default, a
// fake in tests. Each send returns 0, or 1 on a send error, and hands the
// message back through NetReleaseSentMessage.
struct tNet_transport {
  int (*send_to_address)(tNet_game_details* game, tNet_message* message, const tPD_net_address* address);
  int (*send_to_all)(tNet_game_details* game, tNet_message* message);
  tNet_message* (*next_message)(tNet_game_details* game, const tPD_net_address** sender);
};
extern tNet_transport gNet_transport;
// The platform's calls, which gNet_transport holds unless a test replaced them.
extern const tNet_transport kNet_platform_transport;

// The game this machine hosts or has joined (its host's address first).
extern tNet_game_details gCurrent_net_game;

// ---------------------------------------------------------------- building and sending
// A message of one item of type (its size from NetContentsSize): count 1,
// length the item size plus the header, size and type bytes written. NULL
// when no memory is left.
tNet_message* NetBuildMessage(uint8_t type, uint32_t size);
// The first item of a message (byte 28 on).
uint8_t* NetMessageItems(tNet_message* message);
// Appends an item to the pending broadcast / to-host message and returns it
// (size and type bytes written, the rest zero) for the caller to fill. A
// pending message the item would take past 512 bytes is sent first. NULL
// when the item is above 255 bytes or no message can be had.
uint8_t* NetGetBroadcastContents(uint8_t type, uint32_t size);
uint8_t* NetGetToHostContents(uint8_t type, uint32_t size);
// Sends the pending broadcast message, then the pending to-host one (released
// unsent outside a network game); notes the flush time.
void NetFlushContents();

// Plain sends: each stamps our player id and the send time first, and returns
// the transport's result (0 sent, 1 error) or -3 when refused.
// To an address: refused unless in a network game or searching for games.
int NetSendMessageToAddress(tNet_game_details* game, tNet_message* message, const tPD_net_address* address);
// To the game's host address: refused outside a network game.
int NetSendMessageToHost(tNet_game_details* game, tNet_message* message);
// To every other player of the list: never refused.
int NetSendMessageToAllPlayers(tNet_game_details* game, tNet_message* message);
// To the listed player with this id / the sender of received: refused outside
// a network game or when no listed player has the id.
int NetSendMessageToPlayer(tNet_game_details* game, tNet_message* message, uint32_t player_id);
int NetSendMessageToSender(tNet_game_details* game, const tNet_message* received, tNet_message* message);

// Guaranteed sends: resent at growing intervals (100 ms, then x1.2) until
// acknowledged or given up: by the callback's verdict when there is one
// (given the ms since the first send), else after 10000 ms.
using tNet_give_up_callback = int (*)(uint32_t ms_since_first_send, tNet_message* message);
constexpr int kNet_max_guarantees = 100;
constexpr uint32_t kNet_first_resend_ms = 100;
constexpr uint32_t kNet_guarantee_give_up_ms = 10000;
// -3 when neither in a network game nor searching; 0 when the guarantee list is
// full ("Guarantee list full %d" shown, nothing sent); else the send result.
int NetSendGuaranteed(tNet_game_details* game, tNet_message* message, const tPD_net_address* address,
                      tNet_give_up_callback give_up);
int NetSendGuaranteedToHost(tNet_game_details* game, tNet_message* message, tNet_give_up_callback give_up);
// To our own id the message is handled here and released; -1 when no listed
// player has the id.
int NetSendGuaranteedToPlayer(tNet_game_details* game, tNet_message* message, uint32_t player_id,
                              tNet_give_up_callback give_up);
// To every other player (one guarantee entry each, results or-ed); released at
// once, 0, when we are alone.
int NetSendGuaranteedToAll(tNet_game_details* game, tNet_message* message, tNet_give_up_callback give_up);
// Handled here first (as from ourselves), then sent as NetSendGuaranteedToAll.
int NetSendGuaranteedToEverybody(tNet_game_details* game, tNet_message* message, tNet_give_up_callback give_up);
// Sends one item (its bytes from the size byte on) guaranteed to every other player.
void NetSendGuaranteedItemToAll(std::span<const uint8_t> item);
// A ready-made give-up callback: 1 once ms exceeds 9999.
int NetGiveUpAfterTenSeconds(uint32_t ms, tNet_message* message);
// Resends what is due, drops acknowledged and given-up entries and releases
// each message when its last entry goes.
void NetProcessGuarantees();
// Entries waiting for an acknowledgement; of those, the ones given give_up.
int NetGuaranteeCount();
int NetGuaranteeCountFor(tNet_give_up_callback give_up);
// Runs the service until the guarantee list is empty or 5000 ms have passed.
void NetWaitForGuarantees();

// ---------------------------------------------------------------- receiving
// What a handler gets of one item: its bytes from the size byte on (exactly
// its size, checked against its type), the sender's id, address and list
// index (-1 for senders not listed, who reach only types 0..6; types 7 and up
// also need the listed player's own address as the source), the message and
// the race clock (GetMsSinceStart) when it arrived.
struct tNet_received_item {
  std::span<const uint8_t> bytes;
  uint32_t sender_id;
  int sender_index;
  const tPD_net_address* sender;
  const tNet_message* message;
  uint32_t receive_time;
};
using tNet_item_handler = void (*)(const tNet_received_item& item);
// Logs that item was dropped (a peer's item a handler cannot take, or one its
// sender may not send), naming its sender and why: the one log of dropped
// items, a line a second at most, so that a peer cannot flood it.
void NetLogDroppedItem(const tNet_received_item& item, const char* why);
// The handler of each item type (NULL: ignored); the owners' handlers by default.
extern std::array<tNet_item_handler, kNet_item_type_count> gNet_item_handlers;

// Who may send an item of type 7 and up, besides ourselves. Such an item comes
// from a listed player's own address (checked first); a peer speaks only for
// itself on top of that: an item only the host sends comes from the address
// of the game's host, and an item naming a car's driver at its offset 4 names
// the sender unless the host sent it (it speaks for every car). The special
// event is the host's but for the wasting of the sender's own car (its code
// at offset 4). An item that breaks its rule is dropped unhandled and logged
// with the handlers' drops.
enum tNet_item_sender : uint8_t {
  kNet_sent_by_any_player,
  kNet_sent_by_host,
  kNet_sent_for_own_car,
  kNet_sent_by_host_but_own_wasting,
};
extern std::array<tNet_item_sender, kNet_item_type_count> gNet_item_senders;
// Installs the game's handler table and its senders' rules
// (game/network/net_item_table.cpp); a reset of the messages puts them back.
void NetSetItemHandlers(const std::array<tNet_item_handler, kNet_item_type_count>& handlers,
                        const std::array<tNet_item_sender, kNet_item_type_count>& senders);
// Whether item came from the host of our game: as host, from ourselves.
bool NetItemSentByHost(const tNet_received_item& item);
// The message layer's own items: an acknowledgement, a text shown on the head-up display.
void NetHandleAcknowledgement(const tNet_received_item& item);
void NetHandleText(const tNet_received_item& item);

// What servicing the network does besides the messages, answered by the network
// game above (InstallAllHooks; an empty slot is skipped): the join search, the
// status broadcast, silent peers, the start's readiness, and the network's own
// assets (the chat's taunts, the scoreboard's digits, the effects' shade
// table) loaded once the transport is open and freed when it closes.
struct tNet_service_hooks {
  void (*poll_join_list)();
  void (*send_status_to_all)();
  void (*check_silences)();
  void (*check_all_ready)();
  void (*load_assets)();
  void (*free_assets)();
};
extern tNet_service_hooks gNet_service_hooks;

// Takes every waiting message (in a network game or while searching) and
// handles those with the magic; releases each. Nothing from inside a handler
// or the service (unless the guard was released).
void NetReceiveMessages();
// Handles one received or locally delivered message: acknowledges it when
// guaranteed, and drops it when it is a copy of a guaranteed message that
// came before from the same player, when its first item is race-only and we
// are not racing, or (while leaving) when it does not begin with an
// acknowledgement; then checks its framing (every item within the length, at
// least 2 bytes and its type's size; the grid alone by the length) and, when
// it is whole, dispatches each item. A bad message is logged with its sender
// and dropped.
void NetHandleMessage(tNet_message* message, const tPD_net_address* sender, uint32_t receive_time);

// A guaranteed message from a player of the game is handled once: a copy of
// one handled before (its acknowledgement was lost) is acknowledged again and
// dropped. A sender's numbers start again when it runs anew, so its record
// (and whether its impostor items were logged) goes when it leaves the player
// list, and every record when a game is hosted or joined.
void NetForgetReceipts(uint32_t sender_id);
void NetForgetAllReceipts();

// ---------------------------------------------------------------- service
// The periodic service (nothing while blocked or already in service):
// receives (unless skip_receive), broadcasts our status every second, checks
// silences, processes guarantees and flushes the pending messages every 200 ms.
void NetService(int skip_receive);
void NetBlockService();
void NetResumeService();
// A handler that must run the service from inside the receive loop releases
// the guard (1 when it was set) and restores it afterwards.
int NetReleaseServiceGuard();
void NetRestoreServiceGuard();
// While leaving a game only acknowledgements are processed.
void NetSetLeaving(bool leaving);
// While searching for games the join list is polled and messages are taken.
extern bool gNet_searching;
// While asking a game's host which cars are taken, before joining it,
// messages are sent and taken as while searching.
extern bool gNet_asking_host;

// ---------------------------------------------------------------- texts
// Type-12 items: a text of at most 127 characters (longer ones are cut).
// In a network game, appended to the pending broadcast message.
void NetSendTextToAll(const char* text);
// As NetSendTextToAll, and shown on our own head-up display first while racing.
void NetBroadcastAndShowText(const char* text);
// To our own id only shown while racing; to another player guaranteed.
void NetSendTextToPlayer(const char* text, uint32_t player_id);

// Resets the message layer's state (pending messages, guarantees, flags, the
// transport, the handlers) for tests and a new network session.
void NetResetMessages();
