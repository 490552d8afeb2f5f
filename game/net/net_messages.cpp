// The network game's messages: framing, batching, plain and guaranteed sends,
// the receive loop, the periodic service and text items.
#include "game/net/net_messages.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "game/hooks/up_calls.h"
#include "game/net/net_player_list.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "os/os.h"
#include "services/binary_io.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"

tNet_game_details gCurrent_net_game;
bool gNet_searching = false;
bool gNet_asking_host = false;

const tNet_transport kNet_platform_transport = {
    .send_to_address = PDNetSendMessageToAddress,
    .send_to_all = PDNetSendMessageToAllPlayers,
    .next_message = PDNetGetNextMessage,
};
tNet_transport gNet_transport = kNet_platform_transport;

namespace {

constexpr uint32_t kStatus_interval_ms = 1000;
constexpr uint32_t kFlush_interval_ms = 200;
constexpr uint32_t kWait_for_guarantees_ms = 5000;
constexpr uint32_t kShown_text_ms = 3000;
constexpr uint32_t kGuarantee_full_text_ms = 500;
constexpr size_t kSender_id_offset = 12;
constexpr size_t kSend_time_offset = 20;
constexpr size_t kCount_offset = 24;

// Sizes of the fixed item types; 0 marks a size the caller gives.
constexpr uint16_t kItem_sizes[kNet_item_type_count] = {
    2,  124, 196, 208, 8,  2,  128, 2,   2,  8,  8,  328, 130, 2,  16, 0,  0,  8,  8,  8, 8,
    20, 12,  32,  12,  24, 24, 64,  104, 76, 20, 48, 80,  100, 12, 44, 16, 16, 80, 60, 0, 0,
};
constexpr uint16_t kSub_kind_sizes[3] = {24, 36, 60};
constexpr uint32_t kAbove_table_size = 4;

struct tGuarantee {
  tNet_message* message;
  uint32_t first_sent;
  uint32_t next_resend;
  uint32_t interval;
  bool acknowledged;
  tPD_net_address address;
  tNet_give_up_callback give_up;
  uint32_t number;
};

// The guaranteed numbers received from one listed player. A sender numbers
// every guaranteed send from one counter and a resend keeps its number, so a
// copy that comes again after a lost acknowledgement carries a number already
// seen from that sender. The record holds the newest number and a bit for
// each of the kReceipt_window numbers up to it (bit n % window).
constexpr uint32_t kReceipt_window = 4096;
struct tReceipts {
  bool used;
  uint32_t sender_id;
  uint32_t newest;
  uint32_t last_heard;
  std::array<uint64_t, kReceipt_window / 64> seen;
};

struct tMessage_state {
  tNet_message* pending_broadcast = nullptr;
  tNet_message* pending_to_host = nullptr;
  uint32_t last_flush = 0;
  uint32_t last_status = 0;
  tGuarantee guarantees[kNet_max_guarantees] = {};
  int guarantee_count = 0;
  uint32_t next_guarantee = 1;
  bool blocked = false;
  bool in_service = false;
  bool leaving = false;
  bool keep_refused = false;  // a multi-destination send releases once, at its end
  tReceipts receipts[kMax_net_players] = {};
};
tMessage_state gState;
// Floods of bad messages and items log a line a second, not one each.
tDiagnostic_summary gDropped_message_log;
tDiagnostic_summary gDropped_item_log;
tDiagnostic_summary gCopy_log;

bool InNetworkGame() { return gNet_mode != eNet_mode_none; }
// Outside a game a machine talks to others while it looks for games or asks
// a game's host before joining it.
bool TalkingOutsideAGame() { return gNet_searching || gNet_asking_host; }
bool Racing() { return gProgram_state.program_state == kProgram_racing; }

void PutU16(tNet_message* message, size_t offset, uint16_t value) {
  tByte_writer w = WriterToMemory({NetMessageBytes(message) + offset, 2});
  WriteU16(&w, value);
}
void PutU32(tNet_message* message, size_t offset, uint32_t value) {
  tByte_writer w = WriterToMemory({NetMessageBytes(message) + offset, 4});
  WriteU32(&w, value);
}

void Release(tNet_message* message) {
  NetSetMessageGuarantee(message, 0);
  NetMessageBytes(message)[kNet_first_type_offset] = kNet_free_slot_mark;
}

void StampForSending(tNet_message* message) {
  PutU32(message, kSender_id_offset, NetOwnPlayerID());
  PutU32(message, kSend_time_offset, OsClockMs());
}

// Whether a guarantee entry still refers to the message.
bool Referenced(const tNet_message* message) {
  for (int i = 0; i < gState.guarantee_count; ++i)
    if (gState.guarantees[i].message == message) return true;
  return false;
}

// A send that never reaches the transport hands the message back here.
int Refuse(tNet_message* message, int result) {
  if (!gState.keep_refused && !Referenced(message)) Release(message);
  return result;
}

tNet_player* FindPlayer(uint32_t id, int* index) {
  for (int i = 0; i < gNumber_of_net_players && i < kMax_net_players; ++i)
    if (gNet_players[i].id == id) {
      if (index) *index = i;
      return &gNet_players[i];
    }
  return nullptr;
}

tNet_message* StartPendingMessage() {
  tNet_message* message = NetAllocateMessage(kNet_max_message_bytes);
  if (!message) return nullptr;
  PutU16(message, kCount_offset, 0);
  PutU16(message, kNet_length_offset, static_cast<uint16_t>(kNet_header_size));
  return message;
}

// Sends the pending to-host message in a network game, else releases it unsent.
void SendPendingToHost(tNet_message* message) {
  if (InNetworkGame())
    NetSendMessageToHost(&gCurrent_net_game, message);
  else
    Release(message);
}

uint8_t* AppendItem(tNet_message** pending, uint8_t type, uint32_t size, void (*send)(tNet_message*)) {
  const uint32_t item_size = NetContentsSize(type, size);
  if (item_size < 2 || item_size > kNet_max_batched_item_size) return nullptr;
  if (*pending) {
    const tNet_header header = NetMessageHeader(*pending);
    if (header.length + item_size > kNet_max_message_bytes) {
      send(*pending);
      *pending = nullptr;
    }
  }
  if (!*pending && !(*pending = StartPendingMessage())) return nullptr;
  const tNet_header header = NetMessageHeader(*pending);
  uint8_t* item = NetMessageBytes(*pending) + header.length;
  memset(item, 0, item_size);
  item[0] = static_cast<uint8_t>(item_size);
  item[1] = type;
  PutU16(*pending, kCount_offset, static_cast<uint16_t>(header.count + 1));
  PutU16(*pending, kNet_length_offset, static_cast<uint16_t>(header.length + item_size));
  return item;
}

void SendPendingBroadcast(tNet_message* message) { NetSendMessageToAllPlayers(&gCurrent_net_game, message); }

// A message handled here as if received from ourselves, one item only.
void DeliverLocally(tNet_message* message) {
  StampForSending(message);
  PutU16(message, kCount_offset, 1);
  NetSetMessageGuarantee(message, 0);
  NetHandleMessage(message, &PDNetLocalAddress(), GetMsSinceStart());
}

void Acknowledge(const tNet_message* received, uint32_t number, const tPD_net_address* sender) {
  tNet_message* ack = NetBuildMessage(kNet_item_ack, 0);
  if (!ack) return;
  tByte_writer w = WriterToMemory({NetMessageItems(ack) + 4, 4});
  WriteU32(&w, number);
  (void)received;
  StampForSending(ack);
  gNet_transport.send_to_address(&gCurrent_net_game, ack, sender);
}

}  // namespace

