// The vehicle model's units, and the by-value vector helpers its formulas use.
#pragma once

#include "services/vector_values.h"

namespace vehicle {

using namespace vector_values;

// The world unit is 6.9 metres; the code multiplies by the float of 1/6.9.
constexpr float kWorld_scale = 6.9f;
constexpr float kMetres_to_world = 0.14492753f;

}  // namespace vehicle
