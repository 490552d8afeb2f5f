// The opponents' contacts with the player and their status codes.
#include "ai/opponent_collisions.h"

#include <cstdint>

#include "ai/ai_lifecycle.h"
#include "game/records/car.h"
#include "game/records/opponent_spec.h"
#include "game/records/race_progress.h"
#include "game/roster/race_cars.h"
#include "services/game_clock.h"

int GetOpponentStatusCode(const tCar_spec* car) {
  const tOpponent_spec* o = car ? GetOpponentSpecForCar(car) : nullptr;
  if (!o) return -1;
  if (car->wasted) return 8;
  if (gRace_progress.start_countdown > 0) return 6;
  // Held while the AI clock has not reached the hold's end (wrapping).
  if (static_cast<int32_t>(gAI_clock - o->hold_until) < 0) return 7;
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

void NoteContactWithPlayer(tCar_spec* a, tCar_spec* b) {
  if (a->driver == kDriver_local_player) b->last_contact_time = GetGameTime();
  if (b->driver == kDriver_local_player) a->last_contact_time = GetGameTime();
}