void NetHandleAcknowledgement(const tNet_received_item& item) {
  tByte_reader r = ReaderFromMemory(item.bytes.subspan(4), "acknowledgement");
  const uint32_t number = ReadU32(&r);
  for (int i = 0; i < gState.guarantee_count; ++i)
    if (gState.guarantees[i].number == number) gState.guarantees[i].acknowledged = true;
}

namespace {

void ShowText(const char* text, uint32_t ms) {
  gHeadup_calls.new_queueable_text(kHeadup_key_message, 0, static_cast<int>(ms), -4, text);
}

}  // namespace

void NetHandleText(const tNet_received_item& item) {
  if (!Racing()) return;
  char text[kNet_text_field_size];
  memcpy(text, item.bytes.data() + 2, sizeof text);
  text[sizeof text - 1] = '\0';  // a peer's text may lack its end
  DiagnosticPrintf("Network text shown: %s", text);
  ShowText(text, kShown_text_ms);
}

namespace {

bool SeenBit(const tReceipts& r, uint32_t number) {
  const uint32_t bit = number % kReceipt_window;
  return (r.seen[bit / 64] >> (bit % 64)) & 1;
}
void SetSeenBit(tReceipts* r, uint32_t number, bool on) {
  const uint32_t bit = number % kReceipt_window;
  const uint64_t mask = uint64_t{1} << (bit % 64);
  r->seen[bit / 64] = on ? r->seen[bit / 64] | mask : r->seen[bit / 64] & ~mask;
}

// The record of the player with this id; a new one (in a free place, else in
// the place of the player heard from longest ago) when it has none.
tReceipts* ReceiptsOf(uint32_t sender_id) {
  tReceipts* choice = &gState.receipts[0];
  for (tReceipts& r : gState.receipts) {
    if (r.used && r.sender_id == sender_id) return &r;
    if (choice->used && (!r.used || static_cast<int32_t>(r.last_heard - choice->last_heard) < 0)) choice = &r;
  }
  *choice = {};
  choice->used = true;
  choice->sender_id = sender_id;
  return choice;
}

// Notes guaranteed message number (not 0) from the player with this id; true
// when it came before. One older than the record reaches back counts as come
// before: only a copy can be that old, as every guarantee is given up within
// seconds, long before its sender numbers kReceipt_window more messages.
bool ReceivedBefore(uint32_t sender_id, uint32_t number) {
  tReceipts* r = ReceiptsOf(sender_id);
  r->last_heard = OsClockMs();
  if (number > r->newest) {
    if (number - r->newest >= kReceipt_window)
      r->seen.fill(0);
    else
      for (uint32_t n = r->newest + 1; n < number; ++n) SetSeenBit(r, n, false);
    r->newest = number;
    SetSeenBit(r, number, true);
    return false;
  }
  if (r->newest - number >= kReceipt_window || SeenBit(*r, number)) return true;
  SetSeenBit(r, number, true);
  return false;
}

// Whether a message from sender may speak for the listed player with this id:
// it comes from the player's own address (ours: from here; the host: also
// from the address we know its game by). An id alone is no proof: any
// machine could put a listed player's id in its messages.
bool SpeaksFor(const tPD_net_address& sender, uint32_t id, const tNet_player& player) {
  if (id == NetOwnPlayerID()) return PDNetSameNode(sender, PDNetLocalAddress());
  return PDNetSameNode(sender, player.address) ||
         (player.host && PDNetSameNode(sender, gCurrent_net_game.host_address));
}

// Checks the framing of every item; on success sizes[i] holds item i's size.
const char* CheckItems(const tNet_message* message, const tNet_header& header, uint16_t* sizes) {
  const uint8_t* bytes = NetMessageBytes(message);
  if (header.length < kNet_header_size || header.length > kNet_max_message_size) return "bad length";
  if (header.count == 0) return "no items";
  size_t at = kNet_header_size;
  for (uint32_t i = 0; i < header.count; ++i) {
    const size_t remaining = header.length - at;
    if (remaining < 2) return "items beyond its length";
    const uint8_t type = bytes[at + 1];
    uint32_t size = bytes[at];
    if (type == kNet_item_grid && header.count == 1) size = static_cast<uint32_t>(remaining);  // the lone grid
    if (size < 2 || size > remaining) return "bad item size";
    if (type < kNet_item_type_count) {
      const uint32_t least =
          type == kNet_item_reserved_25 ? kSub_kind_sizes[0] : std::max<uint32_t>(kItem_sizes[type], 2);
      if (size < least) return "item shorter than its type";
    }
    if (i < kNet_max_message_size) sizes[i] = static_cast<uint16_t>(size);
    at += size;
  }
  return nullptr;
}

}  // namespace

