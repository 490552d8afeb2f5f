// The vehicle model's units, and the by-value vector helpers its formulas use.
#pragma once

#include "services/vector_values.h"
#include "services/world_scale.h"

namespace vehicle {

using namespace vector_values;

// Back to world units the code multiplies by the float of 1/6.9.
constexpr float kMetres_to_world = 1 / kWorld_scale;

}  // namespace vehicle
