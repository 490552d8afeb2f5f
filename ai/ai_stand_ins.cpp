// The opponents', traffic's and pedestrians' start-up, race and shutdown steps
// until their modules exist.
#include "ai/ai_stand_ins.h"

#include "cars/car_loading.h"
#include "game/data/opponents.h"

float gOpponent_speed_factor = 1.0f;
float gPolice_speed_factor = 1.0f;

void LoadAIDefinitions() { LoadOpponents(); }

void LoadRaceCarsAndDrones(tRace_info* info) { LoadCarsForRace(info); }

void StartRaceAI(tRace_info*) {}

void FreeRaceAI() {}

void ReadPedSettings() {}

void RequestPedRescan() {}

void ClearPedsForRace() {}

void ReleasePeds() {}