namespace {

// The handlers in force after a reset: the message layer's own until the game
// installs its table.
std::array<tNet_item_handler, kNet_item_type_count> OwnHandlers() {
  std::array<tNet_item_handler, kNet_item_type_count> handlers{};
  handlers[kNet_item_ack] = NetHandleAcknowledgement;
  handlers[kNet_item_text] = NetHandleText;
  return handlers;
}
std::array<tNet_item_handler, kNet_item_type_count> gInstalled_handlers = OwnHandlers();
std::array<tNet_item_sender, kNet_item_type_count> gInstalled_senders = {};

// Whether an item of a listed player (its address checked) may speak as it
// does; else why not.
const char* ImpostorProblem(const tNet_received_item& item) {
  if (item.sender_id == NetOwnPlayerID()) return nullptr;  // handled here as from ourselves
  switch (gNet_item_senders[item.bytes[1]]) {
    case kNet_sent_by_host:
      return NetItemSentByHost(item) ? nullptr : "only the host sends it";
    case kNet_sent_by_host_but_own_wasting: {
      if (NetItemSentByHost(item)) return nullptr;
      tByte_reader r = ReaderFromMemory(item.bytes, "item");
      SkipBytes(&r, kNet_item_header_size);
      const int32_t code = ReadS32(&r);
      return !r.overflowed && code == kNet_special_car_wasted ? nullptr : "only the host sends it";
    }
    case kNet_sent_for_own_car: {
      if (NetItemSentByHost(item)) return nullptr;
      tByte_reader r = ReaderFromMemory(item.bytes, "item");
      SkipBytes(&r, kNet_item_header_size);
      const uint32_t driver = ReadU32(&r);
      return !r.overflowed && driver == item.sender_id ? nullptr : "it speaks for another player";
    }
    default:
      return nullptr;
  }
}

}  // namespace

