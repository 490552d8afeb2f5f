// The car tick's dispatch target for the opponents' contacts with the player.
#include "ai/driving_stand_ins.h"

#include "game/records/car.h"
#include "services/game_clock.h"

void NoteContactWithPlayer(tCar_spec* a, tCar_spec* b) {
  if (a->driver == kDriver_local_player) b->last_contact_time = GetGameTime();
  if (b->driver == kDriver_local_player) a->last_contact_time = GetGameTime();
}
