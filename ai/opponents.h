// The opponents' and police cars' race set-up and the state of the AI step
// they share: the race start's holds, the out-of-sight distance and the
// big-bang threshold.
#pragma once

#include <cstdint>

#include "game/records/opponent_spec.h"

struct tCar_spec;
struct tRace_info;

// What the opponent step, its objectives, pursuit and collisions share.
// Times of the AI clock compared across its wrap.
inline bool ClockAfter(uint32_t now, uint32_t t) { return static_cast<int32_t>(now - t) > 0; }
inline bool ClockBefore(uint32_t now, uint32_t t) { return static_cast<int32_t>(now - t) < 0; }
// A police car (by the kind in its car key).
bool IsPoliceCar(const tCar_spec* car);
// A car's mass; 0 without a body.
float CarMass(const tCar_spec* car);
// A police car this far from home goes back there.
constexpr float kPolice_precinct = 75.0f;

// What the AI step keeps between steps of one race.
struct tAI_step_state {
  int32_t released;      // the race start released the opponents
  int32_t jump_started;  // the player jump-started: the start keeps the holds
  int32_t first_frame;   // the first AI step of the race is still to come
  int32_t frame_count;   // AI steps since race start
  uint32_t next_grudge_decay;
  int32_t grudge_decay_step;
  float out_of_sight_distance;  // the larger of 45 and the yon + 10
  int32_t big_bang;             // collision bangness from which a hit is a big bang
  // Opponents racing, pursuing and getting near the player: recounted every
  // step, counted up as they start and down as they complete.
  int32_t completing_race;
  int32_t pursuing;
  int32_t getting_near;
};
extern tAI_step_state gAI_step;

// Race start: the race's car list, the opponents' records from the race's
// grid rows (the player's row passed over; more than 30 opponents is a fatal
// error), each held until the start releases it, and the simulated set.
void InitOpponents(tRace_info* race);
// A jump start: every opponent and police car waits the smaller of a random
// 1.0-2.5 s and seconds from now, and the start keeps these holds.
void DelayOpponentStarts(int seconds);
// The definition index the next race start dares (flag not 0).
void SetDareOpponent(int index, int flag);
// The police from the police start points (no race calls it).
void InitCops();
// Frees the police cars and their records.
void DisposeCopCars();
// The opponent definition of a record, or NULL (police have none).
struct tOpponent* OpponentDefinition(const tOpponent_spec* o);
