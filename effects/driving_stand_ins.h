// What the vehicle model asks of the world effects before they are built:
// wheel dust. Its owner replaces it.
#pragma once

#include <cstdint>

struct tCar_spec;

// A dust puff in the surface's colour now and then while the wheel rolls.
void EmitWheelDust(tCar_spec* car, int wheel, uint32_t elapsed_ms);
