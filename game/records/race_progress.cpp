// The race's progress record.
#include "game/records/race_progress.h"

tRace_progress gRace_progress{};

void ResetRaceProgress() { gRace_progress = {}; }
