// What the race loop, the camera and the collision response call of the
// traffic while it is not built: there is none. Its owner replaces them.
#pragma once

#include "engine/math/qv_math.h"

struct tCollision_object;
struct tCrushable_model;

// Per frame.
void ProcessDrones();
// The traffic camera: none.
int IsDroneCamAvailable();
int GetDroneCamMatrix(qv_matrix34* out);
int GetDroneCamVelocity(qv_vector3* out);
// The crushable model of a traffic car's body: none while there is no traffic.
const tCrushable_model* GetDroneCrushTarget(const tCollision_object* body);
