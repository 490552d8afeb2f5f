// The rules of a race: checkpoints crossed in order lap by lap, the warning
// for a wrong one, the end of the race for one of nine reasons (the first
// wins), credits at checkpoints, upgrades bought during the race, the paid
// jump start, pause, the recent wasted opponents the head-up display lists,
// and the opponent list and next-race choice of the front end.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"
#include "game/records/race_progress.h"

struct tCar_spec;
struct tRace_info;
struct tCheckpoint;

// The race-over countdowns, ms.
constexpr int32_t kRace_over_countdown = 10000;
constexpr int32_t kNet_race_over_countdown = 8000;
// Wrong-checkpoint warnings: the same one again only after this long, another after 2000 ms.
constexpr uint32_t kSame_wrong_checkpoint_ms = 20000;
constexpr uint32_t kOther_wrong_checkpoint_ms = 2000;
constexpr int kMax_recent_events = 5;
constexpr uint32_t kRecent_event_ms = 5000;

// The opponents wasted lately (newest last) and when the list last changed.
struct tRecent_events {
  int32_t count;
  int32_t opponents[kMax_recent_events];
  uint32_t changed;  // game time
};
extern tRecent_events gRecent_events;

// The recent events and the checkpoint warning state cleared (for tests).
void ResetRaceStructure();

// 1 when the segment from + t vector, 0 <= t <= 1, crosses quad q of the
// checkpoint (its triangles (p0, p1, p2) then (p0, p2, p3), from either side).
int SegmentCrossesCheckpointQuad(const tCheckpoint* checkpoint, int quad, const qv_vector3* from,
                                 const qv_vector3* vector);
// Per live frame: each car's movement since the last frame against every
// checkpoint (the player's alone in a single-player game).
void CheckCheckpointCrossings();
// The next checkpoint of the lap was crossed; nothing once the race is over.
void PassCheckpoint();
// Passes every remaining checkpoint of the lap.
void CompleteLap();
// Checkpoint c (0-based) was crossed out of order: a warning unless it is
// the one just passed or one was given lately.
void WrongCheckpoint(int c);
void AnnounceCheckpoint(int with_sound);
// Ends the race for reason (0..8) with its announcement and sound; returns
// the race-over countdown. Once it runs, later reasons change nothing.
int32_t RaceOver(int reason);
// Opponents not wasted.
int CountOpponentsRunning();
// 1 while the start countdown runs (no car may engage a gear).
int StartCountdownRunning();
// 1 once the race is over (the player's handbrake is then held).
int RaceIsOver();
// One level of upgrade category k (0 armour, 1 power, 2 offence) for credits,
// refused with a head-up text at the highest level on sale or when too dear.
void BuyUpgrade(int k);
void BuyArmour();
void BuyPower();
void BuyOffence();
void AddFreeUpgrade(tCar_spec* car, int k);
void RepairAndAnnounce();
// During the start countdown: the race starts now for a price.
void JumpStartRace();
void PauseGame();
void UnpauseGame();
// Seven rows: the standard opponents, each valued within 10 of the player's rank.
void FillRaceOpponentList(tRace_info* info);
// The race after n: the next in the list, or with random one of those played
// least (never n while another qualifies), its play count raised.
int PickNextRace(int n, int random);
// An opponent was wasted: it joins the recent events (the oldest leaves a full list).
void AddRecentEvent(int opponent);
