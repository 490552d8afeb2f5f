// Smashes in a network game: every smash a machine makes from a contact goes
// to the other players as item 32 and is made there 40 ms of physics time
// later; debris objects the host makes go out as item 33. Both are written
// and read byte by byte, little-endian; a received item whose sizes or
// indices do not fit this machine's world is dropped and changes nothing.
#pragma once

#include <cstdint>
#include <span>

#include "engine/math/qv_math.h"
#include "game/net/net_items.h"

struct tCollision_face;
struct tCollision_object;

constexpr int kNet_smash_size = 80;
constexpr int kNet_smash_actor_size = 100;
constexpr int kMax_net_smashes = 50;
constexpr uint32_t kNet_smash_delay_ms = 40;
constexpr int kNet_smash_name_size = 17;

// A striker key: a car's kind x 256 + index, below 256 the sending machine's
// own car; an object's number with bit 31; a pedestrian's index with bit 30.
constexpr uint32_t kNet_smash_key_kind_size = 256;
constexpr uint32_t kNet_smash_key_object = 0x80000000u;
constexpr uint32_t kNet_smash_key_pedestrian = 0x40000000u;

// Item 32.
struct tNet_smash {
  uint32_t apply_time;   // the sender's physics clock + 40; 0: a free queue slot
  uint32_t striker_key;  // car id; bit 31 an object's number; bit 30 a pedestrian's
  uint8_t column, row;
  uint8_t model_flag;               // the struck model's 0x80 flag
  char name[kNet_smash_name_size];  // an "&" actor's identifier, else empty
  int16_t face_group;               // negative: a face of the model's own list
  uint16_t face_index;
  float energy;
  qv_vector3 point;
  qv_vector3 velocity;
  qv_vector3 vector;
  uint32_t by_object;
};

// Item 33.
struct tRemote_smash_actor {
  uint32_t seed;          // of the object's fire decisions
  uint16_t actor_number;  // its index in the track's object table
  char type[2];           // the template's identifier characters 1 and 2
  qv_vector3 velocity;
  qv_vector3 angular_velocity;
  qv_matrix34 matrix;
  int32_t fire_chance;
  int32_t flame_count;
  int32_t smoke_min, smoke_max;
};

// The items' bytes from the size byte on.
void PackNetSmash(const tNet_smash& smash, std::span<uint8_t, kNet_smash_size> bytes);
void PackRemoteSmashActor(const tRemote_smash_actor& item, std::span<uint8_t, kNet_smash_actor_size> bytes);
// False (and *out untouched) for bytes that are not a whole item of the type:
// the size or type byte, an unterminated name, a column or row outside the
// track's grid, a face index without a face group to match.
bool UnpackNetSmash(std::span<const uint8_t> bytes, tNet_smash* out);
// False for a wrong size or type byte, an actor number outside the track's
// object table, a type that is not two digits, or values that are not finite.
bool UnpackRemoteSmashActor(std::span<const uint8_t> bytes, tRemote_smash_actor* out);

// Sends a smash that happened here (nothing outside a network game, nor for
// a striker the others cannot name).
void SendNetSmash(tCollision_object* body, const tCollision_face* face, float energy, const qv_vector3* point,
                  const qv_vector3* velocity, const qv_vector3* vector, int by_object);
void SendRemoteSmashActor(const tRemote_smash_actor& item);
// The handlers' entries: a received item 32 waits in the queue (its slot, or
// 50 when full or the item is bad); an item 33 makes the object now. The
// sender names its own car by a key below 256, as every machine does;
// sender_car_key is this machine's key of that car, which the queued smash
// takes instead; kNet_smash_no_sender_car when this machine has no car of
// the sender's, and the sender's smashes by its car are dropped.
constexpr uint32_t kNet_smash_no_sender_car = 0xFFFFFFFFu;
// The striker key of a body no other machine can name (smash_hooks.h).
constexpr uint32_t kNet_smash_no_striker = 0xFFFFFFFFu;
int QueueNetSmash(std::span<const uint8_t> bytes, uint32_t sender_car_key);
void CreateRemoteSmashActor(std::span<const uint8_t> bytes);
// After each physics step of a network game: the queued smashes that are due
// are made, quietly.
void ApplyNetSmashes();
void ClearNetSmashes();
int QueuedNetSmashCount();
