// The race's progress record.
#include "game/records/race_progress.h"

tRace_progress gRace_progress{};
int gMap_mode = 0;

void ResetRaceProgress() {
  gRace_progress = {};
  gMap_mode = 0;
}
