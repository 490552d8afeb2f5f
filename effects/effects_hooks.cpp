// The effects' table of upward calls.
#include "effects/effects_hooks.h"

tEffects_hooks gEffects_hooks{};