tNet_service_hooks gNet_service_hooks = {};

void NetSetItemHandlers(const std::array<tNet_item_handler, kNet_item_type_count>& handlers,
                        const std::array<tNet_item_sender, kNet_item_type_count>& senders) {
  gInstalled_handlers = handlers;
  gNet_item_handlers = handlers;
  gInstalled_senders = senders;
  gNet_item_senders = senders;
}

std::array<tNet_item_handler, kNet_item_type_count> gNet_item_handlers = gInstalled_handlers;
std::array<tNet_item_sender, kNet_item_type_count> gNet_item_senders = gInstalled_senders;

bool NetItemSentByHost(const tNet_received_item& item) {
  return NetIsHost() ? item.sender_id == NetOwnPlayerID() : NetItemFromHost(item);
}

uint32_t NetContentsSize(int type, uint32_t size) {
  if (type < 0 || type >= kNet_item_type_count) return kAbove_table_size;
  if (type == kNet_item_reserved_25) return size < 3 ? kSub_kind_sizes[size] : kSub_kind_sizes[0];
  return kItem_sizes[type] ? kItem_sizes[type] : size;
}

bool NetIsRaceOnlyItem(int type) {
  return type == 15 || type == 16 || (type >= 21 && type <= 28) || (type >= 30 && type <= 41);
}

