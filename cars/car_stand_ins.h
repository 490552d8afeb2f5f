// Stand-ins for car operations whose own modules are not built yet; each does
// the least its callers rely on, and goes when its module lands.
#pragma once

struct tCar_spec;

// Puts a car's crush damage right again (random crush, repair and reset). A
// car is never crushed yet, so nothing needs putting back: it is pristine.
void ResetCarCrush(tCar_spec* car);
// Joins a car cut in two (welding). No car is ever cut yet: nothing to do.
void WeldCarHalves(tCar_spec* car);
// Starts the fires of damage units that rose (damage and wasting): only the
// levels are taken as seen (level_at_last_effects := level).
void UpdateDamageEffects(tCar_spec* car);
// The free-recovery tally of the power-ups (recovery): nothing kept yet.
void ResetPowerupTally();
