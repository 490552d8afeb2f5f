// What the vehicle model asks of the world effects before they are built:
// smashing the ground under the wheels, skid marks and wheel dust. Their
// owner replaces them.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct tCar_spec;
struct tCollision_object;
struct tCollision_face;

// Smashes the smashable under a contact: the energy used, or -1 (nothing yet).
float SmashAtContact(tCollision_object* body, tCollision_face* face, float energy, const qv_vector3* point,
                     const qv_vector3* velocity, const qv_vector3* impulse, int flag, int unused);
// Runs the queued smashes.
void ProcessQueuedSmashes(int flag);
// A skid-mark segment for a wheel marked skidding.
void LayWheelSkid(tCar_spec* car, int wheel);
// A dust puff in the surface's colour now and then while the wheel rolls.
void EmitWheelDust(tCar_spec* car, int wheel, uint32_t elapsed_ms);
