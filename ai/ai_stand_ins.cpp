// The opponents', traffic's and pedestrians' start-up, race and shutdown steps
// until their modules exist.
#include "ai/ai_stand_ins.h"

#include "ai/race_cars.h"
#include "cars/car_loading.h"
#include "game/data/opponents.h"
#include "game/records/race_info.h"

float gOpponent_speed_factor = 1.0f;
float gPolice_speed_factor = 1.0f;

void LoadAIDefinitions() { LoadOpponents(); }

void LoadRaceCarsAndDrones(tRace_info* info) {
  LoadCarsForRace(info);
  // The opponents' cars join the race's car lists, which the car tick, the
  // race reset and the replay walk; the network players' cars, listed when
  // the players joined, stay.
  ClearRaceCars(kVehicle_opponent);
  ClearRaceCars(kVehicle_police);
  for (int i = 0; i < info->opponent_count; ++i) {
    const tRace_opponent_row& row = info->opponents[i];
    if (row.index >= 0 && row.car) AddRaceCar(kVehicle_opponent, row.car);
  }
}

void StartRaceAI(tRace_info*) {}

void FreeRaceAI() {}

void ReadPedSettings() {}

void RequestPedRescan() {}

void ClearPedsForRace() {}

void ReleasePeds() {}
