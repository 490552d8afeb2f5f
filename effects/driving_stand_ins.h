// What the vehicle model asks of the world effects before they are built:
// skid marks and wheel dust. Their owner replaces them.
#pragma once

#include <cstdint>

struct tCar_spec;

// A skid-mark segment for a wheel marked skidding.
void LayWheelSkid(tCar_spec* car, int wheel);
// A dust puff in the surface's colour now and then while the wheel rolls.
void EmitWheelDust(tCar_spec* car, int wheel, uint32_t elapsed_ms);
