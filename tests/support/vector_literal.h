// A vector written in place in a test: V(x, y, z).
#pragma once

#include "engine/math/qv_math.h"

inline qv_vector3 V(float x, float y, float z) { return {{x, y, z}}; }
