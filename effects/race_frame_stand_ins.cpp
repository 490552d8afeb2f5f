// Stand-ins for the world effects of a race frame.
#include "effects/race_frame_stand_ins.h"

#include "effects/particles/sparks.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"

void StopCarPulse(tCar_spec*) {}

void ForgetCarEffects(tCar_spec* car) {
  ForgetCarSparks(car);
  if (gGame_flags.viewed_car == car) gGame_flags.viewed_car = &gProgram_state.player_car;
}
