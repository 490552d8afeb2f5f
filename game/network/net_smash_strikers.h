// The strikers of network smashes: the key a smash's striking body travels
// under, and the body a received key names, so that a smash is made by the
// same striker on every machine.
#pragma once

#include <cstdint>

struct tCollision_object;
struct tNet_received_item;

// The key of a smash's striker:
// - our own car: its car id, below 256 (each receiver reads it as our car);
// - another network player's car: kind 1 x 256 + the player's place in the
//   player list, which every machine holds in the host's order;
// - an opponent's or a police car (driver kind 6): its car id, kind x 256 + index;
// - a part that came off a car, or a cut car's half: its car's key;
// - any other car-like body (driver kind 5 or less: a track object): its
//   object number with bit 31;
// - a pedestrian's body: the index of its record with bit 30.
// kNet_smash_no_striker for a body no other machine can name (nothing is sent).
uint32_t NetSmashStrikerKey(const tCollision_object* body);
// The body a received key names here (keys below 256 were made this machine's
// key of the sender's car when queued); NULL when this machine has none.
tCollision_object* NetSmashStrikerBody(uint32_t key);
// This machine's key of the car of item's sender, which the sender calls by a
// key below 256; kNet_smash_no_sender_car when the sender has no car here.
uint32_t NetSmashSenderCarKey(const tNet_received_item& item);
