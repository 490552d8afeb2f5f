// Collisions between cars as the opponents see them.
#include "ai/opponent_collisions.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_lifecycle.h"
#include "ai/opponents.h"
#include "game/data/opponents.h"
#include "game/records/car.h"
#include "game/records/race_progress.h"
#include "game/roster/race_cars.h"

namespace {

// Turns contacts between cars into what the opponents remember: time stamps, hit flags, a spell
// without controls, and a grudge against the player. RecordOpponentCollision grades the hit with
// CollisionBangness, marks both cars, then treats the player as hitter, the player as victim, and
// two other cars as separate cases. Grudges are kept in the opponent's definition rather than its
// race record, and times are on gAI_clock. GetOpponentStatusCode reads back the hold that Stun
// sets.
constexpr int kLeast_bangness = 5;
constexpr int kHuge_bangness = 80;

bool Pursues(const tOpponent_spec* o, const tCar_spec* car) {
  return o->objective == kObjective_pursue_and_twat && o->pursued_car == car;
}

void NotePursueeContact(tOpponent_spec* o, uint32_t now) { o->last_pursuee_contact = now; }

// A huge hit leaves the car without controls for a while.
void Stun(tOpponent_spec* o, int bangness, uint32_t now) {
  o->car->drive_force = o->car->brake_force = 0;
  o->car->curvature = 0;
  // A bangness of 80 holds the car for 3400 ms, and 100 for 4000 ms.
  const uint32_t until = now + 1000 + 30 * static_cast<uint32_t>(std::min(bangness, 100));
  // A new hit can lengthen a hold already running but never shortens it.
  if (ClockBefore(o->hold_until, until)) o->hold_until = until;
}

}  // namespace

int OpponentGrudge(const tOpponent_spec* o) {
  const tOpponent* definition = OpponentDefinition(o);
  return definition ? definition->grudge : kPolice_grudge;
}

void SetOpponentGrudge(tOpponent_spec* o, int grudge) {
  // Clamping comes before the cut to 8 bits, so callers may pass sums outside the range: -16 is
  // stored as 0 and 130 as 100. Police have no definition, so nothing is stored.
  if (tOpponent* definition = OpponentDefinition(o))
    definition->grudge = static_cast<uint8_t>(std::clamp(grudge, 0, 100));
}

void ClearOpponentGrudge(int index) {
  if (index >= 0 && index < gOpponent_count) gOpponents[index].grudge = 0;
}

void NoteContactWithPlayer(tCar_spec* a, tCar_spec* b) {
  if (a->driver == kDriver_local_player) b->last_contact_time = gAI_clock;
  if (b->driver == kDriver_local_player) a->last_contact_time = gAI_clock;
}

int CollisionBangness(float impact) {
  // An impact of 0.01 gives sqrt(3000), truncated to 54. Zero and negative impacts give 0 and
  // never reach the square root.
  const float root = impact > 0.0f ? std::sqrt(impact * 300000.0f) : 0.0f;
  return static_cast<int>(std::min(100.0f, root));
}

void RecordOpponentCollision(tCar_spec* a, tCar_spec* b) {
  if (!a || !b) return;
  if (a->driver != kDriver_opponent && b->driver != kDriver_opponent) return;
  // Only b's impact is read, so the order of the arguments decides who counts as the victim.
  const int bangness = CollisionBangness(b->impact_energy);
  if (bangness < kLeast_bangness) return;
  const uint32_t now = gAI_clock;
  const bool police = IsPoliceCar(b);
  // A bangness of 85 gives 8, or 58 when the car hit is a police car.
  const int grudginess = bangness / 10 + (police ? 50 : 0);
  const bool huge = bangness >= kHuge_bangness;
  a->last_car_hit = b;
  a->last_collision_time = b->last_collision_time = now;
  b->last_hitter = a;
  b->hit_flags |= kHit_hit;
  if (bangness >= gAI_step.big_bang || police) b->hit_flags |= kHit_big_bang;
  if (huge) b->hit_flags |= kHit_huge;

  // Either record may be null, so each branch tests the one it uses. The marks on the cars above
  // are made regardless.
  tOpponent_spec* hitter = GetOpponentSpecForCar(a);
  tOpponent_spec* hit = GetOpponentSpecForCar(b);
  if (a->driver == kDriver_local_player) {
    if (!hit) return;
    if (huge) Stun(hit, bangness, now);
    SetOpponentGrudge(hit, OpponentGrudge(hit) + grudginess);
  } else if (b->driver == kDriver_local_player) {
    if (!hitter) return;
    if (Pursues(hitter, b)) NotePursueeContact(hitter, now);
    if (hitter->objective != kObjective_pursue_and_twat)
      SetOpponentGrudge(hitter, OpponentGrudge(hitter) - 2 * grudginess);
  } else {
    if (hit && huge) Stun(hit, bangness, now);
    if (hitter && Pursues(hitter, b)) NotePursueeContact(hitter, now);
  }
}

void NotifyCopsOfMurder(tCar_spec* car) {
  if (!car || car->driver != kDriver_local_player) return;
  for (int i = 0; i < gPolice_spec_count; ++i) gPolice_specs[i].flags |= kOpponent_witnessed_murder;
}

int GetOpponentStatusCode(const tCar_spec* car) {
  const tOpponent_spec* o = GetOpponentSpecForCar(car);
  if (!o) return -1;
  // The order of the tests is the priority: a wasted car reports 8 even during the countdown.
  if (car->wasted) return 8;
  if (gRace_progress.start_countdown > 0) return 6;
  if (ClockBefore(gAI_clock, o->hold_until)) return 7;
  if (o->struggle_start && o->objective != kObjective_get_near_player) return 5;
  switch (o->objective) {
    case kObjective_complete_race:
      return 0;
    case kObjective_pursue_and_twat:
      return 1;
    case kObjective_run_away:
      return 2;
    case kObjective_frozen:
      return 4;
    default:
      return 3;
  }
}