uint8_t* NetMessageItems(tNet_message* message) { return NetMessageBytes(message) + kNet_header_size; }

tNet_message* NetBuildMessage(uint8_t type, uint32_t size) {
  const uint32_t item_size = NetContentsSize(type, size);
  tNet_message* message = NetAllocateMessage(item_size + static_cast<uint32_t>(kNet_header_size));
  if (!message) return nullptr;
  memset(NetMessageItems(message), 0, item_size);
  NetMessageItems(message)[0] = static_cast<uint8_t>(item_size > 255 ? 0 : item_size);
  NetMessageItems(message)[1] = type;
  PutU16(message, kCount_offset, 1);
  PutU16(message, kNet_length_offset, static_cast<uint16_t>(item_size + kNet_header_size));
  return message;
}

uint8_t* NetGetBroadcastContents(uint8_t type, uint32_t size) {
  return AppendItem(&gState.pending_broadcast, type, size, SendPendingBroadcast);
}

uint8_t* NetGetToHostContents(uint8_t type, uint32_t size) {
  return AppendItem(&gState.pending_to_host, type, size, SendPendingToHost);
}

void NetFlushContents() {
  gState.last_flush = OsClockMs();
  if (tNet_message* message = std::exchange(gState.pending_broadcast, nullptr)) SendPendingBroadcast(message);
  if (tNet_message* message = std::exchange(gState.pending_to_host, nullptr)) SendPendingToHost(message);
}

int NetSendMessageToAddress(tNet_game_details* game, tNet_message* message, const tPD_net_address* address) {
  if (!InNetworkGame() && !TalkingOutsideAGame()) return Refuse(message, -3);
  StampForSending(message);
  return gNet_transport.send_to_address(game, message, address);
}

int NetSendMessageToHost(tNet_game_details* game, tNet_message* message) {
  if (!InNetworkGame()) return Refuse(message, -3);
  StampForSending(message);
  return gNet_transport.send_to_address(game, message, PDNetGameAddress(game));
}

int NetSendMessageToAllPlayers(tNet_game_details* game, tNet_message* message) {
  StampForSending(message);
  return gNet_transport.send_to_all(game, message);
}

int NetSendMessageToPlayer(tNet_game_details* game, tNet_message* message, uint32_t player_id) {
  tNet_player* player = InNetworkGame() ? FindPlayer(player_id, nullptr) : nullptr;
  if (!player) return Refuse(message, -3);
  StampForSending(message);
  return gNet_transport.send_to_address(game, message, PDNetPlayerAddress(player));
}

int NetSendMessageToSender(tNet_game_details* game, const tNet_message* received, tNet_message* message) {
  return NetSendMessageToPlayer(game, message, NetMessageHeader(received).sender_id);
}

int NetSendGuaranteed(tNet_game_details* game, tNet_message* message, const tPD_net_address* address,
                      tNet_give_up_callback give_up) {
  if (!InNetworkGame() && !TalkingOutsideAGame()) return Refuse(message, -3);
  StampForSending(message);
  if (gState.guarantee_count >= kNet_max_guarantees) {
    char text[64];
    snprintf(text, sizeof text, "Guarantee list full %d", NetMessageBytes(message)[kNet_first_type_offset]);
    ShowText(text, kGuarantee_full_text_ms);
    NetSetMessageGuarantee(message, 0);
    return Refuse(message, 0);
  }
  const uint32_t now = OsClockMs();
  const uint32_t number = gState.next_guarantee++;
  tGuarantee& entry = gState.guarantees[gState.guarantee_count++];
  entry = {message, now, now + kNet_first_resend_ms, kNet_first_resend_ms, false, *address, give_up, number};
  NetSetMessageGuarantee(message, number);
  return gNet_transport.send_to_address(game, message, address);
}

int NetSendGuaranteedToHost(tNet_game_details* game, tNet_message* message, tNet_give_up_callback give_up) {
  return NetSendGuaranteed(game, message, PDNetGameAddress(game), give_up);
}

