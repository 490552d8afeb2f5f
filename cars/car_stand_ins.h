// Stand-ins for car operations whose own modules are not built yet; each does
// the least its callers rely on, and goes when its module lands.
#pragma once

struct tCar_spec;

// Puts a car's crush damage right again (random crush, repair and reset). A
// car is never crushed yet, so nothing needs putting back: it is pristine.
void ResetCarCrush(tCar_spec* car);
// Joins a car cut in two (welding). No car is ever cut yet: nothing to do.
void WeldCarHalves(tCar_spec* car);
// Crushes a car at random points by amount (random crush, repair and reset):
// no car is crushed yet, so it only stops being pristine.
void CrushCarRandomly(tCar_spec* car, float amount);
// Puts the player's car's crush right at once (random crush, repair and reset).
void ResetPlayerCarCrush();
