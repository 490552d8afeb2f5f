// Stand-ins for car operations whose own modules are not built yet.
#include "cars/car_stand_ins.h"

#include "game/records/program_state.h"
#include "game/records/race_info.h"

void ResetCarCrush(tCar_spec* car) { car->pristine = 1; }

void WeldCarHalves(tCar_spec*) {}

void ResetPowerupTally() {}

int gFree_repairs = 0;
int gPowerup_distortion = 0;
int gShow_all_on_map = 0;

void BuildRepulseRings() {}
void ReadPowerupFile() {}
void ResetPowerupsForRace() {}
void EndAllActivePowerups() {}
void CheckCheatCodes() {}
