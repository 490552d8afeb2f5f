// Engine tokens: named integers whose name suffix gives the value type.
#pragma once

#include <cstdint>

// Loads the static token table; called by framework begin.
int QvTokenStaticLoad();
