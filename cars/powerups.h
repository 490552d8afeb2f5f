// Power-ups: the records of POWERUP.TXT bound to their handlers, collecting,
// starting, ending and expiry, the held slots the player keeps power-ups in,
// the network item that tells the other players, the head-up icons and the
// repulsion rings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "engine/math/qv_math.h"
#include "game/net/net_items.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct qv_pixelmap;
struct tCar_spec;
struct tPowerup_record;

// Bounds: a car keeps an end time for each of 100 power-ups; each handler
// table has 50 entries.
constexpr int kMax_powerups = 100;
constexpr int kPowerup_handler_count = 50;
constexpr int kHeld_powerup_slots = 20;
constexpr int kPowerup_effect_slots = 6;
constexpr int kPowerup_name_size = 32;

// Record types.
enum : int32_t { kPowerup_none = 0, kPowerup_one_shot = 1, kPowerup_timed = 2, kPowerup_lasting = 3 };

// Record flags.
enum : uint8_t {
  kPowerup_world_wide = 0x01,
  kPowerup_not_in_net = 0x02,
  kPowerup_lost_on_twist = 0x04,
  kPowerup_needs_peds = 0x40,
  kPowerup_replayed = 0x80,
};

// The handlers: got answers the index that took effect, or -1.
using tPowerup_got = int (*)(tPowerup_record* powerup, tCar_spec* car);
using tPowerup_lose = void (*)(tPowerup_record* powerup, tCar_spec* car);
using tPowerup_periodic = void (*)(tPowerup_record* powerup, uint32_t period);

struct tPowerup_record {
  int32_t type;
  uint32_t start_time;  // 0: not active
  int32_t duration;     // ms
  uint32_t end_time;
  uint16_t group_bits;
  qv_pixelmap* icon;        // NULL: no head-up entry
  int32_t icon_background;  // 0..2: CIRCLES, SQUARES, DIAMONDS
  int32_t float_count;
  int32_t int_count;
  int32_t* int_params;
  int32_t counter;
  int32_t reaction_code;
  int32_t held_amount;  // uses as a negative count, or ms
  int32_t held_kind;    // 0 starts at once; negative uses; positive ms
  uint8_t flags;
  tPowerup_got got;
  tPowerup_lose lose;
  tPowerup_periodic periodic;
  float* float_params;
  tCar_spec* car;  // the car it was last started on
  char name[kPowerup_name_size];
  int32_t handler;  // the handler index it was bound with, -1 none
};

// One handler-table row and what it reads of the record's parameters.
struct tPowerup_handler {
  tPowerup_got got;
  tPowerup_lose lose;
  tPowerup_periodic periodic;
  int floats_needed;
  int ints_needed;
};
// The handlers by index (cars/powerup_handlers.cpp).
extern const tPowerup_handler kPowerup_handlers[kPowerup_handler_count];
// The index of the repulsion and time-freeze handlers (they behave apart).
constexpr int kRepulsion_handler = 38;
constexpr int kTimer_freeze_handler = 8;
// The handlers that start another power-up: a random choice among the
// record's integers, and the time bonus (the network game's power-up).
constexpr int kRandom_powerup_handler = 4;
constexpr int kTime_bonus_handler = 11;
// Power-ups started from within a start, at most (a random one choosing
// itself or another random one, and so on): a bound of our own against a
// chain that cannot end, far above the re-rolls of any real file.
constexpr int kMax_powerup_nesting = 1000;

extern tPowerup_record* gPowerup_array;
extern int gNumber_of_powerups;

// Start-up: the three background strips, then POWERUP.TXT of the data
// directory (missing: fatal error 117 naming the path).
void ReadPowerupFile();
// Reads the records from an open POWERUP.TXT; source names the file in fatal
// errors. A file cut short (an empty one too), more than 100 power-ups, a
// handler index of 50 or more, a parameter line with fewer numbers than its
// count, a handler whose parameters the record lacks, or records that start
// each other in a circle (a random power-up that can choose itself, directly
// or through others): fatal error 115 naming source. GENERAL.TXT comes
// first: the time bonus starts its network power-up.
void ReadPowerupRecords(FILE* f, const char* source);
// Frees the records (tests, shutdown).
void FreePowerups();
// Start-up: REPULSE.PIX (missing: fatal error 117) and a ring actor, model
// and material for each effect slot.
void BuildRepulseRings();
// Race set-up: every record inactive with counter -1, no held power-ups, no
// head-up entries, no ring effects.
void ResetPowerupsForRace();
// Held slots empty, no selection, switched off, no wait for the key's release.
void ClearHeldPowerups();

