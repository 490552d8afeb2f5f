// Stand-ins for car operations whose own modules are not built yet; each does
// the least its callers rely on, and goes when its module lands.
#pragma once

struct tCar_spec;

// Joins a car cut in two (welding). No car is ever cut yet: nothing to do.
void WeldCarHalves(tCar_spec* car);
