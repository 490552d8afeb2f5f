// Stand-ins for the crush operations whose modules are not built yet: the
// hinged flaps, twisting and the jointed parts. Each does the least its
// callers rely on, and goes when its module lands.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct tCar_spec;
struct tCollision_object;
struct tCrush_impact;
struct tPhysical_head;

// Flaps: nothing is creased, opened, shut or swung yet.
void PushFlapAtImpact(tCar_spec* car, qv_actor* actor, const qv_vector3* local_dir, float moved, int hit_vertex,
                      int32_t seed);
void OpenFlap(qv_actor* actor, tCar_spec* car, float spin);
void CloseFlap(qv_actor* actor, tCar_spec* car);
// Every object of the physics list once per frame; acts on real cars with open flaps.
void SwingCarFlaps(tPhysical_head* object);
// Twisting: 1 when the impact twisted the car. Never yet.
int TwistCarFromImpact(tCar_spec* car, const tCrush_impact* impact);
// Jointed parts: a part made a jointed body, which is returned (NULL: none;
// *undone 1: try again later); the per-frame joint rules; the host's news of
// a loose part.
tCollision_object* MakePartFlap(tCar_spec* car, qv_actor* actor, float spin, int* undone);
void ProcessJointedParts();
void NetSendFlapPart(tCar_spec* car, qv_actor* actor);
