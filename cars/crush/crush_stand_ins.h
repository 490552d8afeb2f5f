// Stand-ins for the crush operations whose modules are not built yet:
// twisting and the jointed and detached parts. Each does the least its
// callers rely on, and goes when its module lands.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct tCar_crush;
struct tCar_spec;
struct tCollision_object;
struct tCrush_impact;

// Twisting: 1 when the impact twisted the car. Never yet.
int TwistCarFromImpact(tCar_spec* car, const tCrush_impact* impact);
// Jointed parts: a part made a jointed body (*undone 1: try again later;
// undone may be NULL), the body or NULL; the per-frame joint rules; the
// host's news of a loose part. No part becomes a body yet.
tCollision_object* MakePartFlap(tCar_spec* car, qv_actor* actor, float spin, int* undone);
void ProcessJointedParts();
void NetSendFlapPart(tCar_spec* car, qv_actor* actor);
// A jointed or detached part put back on its car, and a car's part lists
// sorted by their detach states: nothing is ever jointed yet.
void ReattachPart(tCar_spec* car, qv_actor* parent, qv_actor* part, tCollision_object* body);
void CompactCrushPartLists(tCar_crush* crush);
