// Oil spills: 32 pools that spread on the ground under a wrecked car (or
// under an actor, for the oil power-up and blood pools), shown once their car
// stands still on flat track, growing until it drives away; wheels that roll
// through one lose grip. Recorded for the replay and sent to network players.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/math/qv_math.h"
#include "game/net/net_items.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct tCar_spec;

constexpr int kOil_spill_slots = 32;

struct tOil_spill {
  qv_actor* actor;         // the slot's own flat actor; hidden (render style 1) or shown (4)
  qv_actor* source_actor;  // what it lies under; NULL: slot unused
  qv_model* source_model;  // its bounds give the height range searched for ground
  tCar_spec* car;
  uint32_t time;                                // when it may show; once shown, when it began spreading
  uint32_t stop_time;                           // when it stopped spreading; 0 still spreading
  float full_size, current_size, initial_size;  // half-widths
  float growth;                                 // half-width per ms
  qv_vector3 origin;                            // where its car stood when it showed
  qv_vector3 position;                          // the ground point it lies on
  float grip_min, grip_max;
  float coating_min, coating_max;  // coating max 0: wheels unaffected
  qv_material* trail_material;
};
extern tOil_spill gOil_spills[kOil_spill_slots];

// Start-up: OIL.PIX registered, then the 32 slots' materials, models and
// hidden actors (under the moving actors' root).
void InitOilSpills();
// Race set-up: every slot hidden and unused.
void ResetOilSpills();
// A car about to be freed in a race (a network player who left): its queued
// spills are dropped, and its shown ones stay where they lie, spreading no
// more, with no car.
void ForgetCarOilSpills(const tCar_spec* car);
// The last slot material made: the default oil.
qv_material* DefaultOilMaterial();
int GetOilSpillSlotCount();

// Takes a slot for a new spill (nothing when car already spilt in the last
// 5000 ms); the first unused slot, else the oldest.
void QueueOilSpill(tCar_spec* car, qv_actor* source_actor, qv_model* source_model, uint32_t delay_ms, float full_min,
                   float full_max, float growth_min, float growth_max, float initial_size, float coating_min,
                   float coating_max, float grip_min, float grip_max, qv_material* material,
                   qv_material* trail_material);
// A wrecked car's spill, under its actor after 500 ms.
void SpillOilUnderCar(tCar_spec* car);
// Per frame: queued spills show once their car is at rest on flat ground;
// shown ones grow, and stop when their car leaves.
void ProcessOilSpills(uint32_t period);
// The slot's actor and full size (actor NULL when unused).
void GetOilSpillSlot(int i, qv_actor** actor, float* size);
// Puts slot i's actor at its position.
void PositionOilSpillActor(int i);
// The slots whose spill is near the car (bit i for slot i): in x and in z the
// car's position lies within 1.5 times its first shape's reach plus the
// spill's size of the spill's position. The car animation sets
// oil_spills_under from it each frame.
uint32_t OilSpillMaskNear(const tCar_spec* car);
// The grip factors of the four wheels (front left, front right, rear left,
// rear right; 1 outside oil): wheels entering a spill take a coating and grip.
void GetOilWheelFactors(tCar_spec* car, float factors[4]);
// 1 when point (world units) lies in slot i's spill.
int IsPointInOilSpill(const qv_vector3* point, int i);
// The replay's restore of slot i.
void RestoreOilSpill(int i, const qv_matrix34* matrix, float full_size, float growth, uint32_t time, tCar_spec* car,
                     const qv_vector3* origin);

// Network item 30 (20 bytes): the spilling car's player and three sizes.
constexpr size_t kOil_item_size = 20;
struct tNet_oil_item {
  uint32_t player_id;
  float full_size;
  float growth;
  float current_size;
};
void PackOilItem(const tNet_oil_item& item, std::span<uint8_t, kOil_item_size> out);
int UnpackOilItem(std::span<const uint8_t> bytes, tNet_oil_item* out);
// The handler of item 30: an unknown player is ignored.
void NetApplyOilSpill(std::span<const uint8_t> bytes);
// Item 30 from a known car: its slot is filled as SpillOilUnderCar would,
// with the item's sizes, already spreading.
void ApplyOilItem(tCar_spec* car, const tNet_oil_item& item);

// Reset for tests: frees the slots' objects.
void ResetOilSpillsForTests();
