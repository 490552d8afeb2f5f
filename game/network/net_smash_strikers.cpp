// The strikers of network smashes: keys of striking bodies and the bodies of
// received keys.
#include "game/network/net_smash_strikers.h"

#include "ai/peds/ped_spawn.h"
#include "ai/quilm/quilm.h"
#include "cars/crush_set_up.h"
#include "effects/smash/net_smashes.h"
#include "engine/scene/qv_actor.h"
#include "game/net/net_messages.h"
#include "game/net/net_player_list.h"
#include "game/records/car.h"
#include "game/records/program_state.h"
#include "game/roster/race_cars.h"
#include "physics/zolt/zolt_types.h"

namespace {

// Converts the body that struck something into a 32-bit key for the network, and converts a
// received key back into a local body. Encoding branches on the body's owner kind, then on the
// driver word; decoding tests the two flag bits before it splits the rest into vehicle kind and
// index. Keys carry indices, not pointers, so they only work while the tables they index agree
// between machines. A sender's key for its own car must be replaced through NetSmashSenderCarKey
// before the body lookup, or it would name the receiver's car.
constexpr uint8_t kCar_owner = 1;
constexpr uint8_t kFirst_pedestrian_owner = 2, kLast_pedestrian_owner = 5;

uint32_t CarKey(const tCar_spec* car) {
  if (car->driver == kDriver_local_player) return kVehicle_player * kNet_smash_key_kind_size;
  if (car->driver == kDriver_net_player) {
    const int player = NetFindPlayerOfCar(car);
    // The sign test must precede the cast: -1 would wrap to 256 - 1 = 255, a key in the local
    // player's range.
    return player < 0 ? kNet_smash_no_striker
                      : kVehicle_net_player * kNet_smash_key_kind_size + static_cast<uint32_t>(player);
  }
  return car->car_ID;
}

uint32_t PedestrianKey(const tCollision_object* body) {
  const auto* instance = static_cast<const tQuilm_char_instance*>(body->owner);
  // A null owner skips the search, so it cannot match a record whose instance is null.
  for (int i = 0; instance && i < gPed_count; ++i)
    if (gPeds[i].instance == instance) return static_cast<uint32_t>(i) | kNet_smash_key_pedestrian;
  return kNet_smash_no_striker;
}

}  // namespace

uint32_t NetSmashStrikerKey(const tCollision_object* body) {
  if (!body || !body->owner) return kNet_smash_no_striker;
  if (body->owner_kind >= kFirst_pedestrian_owner && body->owner_kind <= kLast_pedestrian_owner)
    return PedestrianKey(body);
  if (body->owner_kind != kCar_owner) return kNet_smash_no_striker;
  const auto* head = static_cast<const tPhysical_head*>(body->owner);
  // Only the shared head may be read until the driver word tells which full record this is.
  if (head->driver > kDriver_non_car + 1) return CarKey(static_cast<const tCar_spec*>(head));
  // A part or a half carries its car's id, not an object number: it strikes as its car.
  const auto* object = static_cast<const tNon_car_spec*>(head);
  const bool of_a_car =
      object->driver == kPart_slot_jointed || object->driver == kPart_slot_detached || object->driver == kHalf_in_use;
  if (of_a_car) return object->owner_car ? CarKey(object->owner_car) : kNet_smash_no_striker;
  return object->car_ID | kNet_smash_key_object;
}

tCollision_object* NetSmashStrikerBody(uint32_t key) {
  if (key & kNet_smash_key_pedestrian) {
    const uint32_t index = key & ~kNet_smash_key_pedestrian;
    // Rejects a key with both flag bits set, and an index beyond this machine's pedestrians.
    if (key & kNet_smash_key_object || !gPeds || index >= static_cast<uint32_t>(gPed_count)) return nullptr;
    return QuilmGetMainBody(gPeds[index].instance);
  }
  if (key & kNet_smash_key_object) {
    const tTrack_columns& track = gProgram_state.track;
    const uint32_t index = key & ~kNet_smash_key_object;
    if (!track.non_cars || index >= static_cast<uint32_t>(track.non_car_count) || !track.non_cars[index])
      return nullptr;
    auto* object = static_cast<tNon_car_spec*>(track.non_cars[index]->type_data);
    return object ? object->collision_object : nullptr;
  }
  // With a kind size of 256, key 259 splits into kind 1, index 3.
  const uint32_t kind = key / kNet_smash_key_kind_size, index = key % kNet_smash_key_kind_size;
  tCar_spec* car = nullptr;
  if (kind == kVehicle_player)
    car = &gProgram_state.player_car;
  else if (kind == kVehicle_net_player)
    car = NetPlayerCar(static_cast<int>(index));
  else if (kind == kVehicle_opponent || kind == kVehicle_police)
    car = GetCarSpec(static_cast<int>(kind), static_cast<int>(index));
  // An unrecognised kind leaves car null and so yields no body.
  return car ? car->collision_object : nullptr;
}

uint32_t NetSmashSenderCarKey(const tNet_received_item& item) {
  if (!NetPlayerCar(item.sender_index)) return kNet_smash_no_sender_car;
  return kVehicle_net_player * kNet_smash_key_kind_size + static_cast<uint32_t>(item.sender_index);
}
