// The message pools, the network mode and player list, and the start and stop
// of the network layer.
#include "game/net/network.h"

#include "engine/core/qv_core.h"
#include "game/net/net_messages.h"
#include "game/records/program_state.h"
#include "services/binary_io.h"
#include "services/helpers.h"
#include "services/memory_classes.h"
#include "services/vector_helpers.h"

// Holds the player list and the storage of network messages, and converts game and player records
// to and from their wire form. A message comes from the smallest pool with room, else from the
// heap, and gets a fresh header. The type byte of its first item doubles as the free mark:
// stamping clears it, releasing sets it. The transport reaches the pools and the list through
// gNet_transport_hooks. NetInitialise has to run before the pools can serve; NetShutdown resets
// the message layer before freeing the memory its messages live in.
tNet_player gNet_players[kMax_net_players];
int gNumber_of_net_players = 0;
int gThis_net_player_index = 0;

namespace {

constexpr uint32_t kSpare_bytes = 4;

struct tMessage_pool {
  uint32_t capacity;
  int slots;
  uint8_t mem_class;
  uint32_t stride = 0;  // bytes from one slot to the next
  uint8_t* storage = nullptr;
  // Where the next search starts. It stays on the slot last handed out, and moves on only when a
  // search finds that slot busy.
  int cursor = 0;
};
tMessage_pool gPools[] = {
    {kNet_min_message_size, kNet_min_message_slots, kMem_net_min_messages},
    {kNet_mid_message_size, kNet_mid_message_slots, kMem_net_mid_messages},
    {kNet_max_message_bytes, kNet_max_message_slots, kMem_net_max_messages},
};

// Heap messages hang on one list in allocation order; the link sits in front.
struct tHeap_link {
  tHeap_link* next;
};
tHeap_link* gHeap_first = nullptr;
tHeap_link* gHeap_last = nullptr;
bool gNet_initialised = false;
uint32_t gPlatform_header_size = 0;  // bytes the platform keeps in front of each message

uint8_t* SlotBytes(const tMessage_pool& pool, int index) {
  // Steps over the platform's header, which precedes the message in each slot. With a header of h
  // bytes the 32-byte pool has a stride of h + 36, and the message of slot 2 starts at 2 * (h +
  // 36) + h.
  return pool.storage + static_cast<size_t>(index) * pool.stride + gPlatform_header_size;
}

// Finds a free slot but does not mark it busy. The caller must stamp the message before the next
// search, or the same slot is handed out twice.
tNet_message* TakeSlot(tMessage_pool& pool) {
  for (int examined = 0; examined < pool.slots; ++examined) {
    if (SlotBytes(pool, pool.cursor)[kNet_first_type_offset] == kNet_free_slot_mark)
      return reinterpret_cast<tNet_message*>(SlotBytes(pool, pool.cursor));
    pool.cursor = (pool.cursor + 1) % pool.slots;
  }
  return nullptr;
}

uint8_t* HeapMessageBytes(tHeap_link* link) { return reinterpret_cast<uint8_t*>(link + 1) + gPlatform_header_size; }

tNet_message* TakeHeapMessage(uint32_t bytes) {
  if (bytes < kNet_min_message_size) bytes = kNet_min_message_size;  // byte 29 must exist
  // One block holds the link, the platform's header and the message, in that order;
  // HeapMessageBytes relies on this layout.
  auto* link = static_cast<tHeap_link*>(
      QvMemAllocate(static_cast<uint32_t>(sizeof(tHeap_link)) + gPlatform_header_size + bytes, kMem_dynamic_message));
  if (!link) return nullptr;
  link->next = nullptr;
  (gHeap_last ? gHeap_last->next : gHeap_first) = link;
  gHeap_last = link;
  return reinterpret_cast<tNet_message*>(HeapMessageBytes(link));
}

void Stamp(tNet_message* message) {
  tNet_header header{};
  for (size_t i = 0; i < sizeof header.magic; ++i) header.magic[i] = kNet_magic[i];
  header.format_word = 1;
  tByte_writer w = WriterToMemory({NetMessageBytes(message), kNet_header_size});
  WriteNetHeader(&w, header);
  // This byte lies behind the header just written, hence the separate clearing. It still holds the
  // free mark in a slot just taken.
  NetMessageBytes(message)[kNet_first_type_offset] = 0;
}

void FreePools() {
  for (tMessage_pool& pool : gPools) {
    QvMemFree(pool.storage);
    pool.storage = nullptr;
    pool.cursor = 0;
  }
  while (gHeap_first) {
    tHeap_link* next = gHeap_first->next;
    QvMemFree(gHeap_first);
    gHeap_first = next;
  }
  gHeap_last = nullptr;
}

// Bounded by the array, not by the number of listed players, so an index past the list yields an
// unlisted record.
tNet_player* PlayerAt(int index) { return index >= 0 && index < kMax_net_players ? &gNet_players[index] : nullptr; }

}  // namespace

