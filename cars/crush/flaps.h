// Hinged flaps (doors, bonnets, boot lids): a hit creases a closed flap and
// asks for it to open; an open flap swings with the car's acceleration
// between limits taken from the geometry; repair, reset and the door key
// close it again. A flap whose flags are set opens as a jointed body instead.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct tCar_spec;
struct tCollision_object;
struct tPhysical_head;

// A hit on a non-physical flap: direction (unit, the flap's frame) moved the
// most-hit vertex hit_vertex by moved. Creases the flap's model, pushes the
// flap by an amount whose sign seed decides alike on every machine, widens
// its limits and asks for it to open. Nothing for a flap no longer free or
// without a crush vertex table, or for a push across less than its face.
void PushFlapAtImpact(tCar_spec* car, qv_actor* actor, const qv_vector3* direction, float moved, int hit_vertex,
                      int32_t seed);
// For an open non-physical flap a hit has moved: its limits from the
// geometry, the angle clamped to them, and its matrix set.
void UpdateFlapLimits(qv_actor* actor);
// Opens the actor's flap: a physical one becomes a jointed body turning at
// spin; another turns two-sided and starts swinging. The car is no longer
// pristine.
void OpenFlap(qv_actor* actor, tCar_spec* car, float spin);
// Closes the actor's flap: a physical one is put back on the car; another
// returns to angle 0 and its first limits. Plays the closing sound.
void CloseFlap(qv_actor* actor, tCar_spec* car);
// Swings the open flaps of a car in the race (driver above 5, with crush
// data) by its acceleration since the last flap pass (gFlap_sample_time),
// and keeps the body's velocity for the next pass. Other objects: nothing.
void SwingCarFlaps(tPhysical_head* object);
// Asks for the actor's flap to close when it is open.
void RequestFlapClose(qv_actor* actor, tCar_spec* car);
// RequestFlapClose for every actor of the body's actor tree.
void CloseBodyFlaps(tCollision_object* body, tCar_spec* car);

// The flap's actor matrix for its angle: the first hinge vertex taken to
// the body vertex it sits on, turned about the hinge.
void SetFlapMatrix(qv_actor* actor);
