// What start-up, race set-up and shutdown call of the opponents, traffic and
// pedestrians whose modules are not built yet. Each does what the race flow
// relies on of it: the opponents file is read, the race's cars are loaded.
#pragma once

struct tRace_info;

// The opponents' and police cars' speed factors (1.0 normal; power-ups change them).
extern float gOpponent_speed_factor;
extern float gPolice_speed_factor;

// Start-up: the opponents file, then the traffic types (none yet).
void LoadAIDefinitions();
// Race set-up: the player's and the opponents' cars, then the traffic models (none yet).
void LoadRaceCarsAndDrones(tRace_info* info);
// Race start: the opponents and the traffic start.
void StartRaceAI(tRace_info* info);
// Race shutdown: frees the police cars and the traffic.
void FreeRaceAI();

// Start-up: the pedestrian settings.
void ReadPedSettings();
// Race set-up and shutdown of the pedestrians.
void RequestPedRescan();
void ClearPedsForRace();
void ReleasePeds();