const tPD_net_game_hooks gNet_transport_hooks = {
    .allocate_message = NetAllocateMessage,
    .release_sent_message = NetReleaseSentMessage,
    .network_mode = [] { return static_cast<int>(gNet_mode); },
    .player_count =
        [] { return gNumber_of_net_players < kMax_net_players ? gNumber_of_net_players : kMax_net_players; },
    .own_player_index = [] { return gThis_net_player_index; },
    .player = PlayerAt,
};

namespace {

void WriteName(tByte_writer* w, const char* name, size_t size) {
  // Zeroed first, so the bytes after a short name travel as zeros. The buffer has the size of the
  // longer of the two name fields, 34 against 32; size must not exceed it.
  char field[kNet_host_name_size] = {};
  StrCopyBounded(field, size, name);
  WriteBytes(w, field, size);
}

// A peer's name field, terminated within it.
bool ReadName(tByte_reader* r, char* name, size_t size) {
  const bool read = ReadBytes(r, name, size);
  // A peer may fill the whole field without a terminator; its last byte is then lost.
  name[size - 1] = '\0';
  return read;
}

// The order here is the wire order and must stay the same as in ReadOptions. The twelve values
// take 48 bytes.
void WriteOptions(tByte_writer* w, const tNet_options& o) {
  for (int32_t v : {o.show_cars_on_map, o.show_peds_on_map, o.allow_taunts, o.show_pickups_on_map, o.pickup_respawn,
                    o.open_game, o.starting_credits_index, o.grid_start, o.target_value, o.random_car_selection,
                    o.race_order, o.car_choice_mode})
    WriteS32(w, v);
}

void ReadOptions(tByte_reader* r, tNet_options* o) {
  for (int32_t* v : {&o->show_cars_on_map, &o->show_peds_on_map, &o->allow_taunts, &o->show_pickups_on_map,
                     &o->pickup_respawn, &o->open_game, &o->starting_credits_index, &o->grid_start, &o->target_value,
                     &o->random_car_selection, &o->race_order, &o->car_choice_mode})
    *v = ReadS32(r);
}

}  // namespace

void WriteNetGameDetails(tByte_writer* w, const tNet_game_details& game) {
  WriteBytes(w, game.host_address.bytes, kPD_net_address_size);
  WriteName(w, game.host_name, kNet_host_name_size);
  WriteU32(w, game.host_id);
  for (int32_t v : {game.num_players, game.start_race, game.waiting_for_players, game.reserved}) WriteS32(w, v);
  WriteOptions(w, game.options);
  WriteS32(w, game.type);
}

bool ReadNetGameDetails(tByte_reader* r, tNet_game_details* game) {
  // Checked once for the whole record, before anything is stored: a short record leaves game
  // untouched.
  if (ReaderRemaining(*r) < kNet_game_details_size) return false;
  ReadBytes(r, game->host_address.bytes, kPD_net_address_size);
  ReadName(r, game->host_name, kNet_host_name_size);
  game->host_id = ReadU32(r);
  for (int32_t* v : {&game->num_players, &game->start_race, &game->waiting_for_players, &game->reserved})
    *v = ReadS32(r);
  ReadOptions(r, &game->options);
  game->type = ReadS32(r);
  return true;
}

// The fields add up to kNet_player_size: 16 bytes for the address and its padding, 16 of times, 8
// for host and id, 32 of name, 68 for seventeen values, 48 of matrix and 4 for the car make 192. A
// field added here needs its twin in ReadNetPlayer and a new size.
void WriteNetPlayer(tByte_writer* w, const tNet_player& p) {
  WriteBytes(w, p.address.bytes, kPD_net_address_size);
  WriteU16(w, 0);
  for (uint32_t v : {p.made_time, p.last_heard_time, p.respawn_time, p.wasted_time}) WriteU32(w, v);
  WriteS32(w, p.host);
  WriteU32(w, p.id);
  WriteName(w, p.name, kNet_player_name_size);
  for (int32_t v : {p.status, p.car_index, p.start_slot, p.grid_placed, p.grid_row, p.not_ready, p.score, p.credits,
                    p.wasted_notice_sent, p.credited, p.name_to_fit, p.world_state_sent, p.games_played, p.games_won,
                    p.assigned_car, p.championship_points, p.scoreboard_position})
    WriteS32(w, v);
  for (const auto& row : p.saved_matrix.m)
    for (float v : row) WriteF32(w, v);
  WriteU32(w, 0);  // the car is local
}