int NetSendGuaranteedToPlayer(tNet_game_details* game, tNet_message* message, uint32_t player_id,
                              tNet_give_up_callback give_up) {
  if (player_id == NetOwnPlayerID()) {
    DeliverLocally(message);
    Release(message);
    return 0;
  }
  tNet_player* player = FindPlayer(player_id, nullptr);
  if (!player) return Refuse(message, -1);
  return NetSendGuaranteed(game, message, PDNetPlayerAddress(player), give_up);
}

int NetSendGuaranteedToAll(tNet_game_details* game, tNet_message* message, tNet_give_up_callback give_up) {
  int result = 0;
  for (int i = 0; i < gNumber_of_net_players && i < kMax_net_players; ++i) {
    if (i == gThis_net_player_index) continue;
    // Each entry keeps the message; a refusal releases it only when no entry does.
    gState.keep_refused = true;
    result |= NetSendGuaranteed(game, message, PDNetPlayerAddress(&gNet_players[i]), give_up);
    gState.keep_refused = false;
  }
  return Refuse(message, result);
}

int NetSendGuaranteedToEverybody(tNet_game_details* game, tNet_message* message, tNet_give_up_callback give_up) {
  DeliverLocally(message);
  return NetSendGuaranteedToAll(game, message, give_up);
}

void NetSendGuaranteedItemToAll(std::span<const uint8_t> item) {
  if (!InNetworkGame() || item.size() < 2 || item.size() > kNet_max_batched_item_size) return;
  tNet_message* message = NetAllocateMessage(static_cast<uint32_t>(item.size() + kNet_header_size));
  if (!message) return;
  memcpy(NetMessageItems(message), item.data(), item.size());
  PutU16(message, kCount_offset, 1);
  PutU16(message, kNet_length_offset, static_cast<uint16_t>(item.size() + kNet_header_size));
  NetSendGuaranteedToAll(&gCurrent_net_game, message, nullptr);
}

int NetGiveUpAfterTenSeconds(uint32_t ms, tNet_message*) { return ms > 9999; }

void NetProcessGuarantees() {
  const uint32_t now = OsClockMs();
  int kept = 0;
  for (int i = 0; i < gState.guarantee_count; ++i) {
    tGuarantee& entry = gState.guarantees[i];
    if (!entry.acknowledged) {
      const uint32_t age = now - entry.first_sent;
      entry.acknowledged = entry.give_up ? entry.give_up(age, entry.message) != 0 : age > kNet_guarantee_give_up_ms;
    }
    if (!entry.acknowledged) {
      if (static_cast<int32_t>(now - entry.next_resend) > 0) {
        NetSetMessageGuarantee(entry.message, entry.number);
        gNet_transport.send_to_address(&gCurrent_net_game, entry.message, &entry.address);
        entry.interval = static_cast<uint32_t>(entry.interval * 1.2f);
        entry.next_resend += entry.interval;
      }
      gState.guarantees[kept++] = entry;
      continue;
    }
    const bool shared = (kept > 0 && gState.guarantees[kept - 1].message == entry.message) ||
                        (i + 1 < gState.guarantee_count && gState.guarantees[i + 1].message == entry.message);
    if (!shared) Release(entry.message);
  }
  gState.guarantee_count = kept;
}

int NetGuaranteeCount() { return gState.guarantee_count; }

int NetGuaranteeCountFor(tNet_give_up_callback give_up) {
  int n = 0;
  for (int i = 0; i < gState.guarantee_count; ++i) n += gState.guarantees[i].give_up == give_up;
  return n;
}

void NetWaitForGuarantees() {
  const uint32_t start = OsClockMs();
  while (gState.guarantee_count > 0 && OsClockMs() - start < kWait_for_guarantees_ms) {
    NetService(0);
    NetProcessGuarantees();  // also when the service is blocked or guarded
    if (gState.guarantee_count > 0) OsSleepMs(1);
  }
}

