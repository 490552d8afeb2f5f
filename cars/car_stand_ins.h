// Stand-ins for car operations whose own modules are not built yet; each does
// the least its callers rely on, and goes when its module lands.
#pragma once

struct tCar_spec;

// Puts a car's crush damage right again (random crush, repair and reset). A
// car is never crushed yet, so nothing needs putting back: it is pristine.
void ResetCarCrush(tCar_spec* car);
// Joins a car cut in two (welding). No car is ever cut yet: nothing to do.
void WeldCarHalves(tCar_spec* car);
// The free-recovery tally of the power-ups (recovery): nothing kept yet.
void ResetPowerupTally();

// Power-up flags race set-up resets (power-ups).
extern int gFree_repairs;
extern int gPowerup_distortion;
extern int gShow_all_on_map;

// What start-up, race set-up and shutdown call of the power-ups, oil spills
// and key commands: nothing to set up or end while none of them exists.
void BuildRepulseRings();
void ReadPowerupFile();
void ResetPowerupsForRace();
void EndAllActivePowerups();
// The codes typed in the front end.
void CheckCheatCodes();
