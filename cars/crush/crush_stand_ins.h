// Stand-ins for the crush operations whose modules are not built yet: the
// jointed and detached parts. Each does the least its callers rely on, and
// goes when its module lands.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct tCar_spec;
struct tCollision_object;

// Jointed parts: a part made a jointed body (*undone 1: try again later;
// undone may be NULL), the body or NULL; the per-frame joint rules; the
// host's news of a loose part. No part becomes a body yet.
tCollision_object* MakePartFlap(tCar_spec* car, qv_actor* actor, float spin, int* undone);
void ProcessJointedParts();
void NetSendFlapPart(tCar_spec* car, qv_actor* actor);
// A jointed part made detached, a jointed or detached part put back on its
// car: nothing is ever jointed yet.
void DetachPart(tCar_spec* car, tCollision_object* body);
void ReattachPart(tCar_spec* car, qv_actor* parent, qv_actor* part, tCollision_object* body);