void NetLogDroppedItem(const tNet_received_item& item, const char* why) {
  char from[kPD_net_address_text_size] = "?";
  if (item.sender) PDNetAddressText(*item.sender, from, sizeof from);
  DiagnosticPrintfSummarised(&gDropped_item_log, "Network item %d from %s dropped: %s",
                             item.bytes.size() > 1 ? int(item.bytes[1]) : -1, from, why);
}

void NetReceiveMessages() {
  if ((!InNetworkGame() && !TalkingOutsideAGame()) || gState.in_service) return;  // not from inside a handler
  gState.in_service = true;
  const tPD_net_address* sender = nullptr;
  while (tNet_message* message = gNet_transport.next_message(&gCurrent_net_game, &sender)) {
    const uint32_t receive_time = GetMsSinceStart();
    if (memcmp(NetMessageBytes(message) + 4, kNet_magic, sizeof kNet_magic) == 0)
      NetHandleMessage(message, sender, receive_time);
    Release(message);
  }
  FlushDiagnosticSummary(&gDropped_message_log, false);
  FlushDiagnosticSummary(&gDropped_item_log, false);
  FlushDiagnosticSummary(&gCopy_log, false);
  gState.in_service = false;
}

void NetHandleMessage(tNet_message* message, const tPD_net_address* sender, uint32_t receive_time) {
  const tNet_header header = NetMessageHeader(message);
  if (header.guarantee_number != 0) {
    Acknowledge(message, header.guarantee_number, sender);
    NetSetMessageGuarantee(message, 0);
    // Our acknowledgement of an earlier copy was lost or came late: this copy
    // is acknowledged again and goes no further (handled again, a smash, an
    // award or a power-up took effect twice). Copies are told apart for
    // the players of the game; a machine not in it sends only what may be
    // handled again (a join request, a car choice, the player list), and it
    // may run anew under the same address, numbering from 1 again.
    const tNet_player* player = FindPlayer(header.sender_id, nullptr);
    if (player && SpeaksFor(*sender, header.sender_id, *player) &&
        ReceivedBefore(header.sender_id, header.guarantee_number)) {
      char from[kPD_net_address_text_size];
      PDNetAddressText(*sender, from, sizeof from);
      DiagnosticPrintfSummarised(&gCopy_log, "Network message %u from %s came again: handled once",
                                 header.guarantee_number, from);
      return;
    }
  }
  const uint8_t first_type = NetMessageBytes(message)[kNet_first_type_offset];
  if (!Racing() && NetIsRaceOnlyItem(first_type)) return;
  if (gState.leaving && first_type != kNet_item_ack) return;

  uint16_t sizes[kNet_max_message_size];
  if (const char* problem = CheckItems(message, header, sizes)) {
    char from[kPD_net_address_text_size];
    PDNetAddressText(*sender, from, sizeof from);
    DiagnosticPrintfSummarised(&gDropped_message_log, "Network message from %s dropped: %s", from, problem);
    return;
  }
  const uint8_t* at = NetMessageBytes(message) + kNet_header_size;
  for (uint32_t i = 0; i < header.count; at += sizes[i], ++i) {
    const uint8_t type = at[1];
    int index = -1;
    if (type >= kNet_item_player_left) {
      tNet_player* player = FindPlayer(header.sender_id, &index);
      if (!player || !SpeaksFor(*sender, header.sender_id, *player)) continue;
      player->last_heard_time = OsClockMs();
    } else {
      FindPlayer(header.sender_id, &index);
    }
    if (type >= kNet_item_type_count) continue;
    const tNet_received_item item{{at, sizes[i]}, header.sender_id, index, sender, message, receive_time};
    if (type >= kNet_item_player_left)
      if (const char* problem = ImpostorProblem(item)) {
        NetLogDroppedItem(item, problem);
        continue;
      }
    if (tNet_item_handler handler = gNet_item_handlers[type]) handler(item);
  }
}

