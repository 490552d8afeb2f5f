// The power-ups' effects: the got, lose and periodic handler of each handler
// index, car repulsion with its network item, the upgrade handlers and the
// flags other modules read while a power-up runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "game/net/net_items.h"

struct tCar_spec;
struct tPowerup_record;

// Flags the handlers set for other modules.
extern int gFree_repairs;           // repairing costs nothing
extern int gShow_all_on_map;        // the head-up map shows every marker
extern int32_t gInstant_handbrake;  // the handbrake stops the car dead
extern int gView_wobble;            // the wobbly view runs
// The distortion's flag, gPowerup_distortion, is the camera wobble's (effects/depth_effects.h).
// The opponents' and police cars' speed factors (1.0 normal).
extern float gOpponent_speed_factor;
extern float gPolice_speed_factor;
// Free recoveries the power-ups granted (recovery uses them up).
extern int gFree_recoveries;
int GetFreeRecoveries();
// Grants n more free recoveries (a negative n uses them up).
void AddFreeRecoveries(int n);
// Race set-up: no free recoveries.
void ResetPowerupTally();

// Car repulsion: pushes every other car within f3 of car away and draws a
// ring to each; in a network game item 34 goes out when send is set. The
// power-up's index when a car was pushed, else -1.
int CarRepulsion(tPowerup_record* powerup, tCar_spec* car, int send);
// Raises an upgrade category (0 armour, 1 power, 2 offence) by amount
// (negative: to the maximum), clamped at the car's maximum; the gain.
int RaiseUpgradeLevel(tCar_spec* car, int category, int amount);

// Network item 34 (12 bytes): the sender and the repulsion power-up's index.
constexpr size_t kRepulsion_item_size = 12;
struct tNet_repulsion_item {
  uint32_t player_id;
  int32_t index;
};
void PackRepulsionItem(const tNet_repulsion_item& item, std::span<uint8_t, kRepulsion_item_size> out);
// 0 when the bytes are not a whole item 34.
int UnpackRepulsionItem(std::span<const uint8_t> bytes, tNet_repulsion_item* out);
// The handler of item 34: the sender's car repels, without sending again.
// An unknown sender or an index that is no repulsion power-up is ignored.
void NetApplyCarRepulsion(std::span<const uint8_t> bytes);

// Reset for tests: every flag cleared and the palette copy freed.
void ResetPowerupHandlersForTests();
