// What smashing needs of the layers above it (the cars' crush parts and
// physical objects, the network game), handed in by the wiring. An empty slot
// means the service is missing: that part of a smash does nothing.
#pragma once

#include <cstdint>

struct qv_actor;
struct tCar_spec;
struct tCollision_object;
struct tSmashable_info;

// One crush part's smashables, as a car's parts are visited.
using tSmash_part_visit = void (*)(tCar_spec* car, qv_actor* actor, tSmashable_info* smashables, int count,
                                   void* context);

struct tSmash_hooks {
  // Calls visit for every crush part named by the car's actor tree.
  void (*for_each_car_part)(tCar_spec* car, tSmash_part_visit visit, void* context);
  // Makes a track object physical; its body, or NULL when it cannot be.
  tCollision_object* (*make_object_physical)(qv_actor* actor);
  // Sends one ready item (its bytes from the size byte on) guaranteed to
  // every other player of a network game.
  void (*send_item_to_all)(const uint8_t* bytes, int size);
  // The key a network smash's striking body is sent under (a car's, an
  // object's number with bit 31, a pedestrian's with bit 30), the same body
  // on every machine; kNet_smash_no_striker for a body the others cannot name.
  uint32_t (*striker_key)(const tCollision_object* body);
  // The body of a received striker key; NULL when this machine has none.
  tCollision_object* (*striker_body)(uint32_t key);
  // A material of car changed its texture: while car is the player's and
  // the camera sits in it, the materials the in-car view hides are sorted
  // again.
  void (*refresh_in_car_view)(tCar_spec* car);
};

extern tSmash_hooks gSmash_hooks;

// After a texture of car changed: the in-car view's hook, when filled.
inline void RefreshInCarView(tCar_spec* car) {
  if (car && gSmash_hooks.refresh_in_car_view) gSmash_hooks.refresh_in_car_view(car);
}