namespace {

// The service's own receive: it holds the guard that keeps handlers out.
void ReceiveInService() {
  gState.in_service = false;
  NetReceiveMessages();
  gState.in_service = true;
}

}  // namespace

void NetService(int skip_receive) {
  if (gState.in_service || gState.blocked) return;
  gState.in_service = true;
  const uint32_t now = OsClockMs();
  if (gNet_searching || (gNet_asking_host && !InNetworkGame())) {
    NetFreeFinishedHeapMessages();
    if (gNet_searching && gNet_service_hooks.poll_join_list) gNet_service_hooks.poll_join_list();
    ReceiveInService();
  } else if (InNetworkGame()) {
    NetFreeFinishedHeapMessages();
    if (!skip_receive) ReceiveInService();
    if (now - gState.last_status > kStatus_interval_ms) {
      gState.last_status = now;
      if (gNet_service_hooks.send_status_to_all) gNet_service_hooks.send_status_to_all();
    }
    if (gNet_service_hooks.check_silences) gNet_service_hooks.check_silences();
    if (gNet_service_hooks.check_all_ready) gNet_service_hooks.check_all_ready();
  }
  if (TalkingOutsideAGame() || InNetworkGame()) {
    NetProcessGuarantees();
    if (now - gState.last_flush > kFlush_interval_ms) NetFlushContents();
  }
  gState.in_service = false;
}

void NetBlockService() { gState.blocked = true; }
void NetResumeService() { gState.blocked = false; }

int NetReleaseServiceGuard() { return std::exchange(gState.in_service, false) ? 1 : 0; }
void NetRestoreServiceGuard() { gState.in_service = true; }

void NetSetLeaving(bool leaving) { gState.leaving = leaving; }

void NetSendTextToAll(const char* text) {
  if (!InNetworkGame()) return;
  if (uint8_t* item = NetGetBroadcastContents(kNet_item_text, 0))
    StrCopyBounded(reinterpret_cast<char*>(item + 2), kNet_text_field_size, text);
}

void NetBroadcastAndShowText(const char* text) {
  if (!InNetworkGame()) return;
  if (Racing()) ShowText(text, kShown_text_ms);
  NetSendTextToAll(text);
}

void NetSendTextToPlayer(const char* text, uint32_t player_id) {
  if (!InNetworkGame()) return;
  if (player_id == NetOwnPlayerID()) {
    if (Racing()) ShowText(text, kShown_text_ms);
    return;
  }
  tNet_message* message = NetBuildMessage(kNet_item_text, 0);
  if (!message) return;
  StrCopyBounded(reinterpret_cast<char*>(NetMessageItems(message) + 2), kNet_text_field_size, text);
  NetSendGuaranteedToPlayer(&gCurrent_net_game, message, player_id, nullptr);
}

void NetForgetReceipts(uint32_t sender_id) {
  for (tReceipts& r : gState.receipts)
    if (r.used && r.sender_id == sender_id) r = {};
}

void NetForgetAllReceipts() {
  for (tReceipts& r : gState.receipts) r = {};
}

void NetResetMessages() {
  for (int i = 0; i < gState.guarantee_count; ++i) Release(gState.guarantees[i].message);
  if (gState.pending_broadcast) Release(gState.pending_broadcast);
  if (gState.pending_to_host) Release(gState.pending_to_host);
  gState = {};
  // The drops of a game gone are said now, and the next game's start afresh.
  for (tDiagnostic_summary* log : {&gDropped_message_log, &gDropped_item_log, &gCopy_log}) {
    FlushDiagnosticSummary(log, true);
    *log = {};
  }
  gNet_transport = kNet_platform_transport;
  gNet_item_handlers = gInstalled_handlers;
  gNet_item_senders = gInstalled_senders;
  gNet_searching = false;
  gNet_asking_host = false;
}