// A car takes power-up index: one held kind 0 starts at once; a held kind is
// kept in a slot. An index outside 0..count-1 is answered unchanged.
int CollectPowerup(tCar_spec* car, int index);
// Starts power-up index on car; answers the index that started or -1.
int StartPowerup(tCar_spec* car, int index, int use_duration, int show_name, uint32_t time);
// Ends one power-up of the local player.
void EndPowerup(tPowerup_record* powerup);
// Per race frame: expiry, periodic handlers and the held-slot key.
void TickPowerupTimers(uint32_t period);
// Shutdown: every active power-up ends.
void EndAllActivePowerups();
// The local player's car loses its power-ups (all without the world-wide
// flag; those flagged as lost on twisting).
void LosePlayerPowerups(tCar_spec* car);
void LoseTwistPowerups(tCar_spec* car);
// Debug helpers no key reaches: collect power-up digit + 10, 20, 40 and 80
// for each of key slots 0 to 3 held; run a record's got or lose handler on
// car (got: -1 without one); show screen text 192 for a second.
void GivePowerupByKeys(int digit);
int RunPowerupGot(tPowerup_record* powerup, tCar_spec* car);
void RunPowerupLose(tPowerup_record* powerup, tCar_spec* car);
void ShowPowerupDebugText();
// More debug helpers no key reaches: three values nothing sets (each reads
// 0, which 0..2 picks); one of ten routines (n 0..9) that reads key slots 2,
// 1 and 0 and does nothing with them; and 104 and 110 rounded up to a power
// of two where textures are.
int GetUnsetPowerupValue(int which);
void ReadPowerupDebugKeys(int n);
int PowerupDebugWidth();
int PowerupDebugHeight();
// The name of power-up index ("" outside the records).
const char* GetPowerupName(int index);

// Key commands of the held power-ups.
void ToggleHeldPowerupList();
void SelectPreviousHeldPowerup();
void SelectNextHeldPowerup();
// What the head-up and the tests read of the held slots.
int HeldPowerupSlot(int slot);  // the power-up index, -1 empty
int SelectedHeldSlot();         // -1 none

// Per frame: the head-up icons.
void DrawPowerupIcons(uint32_t now);
// The head-up list's entries (tests).
struct tPowerup_headup {
  tPowerup_record* powerup;
  int phase;      // 0..3 background frames, 4 the icon
  int direction;  // 1 showing, -1 hiding
  uint32_t time;
};
std::span<const tPowerup_headup> PowerupHeadupEntries();

// ---------------------------------------------------------------- ring effects
void StartPowerupEffect(uint32_t start, const qv_vector3* from, const qv_vector3* to, float inner, float outer);
void RestorePowerupEffect(int slot, const qv_vector3* from, const qv_vector3* to, uint32_t start);
void ClearPowerupEffects();
void TickPowerupEffects(uint32_t period);
// A slot's start time (0 free) and ring actor (tests).
uint32_t PowerupEffectStart(int slot);
qv_actor* PowerupEffectActor(int slot);

// ---------------------------------------------------------------- network item 21
enum : int32_t { kPowerup_item_started = 0, kPowerup_item_running = 1, kPowerup_item_ended = 2 };
constexpr size_t kPowerup_item_size = 20;
struct tNet_powerup_item {
  uint32_t player_id;
  int32_t index;
  int32_t time;
  int32_t kind;
};
void PackPowerupItem(const tNet_powerup_item& item, std::span<uint8_t, kPowerup_item_size> out);
// 0 when the bytes are not a whole item 21.
int UnpackPowerupItem(std::span<const uint8_t> bytes, tNet_powerup_item* out);
// The handler of item 21 (its bytes from the size byte on).
void HandlePowerupMessage(std::span<const uint8_t> bytes);
// Item 21 from a known sender's car.
void ApplyPowerupItem(tCar_spec* sender_car, const tNet_powerup_item& item);
// Tells a joining player which power-ups run on every car.
void SendPowerupsToNewPlayer();

// The head-up map's extra markers: none.
int GetMapMarkerCount();
void GetMapMarkerPosition(int i);

// Reset for tests: frees the records and clears every module value.
void ResetPowerupsForTests();
