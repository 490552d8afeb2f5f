// The frame every item of a game message begins with: its size byte, its
// type byte and two unused bytes; the item's fields follow, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/binary_io.h"

// Every item type a game message carries, numbered as peers send them. Each
// owner's items are named here and nowhere else, and the names count up
// without given numbers, so no number can belong to two owners; the asserts
// below pin the count to the protocol's 42. Owners: the message layer
// (game/net), joining and the player list (game/network/net_players), the
// race start, car states and scoring (game/network), power-ups, oil, crush and
// loose parts (cars), smashes (effects).
enum tNet_item_type : uint8_t {
  kNet_item_details_request,     //  0 joining
  kNet_item_game_details,        //  1
  kNet_item_join_request,        //  2
  kNet_item_player_list,         //  3
  kNet_item_ack,                 //  4 message layer
  kNet_item_car_choice_request,  //  5 joining
  kNet_item_cars_taken,          //  6
  kNet_item_player_left,         //  7
  kNet_item_host_ended,          //  8
  kNet_item_race_over,           //  9 scoring
  kNet_item_status,              // 10 player status
  kNet_item_grid,                // 11 race start
  kNet_item_text,                // 12 message layer
  kNet_item_race_state_request,  // 13 race start
  kNet_item_race_state,          // 14
  kNet_item_car_state,           // 15 car states
  kNet_item_non_car_state,       // 16
  kNet_item_race_clock,          // 17
  kNet_item_player_ready,        // 18 race start
  kNet_item_reserved_19,         // 19 never sent, ignored
  kNet_item_reserved_20,         // 20 never sent, ignored
  kNet_item_powerup,             // 21 power-ups
  kNet_item_car_recovering,      // 22 car states
  kNet_item_scores,              // 23 scoring
  kNet_item_wasted_notice,       // 24
  kNet_item_reserved_25,         // 25 never sent, ignored; sized by a sub-kind
  kNet_item_special,             // 26 scoring
  kNet_item_object_position,     // 27 race start
  kNet_item_police_state,        // 28 car states
  kNet_item_tallies,             // 29 scoring
  kNet_item_oil_spill,           // 30 oil
  kNet_item_crush_impact,        // 31 crush
  kNet_item_smash,               // 32 smashes
  kNet_item_smash_actor,         // 33
  kNet_item_repulsion,           // 34 power-ups
  kNet_item_part_loose,          // 35 loose parts
  kNet_item_part_off,            // 36
  kNet_item_part_event,          // 37 crush
  kNet_item_detached_part,       // 38
  kNet_item_part_position,       // 39
  kNet_item_split_half,          // 40
  kNet_item_crush_acks,          // 41 car states
  kNet_item_type_count,          // above 41 nothing is handled
};
static_assert(kNet_item_reserved_25 == 25 && kNet_item_oil_spill == 30 && kNet_item_crush_acks == 41,
              "network item numbers are the protocol's: add a new item at the end");

constexpr size_t kNet_item_header_size = 4;

// The codes of the special event item (its i32 at offset 4), which scoring
// owns; the message layer reads the code to know who may send it.
enum : int {
  kNet_special_checkpoint = 0,        // value 0: the checkpoint number
  kNet_special_wrong_checkpoint = 1,  // value 0: the checkpoint number
  kNet_special_eliminated = 2,
  kNet_special_car_wasted = 3,  // the sender's car: any player tells it
  kNet_special_world_complete = 4,
  kNet_special_pause = 5,
  kNet_special_unpause = 6,
};

// Writes the size and type bytes and the two unused ones.
inline void WriteNetItemHeader(tByte_writer* w, uint8_t size, uint8_t type) {
  WriteU8(w, size);
  WriteU8(w, type);
  WriteU16(w, 0);
}

// Reads the frame of an item expected to be size bytes of type: false when
// fewer bytes came or the frame says otherwise.
inline bool ReadNetItemHeader(tByte_reader* r, uint8_t size, uint8_t type) {
  if (ReaderRemaining(*r) < size || ReadU8(r) != size || ReadU8(r) != type) return false;
  return SkipBytes(r, 2);
}