bool ReadNetPlayer(tByte_reader* r, tNet_player* p) {
  if (ReaderRemaining(*r) < kNet_player_size) return false;
  ReadBytes(r, p->address.bytes, kPD_net_address_size);
  ReadU16(r);
  for (uint32_t* v : {&p->made_time, &p->last_heard_time, &p->respawn_time, &p->wasted_time}) *v = ReadU32(r);
  p->host = ReadS32(r);
  p->id = ReadU32(r);
  ReadName(r, p->name, kNet_player_name_size);
  for (int32_t* v :
       {&p->status, &p->car_index, &p->start_slot, &p->grid_placed, &p->grid_row, &p->not_ready, &p->score, &p->credits,
        &p->wasted_notice_sent, &p->credited, &p->name_to_fit, &p->world_state_sent, &p->games_played, &p->games_won,
        &p->assigned_car, &p->championship_points, &p->scoreboard_position})
    *v = ReadS32(r);
  // A bad matrix is noticed only after the other fields were stored, and the rest is still read so
  // that the reader ends behind the record. On false, p may therefore be partly or wholly
  // overwritten.
  const bool finite = ReadFiniteMatrix(r, &p->saved_matrix);
  ReadU32(r);
  p->car = nullptr;
  return finite;
}

// A full pool passes the request to the next larger one. A request for 100 bytes skips the 32-byte
// pool, tries the 128-byte one, then the largest, then the heap.
tNet_message* NetAllocateMessage(uint32_t bytes) {
  for (tMessage_pool& pool : gPools) {
    if (bytes > pool.capacity || !pool.storage) continue;
    if (tNet_message* message = TakeSlot(pool)) {
      Stamp(message);
      return message;
    }
  }
  if (bytes > UINT16_MAX) return nullptr;  // a message's length is 16 bits
  tNet_message* message = TakeHeapMessage(bytes);
  if (message) Stamp(message);
  return message;
}

int NetReleaseSentMessage(tNet_game_details*, tNet_message* message) {
  // Whoever ends a guarantee has to set the number back to 0 first, or the message stays busy.
  if (NetMessageHeader(message).guarantee_number != 0) return -1;
  // Marks only. A pool slot can be taken again at once, while a heap message keeps its memory
  // until NetFreeFinishedHeapMessages reaches it.
  NetMessageBytes(message)[kNet_first_type_offset] = kNet_free_slot_mark;
  return 0;
}

void NetFreeFinishedHeapMessages() {
  // Stops at the first message still in use: a released one behind it waits until those allocated
  // earlier are released too.
  while (gHeap_first && HeapMessageBytes(gHeap_first)[kNet_first_type_offset] == kNet_free_slot_mark) {
    tHeap_link* next = gHeap_first->next;
    QvMemFree(gHeap_first);
    gHeap_first = next;
  }
  // Otherwise the next TakeHeapMessage would append through a link already freed.
  if (!gHeap_first) gHeap_last = nullptr;
}

int NetInitialise() {
  // Gives back the pools of an earlier start, whose storage pointers are overwritten below.
  NetShutdown();
  // Needed before the loop: both the stride and SlotBytes depend on it.
  gPlatform_header_size = static_cast<uint32_t>(PDNetGetHeaderSize());
  for (tMessage_pool& pool : gPools) {
    pool.stride = gPlatform_header_size + pool.capacity + kSpare_bytes;
    pool.storage =
        static_cast<uint8_t*>(QvMemAllocate(pool.stride * static_cast<uint32_t>(pool.slots), pool.mem_class));
    if (!pool.storage) continue;  // that pool's requests go to the next one, or the heap
    for (int i = 0; i < pool.slots; ++i) SlotBytes(pool, i)[kNet_first_type_offset] = kNet_free_slot_mark;
  }
  if (PDNetInitialise() != 0) {
    // gNet_initialised is still false here, so a later NetShutdown does not close a transport that
    // never opened.
    FreePools();
    return 1;
  }
  gNet_initialised = true;
  // Only a network that opened has a use for them.
  if (gNet_service_hooks.load_assets) gNet_service_hooks.load_assets();
  return 0;
}

// May run before any start or twice in a row: the flag limits closing the transport and freeing
// the assets to a network that opened.
void NetShutdown() {
  NetResetMessages();  // pending and guaranteed messages live in the pools
  if (gNet_initialised) {
    PDNetShutdown();
    if (gNet_service_hooks.free_assets) gNet_service_hooks.free_assets();
  }
  FreePools();
  gNet_initialised = false;
}

void NetObtainDefaultName() {
  constexpr int kSystem_name_size = 32;
  constexpr size_t kDefault_name_length = 9;
  char name[kSystem_name_size] = {};
  PDNetObtainSystemUserName(name, kSystem_name_size);
  if (!name[0]) return;
  // Keeps characters 0 to 8. A shorter name ends earlier and is unchanged.
  name[kDefault_name_length] = '\0';
  StrCopyBounded(gProgram_state.net_name, name);
}
